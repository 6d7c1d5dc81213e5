// The replace rule: every occurrence of a search text, compared without
// regard to letter case, replaced by a replacement text.
#ifndef LINESUBST_DRIVER_REPLACE_H_
#define LINESUBST_DRIVER_REPLACE_H_

#include <string>
#include <string_view>

namespace linesubst {

// Returns `line` with each occurrence of `from` replaced by `to`, searching
// left to right for the leftmost match after the previous one, so matches
// never overlap and text from `to` is never searched. Units compare after
// each is mapped through `upper` (65536 entries, see sys::UpperCaseTable);
// everything outside the matches keeps its case and `to` is inserted as it
// is. An empty `from` matches nothing.
std::u16string ReplaceAllIgnoreCase(std::u16string_view line, std::u16string_view from,
                                    std::u16string_view to, const char16_t* upper);

// The same, with the system's case folding.
std::u16string ReplaceAllIgnoreCase(std::u16string_view line, std::u16string_view from,
                                    std::u16string_view to);

// The replace rule over a whole text that arrives in pieces of any size,
// line ends included. Gives what replacing line by line gives: a search text
// holding CR or LF matches nothing, and no match spans a line end. After
// Finish() it is ready for the next text, so one folding of the search text
// serves many lines.
class StreamReplacer {
 public:
  StreamReplacer(std::u16string_view from, std::u16string_view to, const char16_t* upper);

  // Appends to *out the replaced text that no later piece can change, and
  // holds back at most from.size() - 1 units that may begin a match.
  void Feed(std::u16string_view text, std::u16string* out);

  // Appends what was held back.
  void Finish(std::u16string* out);

 private:
  std::u16string folded_from_;
  std::u16string to_;
  const char16_t* upper_;
  bool never_matches_;
  std::u16string held_;
};

}  // namespace linesubst

#endif  // LINESUBST_DRIVER_REPLACE_H_
