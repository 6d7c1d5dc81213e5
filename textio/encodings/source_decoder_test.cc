#include "textio/encodings/source_decoder.h"

#include <gtest/gtest.h>

namespace linesubst {
namespace {

// Decoding in pieces gives the whole text's result whatever the pieces'
// sizes.
TEST(SourceDecoder, CharactersCutByPieces) {
  struct Case {
    const TEncoding* encoding;
    std::string bytes;
    std::u16string text;
  };
  const TMBCSEncoding cp932(932);
  const Case cases[] = {
      {&TEncoding::UTF8(), "caf\xC3\xA9\xF0\x9F\x98\x80", u"caf\u00E9\U0001F600"},
      {&TEncoding::Unicode(), std::string("a\0=\xD8\x00\xDE!", 7), u"a\U0001F600"},
      {&TEncoding::BigEndianUnicode(), std::string("\0a\0b", 4), u"ab"},
      {&cp932,
       "\x82\xA0"
       "A\x93\xFA",
       u"\u3042A\u65E5"},
  };
  for (const Case& c : cases) {
    for (size_t step : {1, 2, 3, 100}) {
      SourceDecoder decoder(*c.encoding, 0);
      std::u16string text;
      uint64_t bad = 0;
      for (size_t at = 0; at < c.bytes.size(); at += step) {
        ASSERT_TRUE(decoder.Feed(std::string_view(c.bytes).substr(at, step), &text, &bad));
      }
      ASSERT_TRUE(decoder.Finish(&text, &bad));
      EXPECT_EQ(text, c.text) << c.bytes << " by " << step;
    }
  }
}

TEST(SourceDecoder, BadUtf8IsCountedFromTheFileStart) {
  SourceDecoder decoder(TEncoding::UTF8(), 3);
  std::u16string text;
  uint64_t bad = 0;
  ASSERT_TRUE(decoder.Feed("ab\xE4", &text, &bad));
  EXPECT_FALSE(decoder.Feed("(", &text, &bad));
  EXPECT_EQ(bad, 5u);
  SourceDecoder cut(TEncoding::UTF8(), 3);
  ASSERT_TRUE(cut.Feed("ab\xE4\xB8", &text, &bad));
  EXPECT_FALSE(cut.Finish(&text, &bad));
  EXPECT_EQ(bad, 5u);
}

}  // namespace
}  // namespace linesubst
