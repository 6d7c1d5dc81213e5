/*
 * Checks how SplitLines cuts a text and how JoinLines builds one from spans. Most splitting cases
 * go through Lines, which turns the spans into bracketed UTF-8 so that expected results are plain
 * strings; the case with nulls looks at span lengths instead. The joining cases use spans from
 * SplitLines and spans written by hand.
 */
#include "tests/reference/lines.h"

#include <gtest/gtest.h>

#include "system/portable/utf.h"

namespace linesubst {
namespace {

// The brackets make empty lines visible: "[]" is one empty line, while an empty string means no
// lines.
std::string Lines(std::u16string_view text) {
  std::string out;
  for (const LineSpan& line : SplitLines(text)) {
    out += "[" + sys::EncodeUtf8(text.substr(line.start, line.length)) + "]";
  }
  return out;
}

TEST(SplitLines, LineEnds) {
  struct Case {
    std::u16string text;
    std::string lines;
  };
  const Case cases[] = {
      {u"", ""},
      {u"a", "[a]"},
      {u"a\r\n", "[a]"},
      {u"a\r\n\r\n", "[a][]"},
      {u"\r\n", "[]"},
      {u"\n", "[]"},
      {u"\r", "[]"},
      {u"a\rb", "[a][b]"},
      {u"a\nb", "[a][b]"},
      {u"a\r\nb", "[a][b]"},
      {u"a\n\rb", "[a][][b]"},
      {u"a\r\r\nb", "[a][][b]"},
      {u"\n\n", "[][]"},
      {u"\r\r", "[][]"},
      {u"a\u2028b\u0085c\fd", "[a\u2028b\u0085c\fd]"},
      {u"\uFEFFa", "[\uFEFFa]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Lines(c.text), c.lines) << sys::EncodeUtf8(c.text);
  }
}

TEST(SplitLines, KeepsEverythingAfterANul) {
  // The length must be given, since a bare literal would end at its first null. The six units
  // split into a three-unit line, CR LF, and a last line holding just a null.
  const std::u16string text(u"a\0b\r\n\0", 6);
  const auto lines = SplitLines(text);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].length, 3u);
  EXPECT_EQ(lines[1].length, 1u);
}

TEST(JoinLines, EveryLineEndsWithTheBreak) {
  const std::u16string text = u"ab\ncd";
  EXPECT_EQ(JoinLines(text, SplitLines(text), u"\r\n"), u"ab\r\ncd\r\n");
  EXPECT_EQ(JoinLines(u"", {}, u"\r\n"), u"");
  EXPECT_EQ(JoinLines(u"x", {{0, 0}}, u"\r\n"), u"\r\n");
}

}  // namespace
}  // namespace linesubst
