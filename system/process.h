// What the system tells the program about itself: its arguments and the path
// of its executable.
#ifndef LINESUBST_SYSTEM_PROCESS_H_
#define LINESUBST_SYSTEM_PROCESS_H_

#include <string>
#include <vector>

namespace linesubst::sys {

// The arguments as the system hands them to the process. Windows hands over
// one command line (GetCommandLineW) that the program splits itself; POSIX
// hands over argv, already split, whose items after the program's name are
// decoded losslessly (utf.h) so that any file name survives.
struct ProgramArguments {
  bool is_command_line = false;
  std::u16string command_line;            // when is_command_line
  std::vector<std::u16string> argv_tail;  // otherwise: argv[1], argv[2], ...
};

// `argc` and `argv` are main's; Windows ignores them.
ProgramArguments GetProgramArguments(int argc, char** argv);

// The full path of the running executable (Windows: GetModuleFileNameW read
// through 261 units, so a longer path is cut; POSIX: /proc/self/exe). Empty
// when the system cannot tell.
std::u16string ExecutablePath();

// The file name part of ExecutablePath(), without its directory.
std::u16string ExecutableFileName();

}  // namespace linesubst::sys

#endif  // LINESUBST_SYSTEM_PROCESS_H_
