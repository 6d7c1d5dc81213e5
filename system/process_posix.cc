/*
 * Reads the arguments from argv and the executable's path from a /proc link, decoding both
 * losslessly.
 */
#include <unistd.h>

#include <vector>

#include "system/portable/utf.h"
#include "system/process.h"

namespace linesubst::sys {

ProgramArguments GetProgramArguments(int argc, char** argv) {
  ProgramArguments args;
  for (int i = 1; i < argc; ++i) args.argv_tail.push_back(DecodeUtf8Escaped(argv[i]));
  return args;
}

std::u16string ExecutablePath() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::u16string();
    // readlink cuts a long path without an error, so a full buffer may hold only part of it; the
    // size doubles until room is left over.
    if (static_cast<size_t>(n) < buffer.size()) {
      return DecodeUtf8Escaped(std::string_view(buffer.data(), static_cast<size_t>(n)));
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::u16string ExecutableFileName() {
  const std::u16string path = ExecutablePath();
  // Without a slash, npos + 1 wraps to 0 and the whole path, even an empty one, is returned.
  return path.substr(path.find_last_of(u'/') + 1);
}

}  // namespace linesubst::sys
