/*
 * Builds the message texts and the caption as fresh strings and keeps no state, leaving their
 * display to the caller.
 */
#include "driver/messages.h"

#include "failure/message_text.h"
#include "system/case_fold.h"

namespace linesubst {

RunValues DefaultRunValues() {
  // Values fill the struct by position, so reordering its fields, all of one type, would swap them
  // without a compile error.
  return {u"toprn.bat", u"toprn1.bat", u"%1", u"%UserProfile%\\Downloads\\txt.txt"};
}

std::u16string UsageMessage(size_t argument_count) {
  // The example names toprn_new.bat and doubles the percent sign, unlike the
  // defaults; users have long seen it this way.
  return u"ParamCount=" + DecimalText(argument_count) + u"\r\n" +
         u"linesubst.exe file_src file_dest from_string to_string debug" + u"\r\n" +
         u"linesubst.exe toprn.bat toprn_new.bat %%1 %UserProfile%\\Downloads\\txt.txt d";
}

std::u16string DebugMessage(std::u16string_view executable_path, const RunValues& values) {
  std::u16string text = u"ParamStr(0) =";
  text += executable_path;
  text += u"\r\nfile_src = ";
  text += values.file_src;
  text += u"\r\nfile_dest = ";
  text += values.file_dest;
  text += u"\r\nfrom_str = ";
  text += values.from_str;
  text += u"\r\nto_str = ";
  text += values.to_str;
  return text;
}

std::u16string ProgramTitle(std::u16string_view executable_file_name) {
  // Without a dot, find gives npos and substr keeps the whole name; ".hidden" gives an empty
  // title.
  std::u16string title(executable_file_name.substr(0, executable_file_name.find(u'.')));
  // On an empty title substr(1) would throw, and a single unit has nothing after it to lower.
  if (title.size() > 1) {
    std::u16string rest = title.substr(1);
    sys::LowerCaseInPlace(&rest);
    title.replace(1, std::u16string::npos, rest);
  }
  return title;
}

}  // namespace linesubst
