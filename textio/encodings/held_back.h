// Units held back from the end of one piece of a stream, because the next
// piece decides what they are, joined to the front of that next piece.
#ifndef LINESUBST_TEXTIO_ENCODINGS_HELD_BACK_H_
#define LINESUBST_TEXTIO_ENCODINGS_HELD_BACK_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace linesubst {

// Usage, for each piece: join what was held to it, work on joined(), then
// Hold() the units from where the work stopped. Nothing is copied when
// nothing was held, the common case.
template <typename Char>
class HeldBack {
 public:
  HeldBack(std::basic_string<Char>* held, std::basic_string_view<Char> next) : held_(held) {
    if (held->empty()) {
      view_ = next;
    } else {
      joined_ = std::move(*held);
      held->clear();
      joined_.append(next);
      view_ = joined_;
    }
  }

  std::basic_string_view<Char> joined() const { return view_; }

  // Keeps joined()[from, end) for the next piece.
  void Hold(size_t from) { held_->assign(view_.substr(from)); }

 private:
  std::basic_string<Char>* held_;
  std::basic_string<Char> joined_;
  std::basic_string_view<Char> view_;
};

}  // namespace linesubst

#endif  // LINESUBST_TEXTIO_ENCODINGS_HELD_BACK_H_
