// A deliberately plain version of the rewrite, for checking the real one:
// split at line ends, compare unit by unit, copy, join. Slow and obvious.
#ifndef LINESUBST_TESTS_REFERENCE_REPLACE_REFERENCE_H_
#define LINESUBST_TESTS_REFERENCE_REPLACE_REFERENCE_H_

#include <string>
#include <vector>

namespace linesubst::reference {

// A CR takes a following LF with it, so CR LF ends one line, while LF CR ends two.
inline std::vector<std::u16string> Lines(const std::u16string& text) {
  std::vector<std::u16string> lines;
  std::u16string line;
  size_t i = 0;
  while (i < text.size()) {
    const char16_t u = text[i];
    if (u == u'\r' || u == u'\n') {
      lines.push_back(line);
      line.clear();
      ++i;
      if (u == u'\r' && i < text.size() && text[i] == u'\n') ++i;
    } else {
      line.push_back(u);
      ++i;
    }
  }
  // Only a non-empty rest counts as a line, so "a\r\n" gives one line and not a second, empty one.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Any unit can serve as an index, so upper needs an entry for all 65536 values.
inline bool SameIgnoringCase(const std::u16string& line, size_t at, const std::u16string& from,
                             const char16_t* upper) {
  // Without this check the loop would read past the end of the line.
  if (at + from.size() > line.size()) return false;
  for (size_t k = 0; k < from.size(); ++k) {
    if (upper[line[at + k]] != upper[from[k]]) return false;
  }
  return true;
}

inline std::u16string Replace(const std::u16string& line, const std::u16string& from,
                              const std::u16string& to, const char16_t* upper) {
  // An empty search text would match everywhere and advance i by 0, so the loop would never end.
  if (from.empty()) return line;
  std::u16string out;
  size_t i = 0;
  while (i < line.size()) {
    if (SameIgnoringCase(line, i, from, upper)) {
      // The search resumes after the match and never looks inside the inserted text: replacing
      // "aa" with "a" in "aaa" gives "aa", not "a".
      out += to;
      i += from.size();
    } else {
      out += line[i];
      ++i;
    }
  }
  return out;
}

// The text the destination holds, before encoding.
inline std::u16string Rewrite(const std::u16string& text, const std::u16string& from,
                              const std::u16string& to, const char16_t* upper) {
  // Replacement sees lines without their breaks, so a match cannot span two lines. A last line
  // without a break gains one: "x" becomes "x\r\n", while an empty text stays empty.
  std::u16string out;
  for (const std::u16string& line : Lines(text)) out += Replace(line, from, to, upper) + u"\r\n";
  return out;
}

}  // namespace linesubst::reference

#endif  // LINESUBST_TESTS_REFERENCE_REPLACE_REFERENCE_H_
