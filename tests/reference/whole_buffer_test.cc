/*
 * Replaces "ONE" in three lines, the middle one empty, and checks that none is lost, added or
 * moved while the others shrink.
 */
#include "tests/reference/whole_buffer.h"

#include <gtest/gtest.h>

#include "system/case_fold.h"

namespace linesubst {
namespace {

TEST(ReplaceInEveryLine, KeepsCountAndOrder) {
  TStringList list;
  list.LoadFromBytes("one\r\n\r\nOne two\r\n", u"x");
  reference::ReplaceInEveryLine(&list, u"ONE", u"1", sys::UpperCaseTable());
  ASSERT_EQ(list.Count(), 3u);
  EXPECT_EQ(list.Get(0), u"1");
  EXPECT_EQ(list.Get(1), u"");
  EXPECT_EQ(list.Get(2), u"1 two");
}

}  // namespace
}  // namespace linesubst
