/*
 * Takes argv and the /proc/self/exe link, both decoded by DecodeUtf8Escaped; the file name is cut
 * from the decoded path.
 */
#include <string>

#include "system/descriptor_posix.h"
#include "system/portable/utf.h"
#include "system/process.h"

namespace linesubst::sys {

ProgramArguments GetProgramArguments(int argc, char** argv) {
  ProgramArguments args;
  // With argc 0 or 1 the tail stays empty.
  for (int i = 1; i < argc; ++i) args.argv_tail.push_back(DecodeUtf8Escaped(argv[i]));
  return args;
}

std::u16string ExecutablePath() {
  std::string path;
  if (!ReadLink("/proc/self/exe", &path)) return std::u16string();
  return DecodeUtf8Escaped(path);
}

std::u16string ExecutableFileName() {
  const std::u16string path = ExecutablePath();
  // Without a slash, npos + 1 wraps to 0, so an empty path gives an empty name instead of
  // throwing.
  return path.substr(path.find_last_of(u'/') + 1);
}

}  // namespace linesubst::sys
