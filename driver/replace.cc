/*
 * Finds a search text regardless of case and puts the replacement in its place, over text that may
 * arrive in pieces. The search text is folded once, while incoming units are folded only for
 * comparing, so unmatched text goes out unchanged. An undecided tail waits in held_ between calls,
 * so Finish must follow the last piece.
 */
#include "driver/replace.h"

#include "system/case_fold.h"

namespace linesubst {

SearchText::SearchText(std::u16string_view from, const char16_t* upper)
    : upper_(upper), folded_(from) {
  for (char16_t& u : folded_) u = upper_[u];
  // An empty text must be flagged here, since Feed reads folded[0] unchecked.
  never_matches_ = folded_.empty() || folded_.find_first_of(u"\r\n") != std::u16string::npos;
}

// Reads indexes 0 to 255, so byte_units must hold at least 256 units.
std::array<char16_t, 256> SearchText::ByteKeys(std::u16string_view byte_units) const {
  std::array<char16_t, 256> keys;
  for (size_t b = 0; b < keys.size(); ++b) keys[b] = upper_[byte_units[b]];
  return keys;
}

StreamReplacer::StreamReplacer(std::u16string_view from, std::u16string_view to,
                               const char16_t* upper)
    : search_(from, upper), to_(to), upper_(upper) {}

void StreamReplacer::Feed(std::u16string_view piece, std::u16string* out) {
  if (search_.never_matches()) {
    out->append(piece);
    return;
  }
  HeldBack<char16_t> joined(&held_, piece);
  const std::u16string_view text = joined.joined();
  const std::u16string& folded = search_.folded();
  const size_t n = folded.size();
  const char16_t first = folded[0];
  size_t copied = 0;
  size_t i = 0;
  for (; i < text.size(); ++i) {
    if (upper_[text[i]] != first) continue;
    const size_t available = text.size() - i < n ? text.size() - i : n;
    size_t k = 1;
    while (k < available && upper_[text[i + k]] == folded[k]) ++k;
    if (k < available) continue;
    // With "ab" sought in "xa", i stops at 1: "x" goes out below and "a" waits for a possible "b".
    if (available < n) break;  // the next piece decides
    out->append(text, copied, i - copied);
    out->append(to_);
    copied = i + n;
    // The loop's ++i adds the last step: after "aa" matches at 0 in "aaa", i becomes 2, equal to
    // copied.
    i += n - 1;
  }
  out->append(text, copied, i - copied);
  joined.Hold(i);
}

void StreamReplacer::Finish(std::u16string* out) {
  out->append(held_);
  held_.clear();
}

std::u16string ReplaceAllIgnoreCase(std::u16string_view line, std::u16string_view from,
                                    std::u16string_view to, const char16_t* upper) {
  std::u16string out;
  StreamReplacer replacer(from, to, upper);
  replacer.Feed(line, &out);
  replacer.Finish(&out);
  return out;
}

std::u16string ReplaceAllIgnoreCase(std::u16string_view line, std::u16string_view from,
                                    std::u16string_view to) {
  return ReplaceAllIgnoreCase(line, from, to, sys::UpperCaseTable());
}

}  // namespace linesubst
