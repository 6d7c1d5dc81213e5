// linesubst: rewrites a text file, replacing a search text in every line
// without regard to case. See README.md.
#include "driver/command_line.h"
#include "driver/messages.h"
#include "driver/run.h"
#include "driver/version.h"
#include "failure/report.h"
#include "system/message_window.h"
#include "system/process.h"

int main(int argc, char** argv) {
  using namespace linesubst;
  return CallWithFailureHandler([argc, argv] {
    const sys::ProgramArguments given = sys::GetProgramArguments(argc, argv);
    RunContext context;
    // Arguments that come already split count as the shell gave them, empty
    // ones included: a variable that happens to be empty must not move the
    // arguments after it up.
    context.arguments =
        given.is_command_line ? SplitCommandLine(given.command_line) : given.argv_tail;
    context.executable_path = sys::ExecutablePath();
    context.title = ProgramTitle(sys::ExecutableFileName());
    context.show_message = sys::ShowMessage;
    RunSequence(context);
  });
}
