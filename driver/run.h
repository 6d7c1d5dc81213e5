// The run: from the arguments to the rewritten destination.
#ifndef LINESUBST_DRIVER_RUN_H_
#define LINESUBST_DRIVER_RUN_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace linesubst {

struct RunContext {
  // Argument 1 first. Split from a command line none is empty; handed over
  // already split (POSIX), one may be.
  std::vector<std::u16string> arguments;
  std::u16string executable_path;  // argument 0
  std::u16string title;            // the message windows' caption
  // Shows a message and returns once it has been closed.
  std::function<void(std::u16string_view caption, std::u16string_view text)> show_message;
};

// Settles the run values (the defaults, after the usage message, when fewer
// than four arguments are given), shows the debug message when argument 5 is
// exactly "d", and, when the source exists, rewrites it into the destination
// with every line's matches replaced (rewrite_file.h). A missing source ends
// the run quietly. Failures (failure.h) pass through unhandled, after every
// file the run opened has been closed.
void RunSequence(const RunContext& context);

}  // namespace linesubst

#endif  // LINESUBST_DRIVER_RUN_H_
