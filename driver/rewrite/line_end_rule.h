// The destination's line ends, one rule for every form of the rewrite: a CR
// LF, a lone CR and a lone LF each end a line, and every line goes out with
// CR LF after it, the last one too, as splitting the text into lines and
// joining them with CR LF after each gives. The forms keep the text's units
// as they come, its line ends included, and add what the rule says beside
// them: an LF after a lone CR, a CR before a lone LF, and a CR LF after a
// last line that no line end closes.
//
// A text arrives in pieces: each piece is asked about with a PieceLineEnds,
// at each CR and LF in turn, and hands the next one a LineEndCarry. All of
// it is inlined: the byte pass of each processor level runs it for every
// lone CR and LF (piece_work.h).
#ifndef LINESUBST_DRIVER_REWRITE_LINE_END_RULE_H_
#define LINESUBST_DRIVER_REWRITE_LINE_END_RULE_H_

#include <cstddef>
#include <string_view>

namespace linesubst {

// What the rule adds to the text.
enum class AddedLineEnd {
  kNothing,
  kLf,    // after a lone CR
  kCr,    // before a lone LF
  kCrLf,  // after the last line, which no line end closes
};

// CR LF, in the units of the byte forms and of UTF-16.
__attribute__((always_inline)) constexpr const char* CrLf(char) { return "\r\n"; }
__attribute__((always_inline)) constexpr const char16_t* CrLf(char16_t) { return u"\r\n"; }

// The units of `added`, as `Char`.
template <typename Char>
__attribute__((always_inline)) constexpr std::basic_string_view<Char> UnitsOf(AddedLineEnd added) {
  const Char* const cr_lf = CrLf(Char{});
  switch (added) {
    case AddedLineEnd::kLf:
      return {cr_lf + 1, 1};
    case AddedLineEnd::kCr:
      return {cr_lf, 1};
    case AddedLineEnd::kCrLf:
      return {cr_lf, 2};
    case AddedLineEnd::kNothing:
      break;
  }
  return {cr_lf, 0};
}

// What one piece of a text leaves the next.
struct LineEndCarry {
  // The piece ended with a CR that ends a line: an LF first in the next
  // piece makes the two a CR LF; anything else, or the end of the text, a
  // lone CR.
  bool cr_pending = false;
  // The piece ended with text, not with a line end.
  bool line_open = false;
};

// What the destination needs after the text, its last piece having left
// `carry`.
__attribute__((always_inline)) constexpr AddedLineEnd AddedAtTheEnd(LineEndCarry carry) {
  if (carry.cr_pending) return AddedLineEnd::kLf;
  return carry.line_open ? AddedLineEnd::kCrLf : AddedLineEnd::kNothing;
}

// The rule over one piece of a text of `Char` units.
template <typename Char>
class PieceLineEnds {
 public:
  // The piece units[0, size), `size` not 0, after the piece that left
  // `carry`.
  __attribute__((always_inline)) constexpr PieceLineEnds(const Char* units, size_t size,
                                                         LineEndCarry carry)
      : units_(units), size_(size), carry_(carry) {}

  // What goes out before the piece's first unit: the LF of a lone CR that
  // ended the piece before.
  __attribute__((always_inline)) constexpr AddedLineEnd AtStart() const {
    return carry_.cr_pending && units_[0] != Char{'\n'} ? AddedLineEnd::kLf
                                                        : AddedLineEnd::kNothing;
  }

  // Whether a CR that ends a line comes right before units[i], where every
  // CR does.
  __attribute__((always_inline)) constexpr bool AfterCr(size_t i) const {
    return i > 0 ? units_[i - 1] == Char{'\r'} : carry_.cr_pending;
  }

  // What goes beside units[i], a CR or an LF that ends a line; `after_cr`
  // whether a CR that ends one comes right before it. A CR that ends the
  // piece gets nothing yet: the next piece, or the text's end, tells.
  __attribute__((always_inline)) constexpr AddedLineEnd At(size_t i, bool after_cr) {
    if (units_[i] == Char{'\n'}) return after_cr ? AddedLineEnd::kNothing : AddedLineEnd::kCr;
    if (i + 1 < size_) {
      return units_[i + 1] == Char{'\n'} ? AddedLineEnd::kNothing : AddedLineEnd::kLf;
    }
    cr_pending_ = true;
    return AddedLineEnd::kNothing;
  }

  // Where `added`, the rule's answer at units[i], goes: before the unit for
  // a CR, after it for an LF.
  __attribute__((always_inline)) static constexpr size_t Where(AddedLineEnd added, size_t i) {
    return added == AddedLineEnd::kLf ? i + 1 : i;
  }

  // What the piece leaves the next once every CR and LF has been asked
  // about. With `last_is_text`, its last unit counts as text whatever it is
  // (a CR or an LF that a double-byte character took as its trail byte).
  __attribute__((always_inline)) constexpr LineEndCarry End(bool last_is_text = false) const {
    const Char last = units_[size_ - 1];
    return {cr_pending_, last_is_text || (last != Char{'\r'} && last != Char{'\n'})};
  }

  // What it leaves the next when its work stops before its end, the rest
  // held for the next piece: the bytes held are text, so the line is open.
  __attribute__((always_inline)) constexpr LineEndCarry Left() const { return {false, true}; }

 private:
  const Char* units_;
  size_t size_;
  LineEndCarry carry_;  // what the piece before left
  bool cr_pending_ = false;
};

}  // namespace linesubst

#endif  // LINESUBST_DRIVER_REWRITE_LINE_END_RULE_H_
