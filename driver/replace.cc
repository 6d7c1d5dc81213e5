#include "driver/replace.h"

#include <utility>

#include "system/case_fold.h"

namespace linesubst {

StreamReplacer::StreamReplacer(std::u16string_view from, std::u16string_view to,
                               const char16_t* upper)
    : folded_from_(from), to_(to), upper_(upper) {
  for (char16_t& u : folded_from_) u = upper_[u];
  // Lines end at CR and LF, so a search text holding one cannot be inside a
  // line; in the whole text it must not match across the line end either.
  never_matches_ = folded_from_.empty() ||
                   folded_from_.find_first_of(u"\r\n") != std::u16string::npos;
}

void StreamReplacer::Feed(std::u16string_view text, std::u16string* out) {
  if (never_matches_) {
    out->append(text);
    return;
  }
  std::u16string joined;
  if (!held_.empty()) {
    joined = std::move(held_);
    held_.clear();
    text = joined.append(text);
  }
  const size_t n = folded_from_.size();
  const char16_t first = folded_from_[0];
  size_t copied = 0;
  size_t i = 0;
  for (; i < text.size(); ++i) {
    if (upper_[text[i]] != first) continue;
    const size_t available = text.size() - i < n ? text.size() - i : n;
    size_t k = 1;
    while (k < available && upper_[text[i + k]] == folded_from_[k]) ++k;
    if (k < available) continue;
    if (available < n) break;  // the next piece decides
    out->append(text, copied, i - copied);
    out->append(to_);
    copied = i + n;
    i += n - 1;
  }
  out->append(text, copied, i - copied);
  held_.assign(text.substr(i));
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
