// The same expectations hold for the system's converters on Windows and for
// the POSIX backend's own.
#include "system/codepage.h"

#include <gtest/gtest.h>

namespace linesubst::sys {
namespace {

TEST(CodePage, KnownAndUnknown) {
  for (uint32_t cp : {1250u, 1251u, 1252u, 1253u, 1254u, 437u, 850u, 852u, 866u, 737u, 857u, 932u,
                      936u, 949u, 950u, 65001u}) {
    EXPECT_TRUE(IsCodePageValid(cp)) << cp;
  }
  for (uint32_t cp : {99999u, 1200u}) EXPECT_FALSE(IsCodePageValid(cp)) << cp;
}

TEST(CodePage, Conversions) {
  struct Case {
    uint32_t cp;
    std::string bytes;
    std::u16string text;
  };
  // Both directions.
  const Case cases[] = {
      {1252, "caf\xE9 \x80", u"caf\u00E9 \u20AC"},
      {1252, "\x81\x8D\x8F\x90\x9D", u"\u0081\u008D\u008F\u0090\u009D"},
      {1251, "\xCF\xF0\xE8", u"\u041F\u0440\u0438"},
      {1250, "\xB9\xE6", u"\u0105\u0107"},
      {1253, "\xE1", u"\u03B1"},
      {866, "\x8F\xE0", u"\u041F\u0440"},
      {437, "\x82\xB0", u"\u00E9\u2591"},
      {932,
       "\x82\xA0\x93\xFA"
       "A",
       u"\u3042\u65E5A"},
      {936, "\xD6\xD0", u"\u4E2D"},
      {949, "\xC7\xD1", u"\uD55C"},
      {950, "\xA4\xA4", u"\u4E2D"},
      {65001, "\xC3\xA9\xF0\x9F\x98\x80", u"\u00E9\U0001F600"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MultiByteToWide(c.cp, c.bytes), c.text) << c.cp << " " << c.bytes;
    EXPECT_EQ(WideToMultiByte(c.cp, c.text), c.bytes) << c.cp << " " << c.bytes;
  }
}

TEST(CodePage, MissingCharactersBecomeTheDefaultCharacter) {
  EXPECT_EQ(WideToMultiByte(1252, u"\u00E9\u4E2D"), "\xE9?");
  EXPECT_EQ(WideToMultiByte(1251, u"\u4E2D"), "?");
  EXPECT_EQ(WideToMultiByte(932, u"\u0100"), "?");
  EXPECT_EQ(WideToMultiByte(65001, std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
  EXPECT_EQ(WideToMultiByte(1252, u""), "");
}

// What the system's own tables give beyond a plain mapping: the nearest
// character where the code page lacks one, a lone lead byte, and bytes no
// character is assigned to.
TEST(CodePage, BestFitLeadBytesAndUnassignedBytes) {
  struct Encode {
    uint32_t cp;
    std::u16string text;
    std::string bytes;
  };
  const Encode encodes[] = {
      {1252, u"\u0141\u00F3d\u017A",
       "L\xF3"
       "dz"},
      {1252, u"\u2212\uFF21", "-A"},
      {932, u"\u00E9\u00DF", "es"},
      // A character above U+FFFF is two units, each a character the code
      // page lacks.
      {932, u"\U0001F600", "??"},
  };
  for (const Encode& e : encodes) {
    EXPECT_EQ(WideToMultiByte(e.cp, e.text), e.bytes) << e.cp << " " << e.bytes;
  }
  // A lead byte before a zero byte is a character of its own, and so is the
  // zero byte.
  EXPECT_EQ(MultiByteToWide(932, std::string("A\x81\0B", 4)), std::u16string(u"A\u30FB\0B", 4));
  EXPECT_EQ(MultiByteToWide(936, std::string("\x81\0", 2)), std::u16string(u"?\0", 2));
  for (uint32_t cp : {1253u, 1255u, 1257u, 874u, 932u, 936u, 949u, 950u}) {
    for (int b : {0x80, 0xA0, 0xFF}) {
      const std::string byte(1, static_cast<char>(b));
      const std::u16string text = MultiByteToWide(cp, byte);
      if (text.size() == 1 && text[0] >= 0xE000 && text[0] <= 0xF8FF) {
        EXPECT_EQ(WideToMultiByte(cp, text), byte) << cp << " byte " << b;
      }
    }
  }
}

TEST(CodePage, DecodingNeverFails) {
  EXPECT_EQ(MultiByteToWide(1252, ""), u"");
  EXPECT_EQ(MultiByteToWide(65001, "a\xC3"), u"a\uFFFD");
  // A lead byte cut off by the end still becomes a character.
  EXPECT_EQ(MultiByteToWide(932, "A\x82").size(), 2u);
  for (uint32_t cp : {1252u, 1251u, 437u}) {
    std::string all(256, '\0');
    for (int b = 0; b < 256; ++b) all[static_cast<size_t>(b)] = static_cast<char>(b);
    EXPECT_EQ(MultiByteToWide(cp, all).size(), 256u) << cp;
  }
}

TEST(CodePage, SingleByteRoundTripKeepsEveryByte) {
  for (uint32_t cp : {1250u, 1251u, 1252u, 1253u, 1254u}) {
    std::string all(256, '\0');
    for (int b = 0; b < 256; ++b) all[static_cast<size_t>(b)] = static_cast<char>(b);
    EXPECT_EQ(WideToMultiByte(cp, MultiByteToWide(cp, all)), all) << cp;
  }
}

}  // namespace
}  // namespace linesubst::sys
