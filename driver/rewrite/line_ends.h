// The destination's line ends.
#ifndef LINESUBST_DRIVER_REWRITE_LINE_ENDS_H_
#define LINESUBST_DRIVER_REWRITE_LINE_ENDS_H_

#include <string>
#include <string_view>

namespace linesubst {

// Makes every CR LF, lone CR and lone LF of a text that arrives in pieces a
// CR LF, and ends an unfinished last line with one: lines split as the
// source is read, then joined with CR LF after every line.
class LineEnds {
 public:
  void Feed(std::u16string_view text, std::u16string* out);
  void Finish(std::u16string* out);

 private:
  bool after_cr_ = false;   // the last unit fed was CR
  bool line_open_ = false;  // text since the last line end
};

}  // namespace linesubst

#endif  // LINESUBST_DRIVER_REWRITE_LINE_ENDS_H_
