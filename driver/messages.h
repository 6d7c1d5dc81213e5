// The texts the program shows in its message windows, and their caption.
#ifndef LINESUBST_DRIVER_MESSAGES_H_
#define LINESUBST_DRIVER_MESSAGES_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace linesubst {

// The four values a run works with.
struct RunValues {
  std::u16string file_src;
  std::u16string file_dest;
  std::u16string from_str;
  std::u16string to_str;
};

// The built-in defaults, used when fewer than four arguments are given.
RunValues DefaultRunValues();

// "ParamCount=<count>", then the form of the call and an example, on three
// lines joined by CR LF, with no line break at the end.
std::u16string UsageMessage(size_t argument_count);

// "ParamStr(0) =<executable path>" and one "name = value" line for each run
// value, joined by CR LF, with no line break at the end.
std::u16string DebugMessage(std::u16string_view executable_path, const RunValues& values);

// The executable's file name cut before its first ".", with every unit after
// the first in lower case: "linesubst.exe" gives "linesubst".
std::u16string ProgramTitle(std::u16string_view executable_file_name);

}  // namespace linesubst

#endif  // LINESUBST_DRIVER_MESSAGES_H_
