#include "driver/rewrite/kernels/dense_replace.h"

#include <cstring>

namespace linesubst {
namespace {

// Eight of the 64 bytes at p from `at` on, past the 64 as zeros: no byte
// after them is read.
uint64_t EightAt(const char* p, size_t at) {
  uint64_t word;
  std::memcpy(&word, p + (at <= 56 ? at : 56), 8);
  return at <= 56 ? word : word >> (8 * (at - 56));
}

size_t PlainReplace(const char* p, uint64_t marks, const char* to, size_t to_size, char* out) {
  // The text between the marks goes out eight bytes at a time, which the
  // next run or replacement overwrites where it goes too far, within the
  // room; the last run ends the 64 bytes and goes out exactly.
  char* o = out;
  size_t from = 0;
  bool line_end = false;
  for (uint64_t bits = marks; bits != 0; bits &= bits - 1) {
    const size_t k = static_cast<size_t>(__builtin_ctzll(bits));
    line_end |= p[k] == '\r' || p[k] == '\n';
    const size_t run = k - from;
    if (o + (run + 7) / 8 * 8 <= out + DenseReplace::kRoom) {
      for (size_t at = from; at < k; at += 8) {
        const uint64_t eight = EightAt(p, at);
        std::memcpy(o + (at - from), &eight, 8);
      }
    } else {
      // Near the end of the room: no byte past it.
      for (size_t at = from; at < k; ++at) o[at - from] = p[at];
    }
    o += run;
    if (to_size > 0) o[0] = to[0];
    if (to_size > 1) o[1] = to[1];
    o += to_size;
    from = k + 1;
  }
  if (line_end) return DenseReplace::kNotTaken;
  for (; from + 8 <= 64; from += 8, o += 8) std::memcpy(o, p + from, 8);
  for (; from < 64; ++from) *o++ = p[from];
  return static_cast<size_t>(o - out);
}

size_t PlainReplaceWords(const char* p, const uint64_t* masks, size_t words, const char* to,
                         size_t to_size, char** out, const char* out_limit) {
  return ReplaceWords<PlainReplace>(p, masks, words, to, to_size, out, out_limit);
}

}  // namespace

template <>
const DenseReplace& KernelForm<DenseReplace, VectorPath::kPlain>() {
  static const DenseReplace form = {PlainReplace, PlainReplaceWords};
  return form;
}

}  // namespace linesubst
