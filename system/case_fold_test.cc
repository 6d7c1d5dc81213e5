/*
 * Checks case mapping unit by unit, including units that must come back unchanged.
 */
#include "system/case_fold.h"

#include <gtest/gtest.h>

namespace linesubst::sys {
namespace {

TEST(UpperCaseTable, OneUnitEach) {
  const char16_t* upper = UpperCaseTable();
  struct Case {
    char16_t from, to;
  };
  // U+00DF stays because its full uppercase, "SS", is two units; U+00FF maps beyond the Latin-1
  // range. Surrogates map to themselves.
  const Case cases[] = {
      {u'a', u'A'},           {u'z', u'Z'},           {u'A', u'A'},
      {u'1', u'1'},           {u'%', u'%'},           {u'\0', u'\0'},
      {u'\u00E9', u'\u00C9'}, {u'\u00FF', u'\u0178'}, {u'\u0436', u'\u0416'},
      {u'\u03B1', u'\u0391'}, {u'\u00DF', u'\u00DF'}, {u'\u4E2D', u'\u4E2D'},
      {u'\xD800', u'\xD800'}, {u'\xDC28', u'\xDC28'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(upper[c.from], c.to) << std::hex << static_cast<int>(c.from);
  }
  // A second call must give the same table, not a rebuilt one.
  EXPECT_EQ(upper, UpperCaseTable());
}

TEST(LowerCaseInPlace, EveryUnit) {
  std::u16string text = u"AbC\u00C9\u0416\u4E2D1";
  LowerCaseInPlace(&text);
  EXPECT_EQ(text, u"abc\u00E9\u0436\u4E2D1");
}

}  // namespace
}  // namespace linesubst::sys
