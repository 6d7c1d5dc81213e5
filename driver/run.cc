#include "driver/run.h"

#include "driver/messages.h"
#include "driver/replace.h"
#include "driver/rewrite.h"
#include "system/case_fold.h"
#include "system/file.h"
#include "textio/string_list.h"

namespace linesubst {

void ReplaceInEveryLine(TStringList* list, std::u16string_view from_str,
                        std::u16string_view to_str) {
  StreamReplacer replacer(from_str, to_str, sys::UpperCaseTable());
  std::u16string text;
  std::vector<LineSpan> lines;
  const size_t count = list->Count();
  lines.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const size_t start = text.size();
    replacer.Feed(list->Get(i), &text);
    replacer.Finish(&text);
    lines.push_back({start, text.size() - start});
  }
  list->SetLines(std::move(text), std::move(lines));
}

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
  // page the system cannot serve fails the run first.
  const TEncoding& ansi = TEncoding::ANSI();
  if (!sys::FileExists(values.file_src)) return;
  RewriteFile(values.file_src, values.file_dest, values.from_str, values.to_str, ansi);
}

}  // namespace linesubst
