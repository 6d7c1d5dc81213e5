#include "driver/rewrite/kernels/utf8_kernels.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/support/kernel_forms.h"

namespace linesubst {
namespace {

bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// What each kernel should give, one character at a time: the run's length
// and its bytes, into the column `latin` (null: ASCII only), or into UTF-8
// when `utf8`.
std::string Expected(const std::string& text, const uint8_t* latin, bool utf8, size_t* run) {
  const auto* b = reinterpret_cast<const uint8_t*>(text.data());
  std::string out;
  size_t j = 0;
  while (j < text.size()) {
    if (b[j] < 0x80) {
      out += text[j++];
      continue;
    }
    if (j + 1 == text.size() || !IsContinuation(b[j + 1])) break;
    if (utf8 && b[j] >= 0xC2 && b[j] <= 0xDF) {
      out += text.substr(j, 2);
    } else if (!utf8 && latin != nullptr && (b[j] == 0xC2 || b[j] == 0xC3)) {
      out += static_cast<char>(latin[(b[j] - 0xC2) * 64 + (b[j + 1] & 0x3F)]);
    } else {
      break;
    }
    j += 2;
  }
  *run = j;
  return out;
}

// Random text of ASCII and of lead and continuation bytes that mostly pair
// up, so that runs stop at every place of a 64-byte step, also on a lead
// at a step's last byte, and go on across steps; with long runs of ASCII
// among them, which a form may take many steps at a time.
std::string RandomText(std::mt19937& random) {
  const char* tokens[] = {"a", "needle\r\n", "\xC3\xA9", "\xC2\x80", "\xC2\xBF", "\xC3\xBF",
                          "\xDF\xBF", "\xC4\x85", "\xC3", "\xA9", "\xE4\xB8\xAD", "\xFF", "\x7F",
                          "\xC1\x81",
                          // The three-byte leads next to the two-byte range, well formed and
                          // not: none of them may be taken for a two-byte character.
                          "\xE0\xA4\xB9", "\xE0\x80", "\xE1\x80\x80"};
  std::string text;
  const size_t length = random() % 400;
  // Mostly runs that can go far, sometimes anything.
  const bool clean = random() % 2 == 0;
  while (text.size() < length) {
    if (random() % 8 == 0) {
      const size_t ascii = random() % 200;
      for (size_t k = 0; k < ascii; ++k) text += k % 17 == 16 ? '\x7F' : 'x';
      continue;
    }
    const size_t k = random() % (clean ? 8 : std::size(tokens));
    text += tokens[k];
  }
  return text;
}

// Every form reads as far and write the same bytes as the rule says,
// whatever the length and wherever the run stops.
TEST(Utf8Kernels, EveryFormFollowsTheRule) {
  uint8_t latin[128];
  for (int k = 0; k < 128; ++k) latin[k] = static_cast<uint8_t>(0x80 + (k * 37) % 128);
  const std::vector<const Utf8Kernels*> forms = testing::FormsHere(&Kernels::utf8);
  std::mt19937 random(5);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = RandomText(random);
    for (size_t k = 0; k < forms.size(); ++k) {
      const Utf8Kernels* form = forms[k];
      const std::string name = "form " + std::to_string(k);
      for (const uint8_t* column :
           {static_cast<const uint8_t*>(latin), static_cast<const uint8_t*>(nullptr)}) {
        size_t run;
        const std::string expected = Expected(text, column, false, &run);
        std::string out(text.size() + 64, '?');
        char* o = out.data();
        EXPECT_EQ(form->to_single_byte(text.data(), text.size(), column, &o), run)
            << name << " " << round;
        EXPECT_EQ(out.substr(0, static_cast<size_t>(o - out.data())), expected)
            << name << " " << round;
      }
      size_t run;
      Expected(text, nullptr, true, &run);
      EXPECT_EQ(form->two_byte_run(text.data(), text.size()), run) << name << " " << round;
    }
  }
}

// Every form reads as far and writes the same bytes as the plain one on
// bytes of any value: every lead and continuation byte, at every place of
// a step and at every length around the steps' 64 and 128 bytes, into a
// column of any bytes.
TEST(Utf8Kernels, EveryFormAgreesWithThePlainOneOnAnyBytes) {
  const std::string why_not = testing::WhyNoVectorFormsHere();
  if (!why_not.empty()) GTEST_SKIP() << why_not;
  std::mt19937 random(12);
  // A column of any bytes, and one that maps most characters to
  // themselves (0x80 + k), as most code pages do, but not all.
  uint8_t latin[128], mostly_same[128];
  for (uint8_t& b : latin) b = static_cast<uint8_t>(random());
  for (int k = 0; k < 128; ++k) {
    mostly_same[k] = static_cast<uint8_t>(random() % 16 == 0 ? random() : 0x80 + k);
  }
  const Utf8Kernels& plain = *KernelsFor(Level::kPlain).utf8;
  const std::vector<const Utf8Kernels*> forms = testing::FormsHere(&Kernels::utf8);
  for (int round = 0; round < 20000; ++round) {
    // Lengths near the steps' ends most, any up to 300 else.
    const size_t length = round % 2 == 0 ? 64 * (random() % 4) + random() % 5 - 2 : random() % 300;
    std::string text(length > 300 ? 0 : length, 'x');
    // Mostly pairs that fit, so that runs go far; now and then a byte of
    // any value, anywhere.
    for (size_t k = 0; k < text.size(); ++k) {
      const unsigned pick = random() % 16;
      if (pick < 2 && k + 1 < text.size()) {
        text[k] = static_cast<char>(0xC2 + random() % 30);
        text[++k] = static_cast<char>(0x80 + random() % 64);
      } else if (pick == 2) {
        text[k] = static_cast<char>(random());
      } else if (pick == 3 && round % 7 == 0) {
        text[k] = static_cast<char>(0x80 + random() % 128);
      }
    }
    // Followed in memory by ASCII, which a form that reads past the end
    // would take.
    const std::string padded = text + std::string(128, 'x');
    for (size_t k = 1; k < forms.size(); ++k) {
      for (const uint8_t* column :
           {static_cast<const uint8_t*>(latin), static_cast<const uint8_t*>(mostly_same),
            static_cast<const uint8_t*>(nullptr)}) {
        // Past the 64 bytes that may land after what is kept, no byte is
        // written.
        std::string expected(text.size() + 64, '?'), out(text.size() + 128, '?');
        char* e = expected.data();
        char* o = out.data();
        const size_t run = plain.to_single_byte(padded.data(), text.size(), column, &e);
        ASSERT_EQ(forms[k]->to_single_byte(padded.data(), text.size(), column, &o), run)
            << "form " << k << " " << round;
        const size_t kept = static_cast<size_t>(o - out.data());
        EXPECT_EQ(out.substr(0, kept), expected.substr(0, static_cast<size_t>(e - expected.data())))
            << "form " << k << " " << round;
        EXPECT_EQ(out.find_first_not_of('?', kept + 64), std::string::npos)
            << "form " << k << " " << round;
      }
      EXPECT_EQ(forms[k]->two_byte_run(padded.data(), text.size()),
                plain.two_byte_run(padded.data(), text.size()))
          << "form " << k << " " << round;
    }
  }
}

}  // namespace
}  // namespace linesubst
