/*
 * Pins the message texts and the caption rule to exact strings, line breaks included, so a change
 * of wording has to be made here as well.
 */
#include "driver/messages.h"

#include <gtest/gtest.h>

#include "system/portable/utf.h"

namespace linesubst {
namespace {

constexpr char16_t kUsageTail[] =
    u"\r\nlinesubst.exe file_src file_dest from_string to_string debug"
    u"\r\nlinesubst.exe toprn.bat toprn_new.bat %%1 %UserProfile%\\Downloads\\txt.txt d";

TEST(UsageMessage, ShowsTheCountThenTheTwoUsageLines) {
  for (size_t n : {0, 1, 2, 3}) {
    // Adding n to u'0' yields one digit, so this form works only for counts up to 9.
    EXPECT_EQ(UsageMessage(n), u"ParamCount=" + std::u16string(1, u'0' + n) + kUsageTail) << n;
  }
  // The prefix takes 11 units, the count two and the CR one, which makes 14.
  EXPECT_EQ(UsageMessage(12).substr(0, 14), u"ParamCount=12\r");
}

TEST(DebugMessage, ShowsTheValuesInForce) {
  const RunValues values{u"in file.txt", u"out.txt", u"%1", u"C:\\x y"};
  EXPECT_EQ(DebugMessage(u"C:\\tools\\linesubst.exe", values),
            u"ParamStr(0) =C:\\tools\\linesubst.exe\r\n"
            u"file_src = in file.txt\r\n"
            u"file_dest = out.txt\r\n"
            u"from_str = %1\r\n"
            u"to_str = C:\\x y");
  // An empty path leaves nothing after the equals sign; the defaults also show that %UserProfile%
  // stays unexpanded.
  EXPECT_EQ(DebugMessage(u"", DefaultRunValues()),
            u"ParamStr(0) =\r\nfile_src = toprn.bat\r\nfile_dest = toprn1.bat\r\n"
            u"from_str = %1\r\nto_str = %UserProfile%\\Downloads\\txt.txt");
}

TEST(ProgramTitle, Table) {
  struct Case {
    std::u16string file_name, title;
  };
  // Covers the cut at the first of several dots, a first unit that keeps its case, and names that
  // leave an empty title.
  const Case cases[] = {
      {u"linesubst.exe", u"linesubst"},
      {u"ReWrite.Tool.EXE", u"Rewrite"},
      {u"LINESUBST", u"Linesubst"},
      {u"linesubst", u"linesubst"},
      {u"1ST.exe", u"1st"},
      {u"_Ab.exe", u"_ab"},
      {u"\u00C9T\u00C9.exe", u"\u00C9t\u00E9"},
      {u".hidden", u""},
      {u"", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgramTitle(c.file_name), c.title) << sys::EncodeUtf8(c.file_name);
  }
}

}  // namespace
}  // namespace linesubst
