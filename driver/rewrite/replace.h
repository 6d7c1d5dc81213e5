// The replace rule: every occurrence of a search text, compared without
// regard to letter case, replaced by a replacement text.
#ifndef LINESUBST_DRIVER_REWRITE_REPLACE_H_
#define LINESUBST_DRIVER_REWRITE_REPLACE_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "textio/held_back.h"

namespace linesubst {

// Returns `line` with each occurrence of `from` replaced by `to`, searching
// left to right for the leftmost match after the previous one, so matches
// never overlap and text from `to` is never searched. Units compare after
// each is mapped through `upper` (65536 entries, see sys::UpperCaseTable);
// everything outside the matches keeps its case and `to` is inserted as it
// is. An empty `from` matches nothing.
std::u16string ReplaceAllIgnoreCase(std::u16string_view line, std::u16string_view from,
                                    std::u16string_view to, const char16_t* upper);

// The search text as every search uses it: folded once, with the rule for
// texts that can never match.
class SearchText {
 public:
  SearchText(std::u16string_view from, const char16_t* upper);

  // Each unit mapped through the case folding.
  const std::u16string& folded() const { return folded_; }

  // Lines end at CR and LF, so a search text holding one cannot be inside a
  // line, and an empty one matches nothing by the rule.
  bool never_matches() const { return never_matches_; }

  // Whether only ASCII text can match it: its folded units are all ASCII,
  // and no other unit folds onto one of them.
  bool MatchesOnlyAscii() const;

  // For a code page whose every byte is one character: the folded form of
  // each byte's character, `byte_units` holding each byte's character.
  std::array<char16_t, 256> ByteKeys(std::u16string_view byte_units) const;

  // border(k), for k from 1 to the length: the length of the longest proper
  // prefix of folded()[0, k) that is also its suffix. After k units matched
  // at a position and the next one did not, no match starts before k -
  // border(k) units further on, and there border(k) units already match; so
  // a search never compares a unit of the text twice over, whatever the
  // search text (Knuth, Morris and Pratt).
  uint32_t border(size_t k) const { return borders_[k]; }

 private:
  const char16_t* upper_;
  std::u16string folded_;
  bool never_matches_;
  std::vector<uint32_t> borders_;
};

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
  SearchText search_;
  std::u16string to_;
  const char16_t* upper_;
  std::u16string held_;
};

}  // namespace linesubst

#endif  // LINESUBST_DRIVER_REWRITE_REPLACE_H_
