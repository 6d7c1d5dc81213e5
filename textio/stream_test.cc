/*
 * Checks the stream stages with input cut into very small pieces. Text passes through LineEnds
 * into a TextEncoder and ends in a StringSink, whose bytes are compared whole. The decoder test
 * runs the other way, from bytes to text, with sources around the length of a signature.
 */
#include "textio/stream.h"

#include <gtest/gtest.h>

namespace linesubst {
namespace {

TEST(LineEndsAndTextEncoder, SmallPiecesKeepPairsAndLineEnds) {
  const TMBCSEncoding utf8(65001);
  const std::u16string text = u"a\U0001F600\r\nb\rc\n\U0001F600";
  // These sizes give thresholds of 1, 2, 2 and 524289 units; the last holds all the text until
  // Finish.
  for (size_t flush : {1, 2, 3, 1 << 20}) {
    StringSink sink;
    LineEnds ends;
    TextEncoder encoder(utf8, true, &sink, flush);
    std::u16string joined;
    for (char16_t u : text) ends.Feed(std::u16string_view(&u, 1), &joined);
    ends.Finish(&joined);
    // Unit by unit again, so that pairs are cut on the way to the encoder.
    for (char16_t u : joined) encoder.Feed(std::u16string_view(&u, 1));
    encoder.Finish();
    EXPECT_EQ(sink.bytes(),
              "\xEF\xBB\xBF" "a\xF0\x9F\x98\x80\r\nb\r\nc\r\n\xF0\x9F\x98\x80\r\n")
        << flush;
  }
}

TEST(SourceDecoder, ShortSourcesAndSignatures) {
  struct Case {
    std::string bytes;
    std::u16string text;
  };
  const TMBCSEncoding cp1252(1252);
  // Sources under three bytes are decided only in Finish. EF BB is then no signature but two
  // cp1252 characters.
  const Case cases[] = {
      {"", u""},
      {"\xFF", u"\u00FF"},
      {"\xFF\xFE", u""},
      {"\xEF\xBB", u"\u00EF\u00BB"},
      {"\xFE\xFF\x00", u""},
      {"\xEF\xBB\xBF\xC3\xA9", u"\u00E9"},
  };
  for (const Case& c : cases) {
    for (size_t step : {1, 2, 100}) {
      SourceDecoder decoder(cp1252);
      std::u16string text;
      size_t bad = 0;
      for (size_t at = 0; at < c.bytes.size(); at += step) {
        ASSERT_TRUE(decoder.Feed(std::string_view(c.bytes).substr(at, step), &text, &bad));
      }
      ASSERT_TRUE(decoder.Finish(&text, &bad));
      EXPECT_EQ(text, c.text) << c.bytes.size() << " by " << step;
    }
  }
}

}  // namespace
}  // namespace linesubst
