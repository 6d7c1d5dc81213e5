#include "driver/rewrite/kernels/dense_replace.h"

#include <cstring>

namespace linesubst {
namespace {

size_t PlainReplace(const char* p, uint64_t marks, const char* to, size_t to_size, char* out) {
  for (uint64_t bits = marks; bits != 0; bits &= bits - 1) {
    const char c = p[__builtin_ctzll(bits)];
    if (c == '\r' || c == '\n') return DenseReplace::kNotTaken;
  }
  char* o = out;
  for (int k = 0; k < 64; ++k) {
    if ((marks >> k) & 1) {
      std::memcpy(o, to, to_size);
      o += to_size;
    } else {
      *o++ = p[k];
    }
  }
  return static_cast<size_t>(o - out);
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
