#include "driver/rewrite/kernels/utf16_narrow.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/kernel_forms.h"
#include "textio/encodings/encoding.h"

namespace linesubst {
namespace {

// Every form stops at the same unit and write the same bytes, whatever the
// length, byte order and place of the first unit that is not ASCII.
TEST(Utf16Narrow, BothFormsAgree) {
  const std::vector<const Utf16Narrow*> forms = testing::FormsHere(&Kernels::utf16_narrow);
  std::mt19937 random(4);
  for (int round = 0; round < 400; ++round) {
    const size_t units = random() % 200;
    std::string bytes(2 * units, '\0');
    for (size_t k = 0; k < units; ++k) bytes[2 * k] = static_cast<char>('a' + random() % 26);
    // One unit that stops the run, somewhere, in either of its bytes.
    if (units > 0 && random() % 4 != 0) bytes[2 * (random() % units) + random() % 2] = '\x80';
    for (const bool big_endian : {false, true}) {
      std::string expected;
      const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
      for (size_t k = 0; k < units; ++k) {
        const uint8_t hi = p[2 * k + (big_endian ? 0 : 1)], lo = p[2 * k + (big_endian ? 1 : 0)];
        if (hi != 0 || lo >= 0x80) break;
        expected += static_cast<char>(lo);
      }
      for (size_t form = 0; form < forms.size(); ++form) {
        std::string out(units, '?');
        const size_t n = forms[form]->ascii_prefix(p, units, big_endian, out.data());
        EXPECT_EQ(out.substr(0, n), expected) << units << " form " << form;
      }
    }
  }
}

// Every form turns the same run below U+0800 into the same UTF-8, wherever
// a unit at or above it stops the run, in either byte order.
TEST(Utf16Narrow, TwoBytePrefixAgrees) {
  const std::vector<const Utf16Narrow*> forms = testing::FormsHere(&Kernels::utf16_narrow);
  const char16_t samples[] = {u'a',    u'\0',    u'\x7F',  u'\x80',
                              u'\xE9', u'\x7FF', u'\x800', u'\xD800'};
  std::mt19937 random(6);
  for (int round = 0; round < 2000; ++round) {
    // Sometimes a long run of ASCII first, which a form may take many
    // units at a time.
    std::u16string text(random() % 3 == 0 ? random() % 200 : 0, u'x');
    for (size_t k = 16; k < text.size(); k += 17) text[k] = u'\x7F';
    // Mostly runs that go far, sometimes stopped early.
    const size_t kinds = random() % 2 == 0 ? 6 : 8;
    for (size_t k = random() % 100; k > 0; --k) text += samples[random() % kinds];
    const size_t units = text.size();
    std::string expected;
    size_t run = 0;
    for (; run < units && text[run] < 0x800; ++run) {
      const char16_t u = text[run];
      if (u < 0x80) {
        expected += static_cast<char>(u);
      } else {
        expected += {static_cast<char>(0xC0 | u >> 6), static_cast<char>(0x80 | (u & 0x3F))};
      }
    }
    for (const bool big_endian : {false, true}) {
      const std::string bytes =
          (big_endian ? TEncoding::BigEndianUnicode() : TEncoding::Unicode()).GetBytes(text);
      for (const Utf16Narrow* form : forms) {
        std::string out(3 * units + 64, '?');
        char* o = out.data();
        EXPECT_EQ(form->two_byte_prefix(reinterpret_cast<const uint8_t*>(bytes.data()), units,
                                        big_endian, &o),
                  run)
            << round;
        EXPECT_EQ(out.substr(0, static_cast<size_t>(o - out.data())), expected) << round;
      }
    }
  }
}

// Every form stops where the plain one does and writes the same bytes, on
// units of any value, in either byte order, at every length around the
// steps of 32 and 64 units.
TEST(Utf16Narrow, EveryFormAgreesWithThePlainOneOnAnyUnits) {
  const std::string why_not = testing::WhyNoVectorFormsHere();
  if (!why_not.empty()) GTEST_SKIP() << why_not;
  const Utf16Narrow& plain = *KernelsFor(Level::kPlain).utf16_narrow;
  const std::vector<const Utf16Narrow*> forms = testing::FormsHere(&Kernels::utf16_narrow);
  std::mt19937 random(13);
  for (int round = 0; round < 20000; ++round) {
    // First every length up to 200 of ASCII alone, then of units below
    // U+0800 alone, which run to the end; then random lengths.
    const int kind = round < 400 ? round / 200 : 2;
    const size_t units = kind < 2         ? static_cast<size_t>(round % 200)
                         : round % 2 == 0 ? 32 * (random() % 5) + random() % 3
                                          : random() % 300;
    // Followed by units of ASCII in memory, which a form that reads past
    // the end would take.
    std::string bytes(2 * units + 256, '\0');
    for (size_t k = 2 * units; k < bytes.size(); k += 2) bytes[k] = 'z';
    // Mostly ASCII and units below U+0800, so that runs go far; now and
    // then a unit of any value.
    for (size_t k = 0; k < units; ++k) {
      const unsigned pick = kind == 0 ? 0 : kind == 1 ? 50 : random() % 64;
      const unsigned u = pick < 40 ? random() % 0x80 : pick < 62 ? random() % 0x800 : random();
      bytes[2 * k] = static_cast<char>(u);
      bytes[2 * k + 1] = static_cast<char>(u >> 8);
    }
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    for (const bool big_endian : {false, true}) {
      std::string expected(units, '?');
      const size_t ascii = plain.ascii_prefix(p, units, big_endian, expected.data());
      std::string expected_utf8(2 * units + 64, '?');
      char* e = expected_utf8.data();
      const size_t run = plain.two_byte_prefix(p, units, big_endian, &e);
      expected_utf8.resize(static_cast<size_t>(e - expected_utf8.data()));
      for (size_t form = 1; form < forms.size(); ++form) {
        std::string out(units, '?');
        ASSERT_EQ(forms[form]->ascii_prefix(p, units, big_endian, out.data()), ascii)
            << round << " form " << form;
        EXPECT_EQ(out.substr(0, ascii), expected.substr(0, ascii)) << round << " form " << form;
        // Past the 64 bytes that may land after what is kept, no byte is
        // written.
        std::string utf8(2 * units + 128, '?');
        char* o = utf8.data();
        ASSERT_EQ(forms[form]->two_byte_prefix(p, units, big_endian, &o), run)
            << round << " form " << form;
        const size_t kept = static_cast<size_t>(o - utf8.data());
        EXPECT_EQ(utf8.substr(0, kept), expected_utf8) << round << " form " << form;
        EXPECT_EQ(utf8.find_first_not_of('?', kept + 64), std::string::npos)
            << round << " form " << form;
      }
    }
  }
}

}  // namespace
}  // namespace linesubst
