/*
 * Runs the trimming over a table of messages, including ones that end up empty or unchanged.
 */
#include "system/system_error.h"

#include <gtest/gtest.h>

#include "system/portable/utf.h"

namespace linesubst::sys {
namespace {

TEST(TrimSystemText, TrailingBlanksAndFullStops) {
  struct Case {
    std::u16string text, trimmed;
  };
  const Case cases[] = {
      {u"Access is denied.\r\n", u"Access is denied"},
      {u"No such file or directory", u"No such file or directory"},
      {u"a. . \t.\0", u"a"},
      {u"...", u""},
      {u"", u""},
      {u"v1.2 x", u"v1.2 x"},
  };
  // The first case loses its line feed, carriage return and full stop in turn; "v1.2 x" keeps its
  // inner stop because trimming ends at "x".
  for (const Case& c : cases) {
    std::u16string text = c.text;
    TrimSystemText(&text);
    EXPECT_EQ(text, c.trimmed) << EncodeUtf8(c.text);
  }
}

}  // namespace
}  // namespace linesubst::sys
