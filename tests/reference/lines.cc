#include "tests/reference/lines.h"

namespace linesubst {

std::vector<LineSpan> SplitLines(std::u16string_view text) {
  std::vector<LineSpan> lines;
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = i;
    while (i < text.size() && text[i] != u'\r' && text[i] != u'\n') ++i;
    lines.push_back({start, i - start});
    if (i == text.size()) break;
    // CR LF is one line end; a lone CR or a lone LF is one too.
    if (text[i++] == u'\r' && i < text.size() && text[i] == u'\n') ++i;
  }
  return lines;
}

std::u16string JoinLines(std::u16string_view text, const std::vector<LineSpan>& lines,
                         std::u16string_view line_break) {
  size_t total = 0;
  for (const LineSpan& line : lines) total += line.length + line_break.size();
  std::u16string out;
  out.reserve(total);
  for (const LineSpan& line : lines) {
    out.append(text, line.start, line.length);
    out.append(line_break);
  }
  return out;
}

}  // namespace linesubst
