// The replace rule: every occurrence of a search text, compared without
// regard to letter case, replaced by a replacement text. The search goes
// left to right for the leftmost match after the previous one, so matches
// never overlap and text of the replacement is never searched; units
// compare after each is mapped through the case folding (65,536 entries, see
// sys::UpperCaseTable); everything outside the matches keeps its case, and
// the replacement goes in as it is. An empty search text matches nothing.
#ifndef LINESUBST_DRIVER_REWRITE_REPLACE_H_
#define LINESUBST_DRIVER_REWRITE_REPLACE_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "textio/encodings/held_back.h"

namespace linesubst {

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

  // The search from `*start`, a position of a text of `size` units whose
  // unit matches the first of folded(), `key(j)` being the text's folded
  // unit at j. After a mismatch it goes on from the next possible start
  // (border), with what is known to match there. Moves *start to the start
  // it stopped at and returns the units that match there: folded().size()
  // for a match; fewer where the text ends first (*start + the result ==
  // size), and then more text may complete it; 0 where no start before the
  // mismatch can match.
  template <typename KeyAt>
  size_t MatchFrom(size_t* start, size_t size, KeyAt key) const {
    const size_t m = folded_.size();
    size_t k = 1;
    for (;;) {
      while (k < m && *start + k < size && key(*start + k) == folded_[k]) ++k;
      if (k == m || *start + k == size) return k;
      const size_t b = borders_[k];
      *start += k - b;
      k = b;
      if (k == 0) return 0;
    }
  }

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
