/*
 * Folds a search text once, with the table of borders a search falls back on, and replaces its
 * matches in text that comes in pieces. Feed searches the held units joined with the new piece and
 * holds back a match still open at the end. Finish puts those units out unchanged, so it must
 * follow the last Feed.
 */
#include "driver/rewrite/replace.h"

namespace linesubst {

SearchText::SearchText(std::u16string_view from, const char16_t* upper)
    : upper_(upper), folded_(from) {
  for (char16_t& u : folded_) u = upper_[u];
  never_matches_ = folded_.empty() || folded_.find_first_of(u"\r\n") != std::u16string::npos;
  borders_.assign(folded_.size() + 1, 0);
  // Each border extends a shorter one: for ABAC, border 3 is 1 (A), and at 4 B differs from C, so
  // it falls back to 0.
  for (size_t k = 2; k <= folded_.size(); ++k) {
    uint32_t b = borders_[k - 1];
    while (b > 0 && folded_[b] != folded_[k - 1]) b = borders_[b];
    borders_[k] = folded_[b] == folded_[k - 1] ? b + 1 : 0;
  }
}

bool SearchText::MatchesOnlyAscii() const {
  bool ascii[0x80] = {};
  for (const char16_t u : folded_) {
    if (u >= 0x80) return false;
    ascii[u] = true;
  }
  // A unit above 0x7F that folds onto a letter of the search text could match too.
  for (size_t u = 0x80; u < 0x10000; ++u) {
    if (upper_[u] < 0x80 && ascii[upper_[u]]) return false;
  }
  return true;
}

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
  // An empty search text has returned above, so there is a first unit.
  const char16_t first = folded[0];
  size_t copied = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (upper_[text[i]] != first) {
      ++i;
      continue;
    }
    size_t start = i;
    const size_t k =
        search_.MatchFrom(&start, text.size(), [&](size_t j) { return upper_[text[j]]; });
    if (k == n) {
      out->append(text, copied, start - copied);
      out->append(to_);
      copied = i = start + n;
    } else if (k > 0) {
      // The piece ends inside what may be a match: the next piece decides.
      i = start;
      // Searching aab in xaa stops with start 1: x goes out, aa is held.
      break;
    } else {
      // MatchFrom has moved start past i, so the loop always advances.
      i = start;
    }
  }
  out->append(text, copied, i - copied);
  joined.Hold(i);
}

void StreamReplacer::Finish(std::u16string* out) {
  out->append(held_);
  held_.clear();
}

}  // namespace linesubst
