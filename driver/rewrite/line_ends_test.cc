#include "driver/rewrite/line_ends.h"

#include <gtest/gtest.h>

#include "tests/support/string_sink.h"
#include "textio/text_encoder.h"

namespace linesubst {
namespace {

using testing::StringSink;

// The line ends and the encoding of the UTF-16 form give the whole text's
// result whatever the pieces' sizes.
TEST(LineEndsAndTextEncoder, SmallPiecesKeepPairsAndLineEnds) {
  const TMBCSEncoding utf8(65001);
  const std::u16string text = u"a\U0001F600\r\nb\rc\n\U0001F600";
  for (size_t flush : {1, 2, 3, 1 << 20}) {
    StringSink sink;
    LineEnds ends;
    TextEncoder encoder(utf8, &sink, flush);
    std::u16string joined;
    for (char16_t u : text) ends.Feed(std::u16string_view(&u, 1), &joined);
    ends.Finish(&joined);
    // Unit by unit again, so that pairs are cut on the way to the encoder.
    for (char16_t u : joined) encoder.Feed(std::u16string_view(&u, 1));
    encoder.Finish();
    EXPECT_EQ(sink.bytes(),
              "\xEF\xBB\xBF"
              "a\xF0\x9F\x98\x80\r\nb\r\nc\r\n\xF0\x9F\x98\x80\r\n")
        << flush;
  }
}

}  // namespace
}  // namespace linesubst
