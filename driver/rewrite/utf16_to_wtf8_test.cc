/*
 * Checks the conversion with each kernel form that FormsHere returns, in two ways. One test
 * converts little-endian text in steps of several sizes and decodes the result back to the units
 * it began with. The other encodes each case in both byte orders, feeds it whole and then cut in
 * two at each byte, and compares the output with the expected bytes.
 */
#include "driver/rewrite/utf16_to_wtf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/kernel_forms.h"

namespace linesubst {
namespace {

// Every unit comes back from the UTF-8 made of it, lone surrogates included.
TEST(Utf16ToWtf8, UnitsComeBack) {
  // The x keeps D800 and DFFF apart; side by side they would make one character.
  const std::u16string text = u"ab\u00E9\u4E2D\U0001F600" + std::u16string(1, u'\xD800') + u"x" +
                              std::u16string(1, u'\xDFFF');
  std::string le;
  for (const char16_t u : text) le += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
  for (const Utf16Narrow* form : testing::FormsHere(&Kernels::utf16_narrow)) {
    // The text is 18 bytes: a step of 1 cuts each unit in two, 3 cuts some of them, and 100 gives
    // it whole.
    for (size_t step : {1, 2, 3, 100}) {
      Utf16ToWtf8 convert(false, *form);
      std::string utf8;
      for (size_t at = 0; at < le.size(); at += step) {
        utf8 += convert.Feed(std::string_view(le).substr(at, step));
      }
      utf8 += convert.Finish();
      std::u16string back;
      for (size_t at = 0; at < utf8.size();) {
        // Wtf8UnitsAt takes only lead bytes above 0x7F, so ASCII is decoded here.
        if (static_cast<uint8_t>(utf8[at]) < 0x80) {
          back += static_cast<char16_t>(utf8[at++]);
          continue;
        }
        char16_t units[2];
        size_t count;
        at += Wtf8UnitsAt(utf8.data() + at, units, &count);
        back.append(units, count);
      }
      EXPECT_EQ(back, text) << step;
    }
  }
}

std::string Utf16Bytes(std::u16string_view text, bool big_endian) {
  std::string bytes;
  for (const char16_t u : text) {
    const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
    bytes += big_endian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

std::string Converted(const Utf16Narrow& form, bool big_endian,
                      const std::vector<std::string_view>& pieces) {
  Utf16ToWtf8 convert(big_endian, form);
  std::string utf8;
  // Each returned view is copied at once, because the next call overwrites its buffer.
  for (const std::string_view piece : pieces) utf8 += convert.Feed(piece);
  utf8 += convert.Finish();
  return utf8;
}

// Where the pieces are cut changes nothing: a pair cut between them is still
// one four-byte character, and a lone surrogate still three bytes.
TEST(Utf16ToWtf8, TwoPiecesCutAnywhereGiveTheWholeText) {
  const std::u16string high(1, u'\xD83D'), low(1, u'\xDE00');
  const std::u16string long_run(70, u'\u00E9');  // long enough for the vector forms' runs
  const struct {
    std::u16string text;
    std::string utf8;  // empty: as Wtf8Of gives it
  } cases[] = {
      {u"x" + high + low + u"z", "x\xF0\x9F\x98\x80z"},
      {u"x" + high, "x\xED\xA0\xBD"},
      {u"x" + low + u"z", "x\xED\xB8\x80z"},
      {high + u"z" + high, "\xED\xA0\xBDz\xED\xA0\xBD"},
      {high + high + low, "\xED\xA0\xBD\xF0\x9F\x98\x80"},
      {low + high, "\xED\xB8\x80\xED\xA0\xBD"},
      {long_run + high + low + long_run + high, ""},
      {u"x\u4E2D" + high + low + high + low + long_run + low, ""},
  };
  for (const auto& c : cases) {
    // Where no bytes are spelled out, the expected text comes from Wtf8Of, which takes the string
    // whole and uses no kernel.
    const std::string expected = c.utf8.empty() ? Wtf8Of(c.text) : c.utf8;
    for (const bool big_endian : {false, true}) {
      const std::string bytes = Utf16Bytes(c.text, big_endian);
      const std::string_view all(bytes);
      for (const Utf16Narrow* form : testing::FormsHere(&Kernels::utf16_narrow)) {
        EXPECT_EQ(Converted(*form, big_endian, {all}), expected) << "big endian " << big_endian;
        // Both ends are included, so either piece may be empty. In the first case, cut 4 falls
        // between the two halves, and cut 5 leaves the high one and one byte of the low one
        // waiting.
        for (size_t cut = 0; cut <= all.size(); ++cut) {
          EXPECT_EQ(Converted(*form, big_endian, {all.substr(0, cut), all.substr(cut)}), expected)
              << "big endian " << big_endian << ", cut at byte " << cut << " of " << all.size();
        }
      }
    }
  }
}

}  // namespace
}  // namespace linesubst
