// The line ends of text decoded into UTF-16, as the rule makes them
// (line_end_rule.h).
#ifndef LINESUBST_DRIVER_REWRITE_LINE_ENDS_H_
#define LINESUBST_DRIVER_REWRITE_LINE_ENDS_H_

#include <string>
#include <string_view>

#include "driver/rewrite/line_end_rule.h"

namespace linesubst {

// Makes every CR LF, lone CR and lone LF of a text that arrives in pieces a
// CR LF, and ends an unfinished last line with one.
class LineEnds {
 public:
  // Appends `text` to *out with the line ends the rule adds.
  void Feed(std::u16string_view text, std::u16string* out);
  // Appends what the rule adds after the text's end.
  void Finish(std::u16string* out);

 private:
  LineEndCarry carry_;  // what the last piece fed left
};

}  // namespace linesubst

#endif  // LINESUBST_DRIVER_REWRITE_LINE_ENDS_H_
