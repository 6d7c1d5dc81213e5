#include "driver/rewrite/line_ends.h"

namespace linesubst {

void LineEnds::Feed(std::u16string_view text, std::u16string* out) {
  const char16_t* p = text.data();
  const char16_t* const end = p + text.size();
  if (after_cr_ && p != end) {
    if (*p == u'\n') ++p;  // the LF of a CR LF cut in two
    after_cr_ = false;
  }
  while (p != end) {
    // Text up to the next line end goes over in one piece.
    const char16_t* stop = p;
    while (stop != end && *stop != u'\r' && *stop != u'\n') ++stop;
    if (stop != p) {
      out->append(p, static_cast<size_t>(stop - p));
      line_open_ = true;
    }
    if (stop == end) break;
    *out += u"\r\n";
    line_open_ = false;
    p = stop + 1;
    if (*stop == u'\r') {
      if (p == end) {
        after_cr_ = true;
      } else if (*p == u'\n') {
        ++p;
      }
    }
  }
}

void LineEnds::Finish(std::u16string* out) {
  if (line_open_) *out += u"\r\n";
  line_open_ = false;
  after_cr_ = false;
}

}  // namespace linesubst
