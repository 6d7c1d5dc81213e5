// Splitting a text into lines and joining lines into a text, the whole text
// at once, as the line list does.
//
// Lines are kept as spans into one text rather than as strings of their own,
// so a text of many short lines costs two numbers a line.
#ifndef LINESUBST_TESTS_REFERENCE_LINES_H_
#define LINESUBST_TESTS_REFERENCE_LINES_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace linesubst {

struct LineSpan {
  size_t start;   // offset of the line's first unit in its text
  size_t length;  // in UTF-16 units, without the line break
};

// Splits `text` at every CR LF, lone CR and lone LF. A line end at the very
// end of the text starts no further line; an empty text has no lines. Every
// other unit, U+0000 included, is an ordinary character of its line.
std::vector<LineSpan> SplitLines(std::u16string_view text);

// Every line of `lines` (spans into `text`) followed by `line_break`.
std::u16string JoinLines(std::u16string_view text, const std::vector<LineSpan>& lines,
                         std::u16string_view line_break);

}  // namespace linesubst

#endif  // LINESUBST_TESTS_REFERENCE_LINES_H_
