#include "driver/replace.h"

#include "system/case_fold.h"

namespace linesubst {

CaseInsensitiveReplacer::CaseInsensitiveReplacer(std::u16string_view from,
                                                 std::u16string_view to,
                                                 const char16_t* upper)
    : folded_from_(from), to_(to), upper_(upper) {
  for (char16_t& u : folded_from_) u = upper_[u];
}

void CaseInsensitiveReplacer::AppendReplaced(std::u16string_view line,
                                             std::u16string* out) const {
  const size_t n = folded_from_.size();
  if (n == 0 || n > line.size()) {
    out->append(line);
    return;
  }
  const char16_t first = folded_from_[0];
  size_t copied = 0;  // units of `line` already in *out
  size_t i = 0;
  while (i + n <= line.size()) {
    if (upper_[line[i]] == first) {
      size_t k = 1;
      while (k < n && upper_[line[i + k]] == folded_from_[k]) ++k;
      if (k == n) {
        out->append(line, copied, i - copied);
        out->append(to_);
        i += n;
        copied = i;
        continue;
      }
    }
    ++i;
  }
  out->append(line, copied, std::u16string_view::npos);
}

std::u16string ReplaceAllIgnoreCase(std::u16string_view line, std::u16string_view from,
                                    std::u16string_view to, const char16_t* upper) {
  std::u16string out;
  CaseInsensitiveReplacer(from, to, upper).AppendReplaced(line, &out);
  return out;
}

std::u16string ReplaceAllIgnoreCase(std::u16string_view line, std::u16string_view from,
                                    std::u16string_view to) {
  return ReplaceAllIgnoreCase(line, from, to, sys::UpperCaseTable());
}

}  // namespace linesubst
