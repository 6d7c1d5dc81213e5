#include "driver/rewrite/kernels/dense_replace.h"

#include <cstring>

namespace linesubst {
namespace {

size_t PlainReplace(const char* p, uint64_t marks, const char* to, size_t to_size, char* out) {
  // The 64 bytes, and 16 more that are never kept, so that the text between
  // two marks goes out sixteen bytes at once, without a loop as long as it
  // is, where it is shorter and the room allows; the next run or the
  // replacement overwrites what goes too far.
  char word[64 + 16] = {};
  std::memcpy(word, p, 64);
  char* o = out;
  char* const fast_end = out + DenseReplace::kRoom - 16;
  size_t from = 0;
  bool line_end = false;
  for (uint64_t bits = marks; bits != 0; bits &= bits - 1) {
    const size_t k = static_cast<size_t>(__builtin_ctzll(bits));
    line_end |= word[k] == '\r' || word[k] == '\n';
    const size_t run = k - from;
    if (run <= 16 && o <= fast_end) {
      std::memcpy(o, word + from, 16);
    } else {
      std::memcpy(o, word + from, run);
    }
    o += run;
    if (to_size > 0) o[0] = to[0];
    if (to_size > 1) o[1] = to[1];
    o += to_size;
    from = k + 1;
  }
  if (line_end) return DenseReplace::kNotTaken;
  const size_t rest = 64 - from;
  if (rest <= 16 && o <= fast_end) {
    std::memcpy(o, word + from, 16);
  } else {
    std::memcpy(o, word + from, rest);
  }
  return static_cast<size_t>(o + rest - out);
}

size_t PlainReplaceWords(const char* p, const uint64_t* masks, size_t words, const char* to,
                         size_t to_size, char** out, const char* out_limit) {
  return ReplaceWords<PlainReplace>(p, masks, words, to, to_size, out, out_limit);
}

}  // namespace

template <>
const DenseReplace& KernelForm<DenseReplace, Level::kPlain>() {
  static const DenseReplace form = {PlainReplace, PlainReplaceWords};
  return form;
}

}  // namespace linesubst
