/*
 * Splices the rule's missing CRs and LFs into the pieces as they are copied, a carry linking each
 * to the next until Finish.
 */
#include "driver/rewrite/line_ends.h"

namespace linesubst {

void LineEnds::Feed(std::u16string_view text, std::u16string* out) {
  // The rule reads a first and last unit; an empty piece leaves the carry untouched.
  if (text.empty()) return;
  PieceLineEnds<char16_t> rule(text.data(), text.size(), carry_);
  out->append(UnitsOf<char16_t>(rule.AtStart()));
  // Text up to the next addition goes over in one piece.
  size_t span = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'\r' && text[i] != u'\n') continue;
    const AddedLineEnd added = rule.At(i, rule.AfterCr(i));
    if (added == AddedLineEnd::kNothing) continue;
    const size_t where = rule.Where(added, i);
    out->append(text.substr(span, where - span));
    out->append(UnitsOf<char16_t>(added));
    // In "a\nb", "a" and a CR are out by now; "\nb" follows from here.
    span = where;
  }
  out->append(text.substr(span));
  carry_ = rule.End();
}

void LineEnds::Finish(std::u16string* out) {
  out->append(UnitsOf<char16_t>(AddedAtTheEnd(carry_)));
  // A text fed after this starts with nothing pending.
  carry_ = LineEndCarry();
}

}  // namespace linesubst
