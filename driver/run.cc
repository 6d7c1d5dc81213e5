#include "driver/run.h"

#include "driver/messages.h"
#include "driver/rewrite_file.h"
#include "failure/report.h"
#include "system/path.h"
#include "textio/encodings/encoding.h"

namespace linesubst {

void RunSequence(const RunContext& context) {
  const size_t n = context.arguments.size();
  RunValues values;
  if (n >= 4) {
    values = {context.arguments[0], context.arguments[1], context.arguments[2],
              context.arguments[3]};
  } else {
    context.show_message(context.title, UsageMessage(n));
    values = DefaultRunValues();
  }
  if (n >= 5 && context.arguments[4] == u"d") {
    context.show_message(context.title, DebugMessage(context.executable_path, values));
  }

  // The ANSI encoding is made before the source is looked at, so that a code
  // page the system cannot serve fails the run first; so is the report's.
  const TMBCSEncoding& ansi = TEncoding::ANSI();
  CheckReportCodePage();
  if (!sys::FileExists(values.file_src)) return;
  RewriteFile(values.file_src, values.file_dest, values.from_str, values.to_str, ansi,
              BestKernels());
}

}  // namespace linesubst
