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

}  // namespace
}  // namespace linesubst
