#include "driver/rewrite/replace.h"

#include <gtest/gtest.h>

#include <random>

#include "system/case_fold.h"
#include "system/portable/utf.h"
#include "tests/reference/whole_buffer.h"
#include "tests/support/replaced_line.h"

namespace linesubst {
namespace {

using testing::ReplacedLine;

TEST(ReplaceRule, Table) {
  struct Case {
    std::u16string line, from, to, expected;
  };
  const Case cases[] = {
      {u"a%1b%1", u"%1", u"X", u"aXbX"},
      {u"AbAB", u"ab", u"x", u"xx"},
      {u"aaa", u"aa", u"b", u"ba"},
      {u"aaaa", u"aa", u"b", u"bb"},
      {u"x%1y", u"%1", u"%1%1", u"x%1%1y"},
      {u"Hello World", u"O", u"0", u"Hell0 W0rld"},
      {u"abc", u"B", u"xYz", u"axYzc"},
      {u"HELLO hello HeLLo", u"hello", u"Bye", u"Bye Bye Bye"},
      {u"abcabc", u"ABC", u"abc", u"abcabc"},
      {u"set f=%1", u"%1", u"%UserProfile%\\Downloads\\txt.txt",
       u"set f=%UserProfile%\\Downloads\\txt.txt"},
      {u"ab", u"abc", u"z", u"ab"},
      {u"", u"%1", u"X", u""},
      // An empty search finds nothing; an empty replacement removes.
      {u"abc", u"", u"X", u"abc"},
      {u"a-b-c", u"-", u"", u"abc"},
      // Partial match at the end, and a restart inside a failed match.
      {u"aab", u"ab", u"X", u"aX"},
      {u"xxa", u"xa", u"Y", u"xY"},
      // Every unit counts, not only the first and the last.
      {u"aXc abc", u"abc", u"<>", u"aXc <>"},
      {u"abXd ABCD", u"abcd", u"-", u"abXd -"},
      // Letters beyond ASCII fold too, and the rest keeps its case.
      {u"Caf\u00C9 caf\u00E9", u"CAF\u00E9", u"tea", u"tea tea"},
      {u"\u0416\u0438\u0437\u043D\u044C", u"\u0436\u0418\u0417", u"X", u"X\u043D\u044C"},
      // After a mismatch the search goes on where the longest border of
      // what matched says; a wrong border skips the match at 4.
      {u"aabaaabaaaa", u"aabaaaa", u"X", u"aabaX"},
      {u"aabaaabaaaa" + std::u16string(26, u'c'), u"aabaaaa" + std::u16string(26, u'C'), u"X",
       u"aabaX"},
      // U+0000 is an ordinary character.
      {std::u16string(u"a\0b", 3), std::u16string(u"\0B", 2), u"-", u"a-"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReplacedLine(c.line, c.from, c.to, sys::UpperCaseTable()), c.expected)
        << sys::EncodeUtf8(c.line) << " / " << sys::EncodeUtf8(c.from) << " / "
        << sys::EncodeUtf8(c.to);
  }
}

TEST(ReplaceRule, UsesOnlyTheGivenTable) {
  // A table that folds nothing makes the search exact.
  std::u16string identity(0x10000, u'\0');
  for (size_t u = 0; u < identity.size(); ++u) identity[u] = static_cast<char16_t>(u);
  EXPECT_EQ(ReplacedLine(u"aA", u"a", u"x", identity.data()), u"xA");
}

// Self-overlapping texts and near misses, many of them: the same result as
// the plain rule.
TEST(ReplaceRule, AgreesWithThePlainRule) {
  std::mt19937 random(5);
  const char16_t alphabet[] = u"aAbB";
  const auto text = [&](size_t max) {
    std::u16string s(random() % max, u'a');
    for (char16_t& u : s) u = alphabet[random() % 4];
    return s;
  };
  for (int i = 0; i < 2000; ++i) {
    const std::u16string line = text(40), from = text(12), to = text(3);
    EXPECT_EQ(ReplacedLine(line, from, to, sys::UpperCaseTable()),
              reference::ReplaceAllIgnoreCase(line, from, to, sys::UpperCaseTable()))
        << sys::EncodeUtf8(line) << " / " << sys::EncodeUtf8(from);
  }
}

TEST(SearchText, Borders) {
  // For each k, the longest proper prefix of the first k units that is
  // also their suffix.
  const SearchText search(u"aAbaAaa", sys::UpperCaseTable());
  const uint32_t expected[] = {0, 0, 1, 0, 1, 2, 2, 2};
  for (size_t k = 1; k <= 7; ++k) EXPECT_EQ(search.border(k), expected[k]) << k;
}

TEST(SearchText, FoldsAndKnowsWhenNothingCanMatch) {
  const SearchText plain(u"aBé", sys::UpperCaseTable());
  EXPECT_EQ(plain.folded(), u"ABÉ");
  EXPECT_FALSE(plain.never_matches());
  for (const std::u16string from : {u"", u"a\r", u"\nb"}) {
    EXPECT_TRUE(SearchText(from, sys::UpperCaseTable()).never_matches()) << sys::EncodeUtf8(from);
  }
}

}  // namespace
}  // namespace linesubst
