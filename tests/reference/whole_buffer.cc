/*
 * Loads bytes into a TStringList, passes each line through ReplaceAllIgnoreCase() and saves the
 * list again. Matching sees one line at a time, so no match can span a line break.
 */
#include "tests/reference/whole_buffer.h"

#include <vector>

namespace linesubst::reference {
namespace {

bool MatchesAt(std::u16string_view line, size_t at, std::u16string_view from,
               const char16_t* upper) {
  // Keeps line[at + k] below in bounds.
  if (at + from.size() > line.size()) return false;
  for (size_t k = 0; k < from.size(); ++k) {
    // Both sides index the table with a raw unit, so `upper` must have an entry for each unit that
    // can occur, up to 65536.
    if (upper[line[at + k]] != upper[from[k]]) return false;
  }
  return true;
}

}  // namespace

std::u16string ReplaceAllIgnoreCase(std::u16string_view line, std::u16string_view from,
                                    std::u16string_view to, const char16_t* upper) {
  // An empty `from` would match everywhere and advance by nothing, so the loop would not end.
  if (from.empty()) return std::u16string(line);
  std::u16string out;
  size_t i = 0;
  while (i < line.size()) {
    if (MatchesAt(line, i, from, upper)) {
      // The replacement is not searched again: "aa" to "a" turns "aaa" into "aa".
      out += to;
      i += from.size();
    } else {
      out += line[i++];
    }
  }
  return out;
}

void ReplaceInEveryLine(TStringList* list, std::u16string_view from, std::u16string_view to,
                        const char16_t* upper) {
  std::u16string text;
  std::vector<LineSpan> lines;
  const size_t count = list->Count();
  for (size_t i = 0; i < count; ++i) {
    const std::u16string line = ReplaceAllIgnoreCase(list->Get(i), from, to, upper);
    // The span's offset is the size of the text before this line is appended, so the push must
    // come first.
    lines.push_back({text.size(), line.size()});
    text += line;
  }
  list->SetLines(std::move(text), std::move(lines));
}

std::string RewriteBytes(std::string_view bytes, std::u16string_view from, std::u16string_view to,
                         const TEncoding& ansi, const char16_t* upper) {
  TStringList list(ansi);
  list.LoadFromBytes(bytes, u"src");
  ReplaceInEveryLine(&list, from, to, upper);
  // Saved as `ansi` whatever encoding the source was found to have.
  return list.SaveToBytes(&ansi);
}

}  // namespace linesubst::reference
