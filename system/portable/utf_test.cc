/*
 * Checks the conversions against exact bytes, code units and failure offsets. The escaped pair is
 * instead checked by decoding and encoding again, over fixed strings and pseudo-random ones. The
 * tests share no state.
 */
#include "system/portable/utf.h"

#include <gtest/gtest.h>

#include <random>

namespace linesubst::sys {
namespace {

// Spells each unit as four hex digits, so U+1F600 prints as "D83D DE00 " and lone surrogates stay
// readable in a failure message.
std::string Hex(std::u16string_view s) {
  std::string out;
  char buf[8];
  for (char16_t u : s) {
    std::snprintf(buf, sizeof buf, "%04X ", static_cast<unsigned>(u));
    out += buf;
  }
  return out;
}

TEST(DecodeUtf8Strict, Table) {
  struct Case {
    std::string bytes;
    bool ok;
    std::u16string text;  // when ok
    size_t invalid_at;    // when not
  };
  // Offsets count bytes, not decoded units: in "ok\xC3\xA9\xFF" the good pair fills bytes 2 and 3,
  // so the failure is at 4.
  const Case cases[] = {
      {"", true, u"", 0},
      {"A\xC3\xA9\xE4\xB8\xAD", true, u"A\u00E9\u4E2D", 0},
      {"\xF0\x9F\x98\x80", true, u"\U0001F600", 0},
      {"\xF4\x8F\xBF\xBF", true, u"\U0010FFFF", 0},
      {"\xEF\xBF\xBF", true, u"\uFFFF", 0},
      {std::string("\0", 1), true, std::u16string(1, u'\0'), 0},
      {"\xC3", false, u"", 0},
      {"ab\xC3", false, u"", 2},
      {"a\xE4\xB8", false, u"", 1},
      {"\x80", false, u"", 0},
      {"\xC0\x80", false, u"", 0},
      {"\xC1\xBF", false, u"", 0},
      {"\xE0\x9F\xBF", false, u"", 0},
      {"\xED\xA0\x80", false, u"", 0},
      {"\xF4\x90\x80\x80", false, u"", 0},
      {"\xF5\x80\x80\x80", false, u"", 0},
      {"\xFE", false, u"", 0},
      {"ok\xC3\xA9\xFF", false, u"", 4},
  };
  for (const Case& c : cases) {
    std::u16string text;
    // No case expects 999, so a failed decode that leaves the offset unset is caught.
    size_t at = 999;
    EXPECT_EQ(DecodeUtf8Strict(c.bytes, &text, &at), c.ok) << c.bytes;
    if (c.ok) {
      EXPECT_EQ(text, c.text) << c.bytes;
    } else {
      EXPECT_EQ(at, c.invalid_at) << c.bytes;
    }
  }
}

TEST(DecodeUtf8Lenient, EachMaximalBadSubpartIsOneReplacement) {
  // The literal is split because "\x82A" would be read as one longer hex escape.
  EXPECT_EQ(Hex(DecodeUtf8Lenient("A\xC3(\xE2\x82"
                                  "A\xF0\x9F\x98\x80\xC3")),
            Hex(u"A\uFFFD(\uFFFDA\U0001F600\uFFFD"));
  // A0 cannot follow ED, so ED stands alone as a bad subpart, and A0 and 80 each make another:
  // three replacements.
  EXPECT_EQ(Hex(DecodeUtf8Lenient("\xED\xA0\x80")), Hex(u"\uFFFD\uFFFD\uFFFD"));
}

TEST(EncodeUtf8, UnpairedSurrogatesBecomeReplacements) {
  EXPECT_EQ(EncodeUtf8(u"a\u00E9\U0001F600"), "a\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(EncodeUtf8(std::u16string(u"\xD800"
                                      u"a\xDC00",
                                      3)),
            "\xEF\xBF\xBD"
            "a\xEF\xBF\xBD");
}

TEST(DecodeUtf16, ByteOrderAndOddByte) {
  std::u16string out = u"x";
  // The explicit length keeps the zero bytes. 41 00 gives U+0041, 00 D8 the lone U+D800, and 7F is
  // left over; the "x" already there must stay.
  DecodeUtf16(std::string("\x41\x00\x00\xD8\x7F", 5), false, &out);
  EXPECT_EQ(Hex(out), Hex(u"x\u0041\xD800"));
  out.clear();
  DecodeUtf16(std::string("\x00\x41\xD8\x00", 4), true, &out);
  EXPECT_EQ(Hex(out), Hex(u"\u0041\xD800"));
}

TEST(Utf8Escaped, EveryByteStringSurvivesARoundTrip) {
  std::mt19937 random(12345);
  const std::string fixed[] = {"",         "plain",        "caf\xC3\xA9",
                               "\xFF\xFE", "\xED\xA0\x80", "\xF0\x9F\x98\x80\xDC",
                               "a\xC3",    "\x80\x80\x80"};
  for (const std::string& bytes : fixed) {
    EXPECT_EQ(EncodeUtf8Escaped(DecodeUtf8Escaped(bytes)), bytes);
  }
  for (int round = 0; round < 2000; ++round) {
    std::string bytes(random() % 12, '\0');
    // Bytes run from 0x7E to 0xFF, so nearly all are lead, continuation or invalid bytes.
    for (char& b : bytes) b = static_cast<char>(0x7E + random() % 0x82);
    ASSERT_EQ(EncodeUtf8Escaped(DecodeUtf8Escaped(bytes)), bytes) << round;
  }
  // Pins the mapping itself, which a round trip alone would not: 0xDC00 + 0xFF.
  EXPECT_EQ(DecodeUtf8Escaped("a\xFF"), u"a\xDCFF");
}

}  // namespace
}  // namespace linesubst::sys
