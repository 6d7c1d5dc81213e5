/*
 * Passes the command line on unsplit and takes the executable's path from the system, both as
 * UTF-16 units.
 */
#include <windows.h>

#include "system/process.h"

namespace linesubst::sys {

ProgramArguments GetProgramArguments(int, char**) {
  ProgramArguments args;
  args.is_command_line = true;
  args.command_line = reinterpret_cast<const char16_t*>(GetCommandLineW());
  return args;
}

std::u16string ExecutablePath() {
  wchar_t buffer[261];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, 261);
  // A cut path gives n == 261, the whole buffer.
  return std::u16string(reinterpret_cast<const char16_t*>(buffer), n < 261 ? n : 261);
}

std::u16string ExecutableFileName() {
  const std::u16string path = ExecutablePath();
  // With no separator, npos + 1 is 0 and everything is kept.
  return path.substr(path.find_last_of(u"\\/") + 1);
}

}  // namespace linesubst::sys
