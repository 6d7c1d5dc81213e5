#include "driver/command_line.h"

namespace linesubst {
namespace {

bool IsSeparator(char16_t u) { return u >= 0x0001 && u <= 0x0020; }

}  // namespace

std::vector<std::u16string> SplitCommandLine(std::u16string_view command_line) {
  std::vector<std::u16string> arguments;
  size_t i = 0;
  bool first = true;
  while (i < command_line.size()) {
    if (IsSeparator(command_line[i])) {
      ++i;
      continue;
    }
    std::u16string argument;
    bool quoted = false;
    for (; i < command_line.size(); ++i) {
      const char16_t u = command_line[i];
      if (u == u'"') {
        quoted = !quoted;
      } else if (!quoted && IsSeparator(u)) {
        break;
      } else {
        argument.push_back(u);
      }
    }
    if (argument.empty()) continue;
    // The program's name is skipped like any first argument, even one that
    // was typed as a quoted string.
    if (first) {
      first = false;
      continue;
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

}  // namespace linesubst
