#include "driver/replace.h"

#include <gtest/gtest.h>

#include "system/utf.h"

namespace linesubst {
namespace {

TEST(ReplaceAllIgnoreCase, Table) {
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
      // Letters beyond ASCII fold too, and the rest keeps its case.
      {u"Caf\u00C9 caf\u00E9", u"CAF\u00E9", u"tea", u"tea tea"},
      {u"\u0416\u0438\u0437\u043D\u044C", u"\u0436\u0418\u0417", u"X", u"X\u043D\u044C"},
      // U+0000 is an ordinary character.
      {std::u16string(u"a\0b", 3), std::u16string(u"\0B", 2), u"-", u"a-"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReplaceAllIgnoreCase(c.line, c.from, c.to), c.expected)
        << sys::EncodeUtf8(c.line) << " / " << sys::EncodeUtf8(c.from) << " / "
        << sys::EncodeUtf8(c.to);
  }
}

TEST(ReplaceAllIgnoreCase, UsesOnlyTheGivenTable) {
  // A table that folds nothing makes the search exact.
  std::u16string identity(0x10000, u'\0');
  for (size_t u = 0; u < identity.size(); ++u) identity[u] = static_cast<char16_t>(u);
  EXPECT_EQ(ReplaceAllIgnoreCase(u"aA", u"a", u"x", identity.data()), u"xA");
}

}  // namespace
}  // namespace linesubst
