// Replacing every match in 64 bytes at once, for a search text of one byte
// and a replacement of up to two: text where matches come every few bytes
// (every `e` becoming `EE`) would otherwise stop the rewriter at each one.
//
// A kernel family (dispatch.h) with plain, AVX2 and AVX-512 forms, which
// give the same result.
#ifndef LINESUBST_DRIVER_REWRITE_KERNELS_DENSE_REPLACE_H_
#define LINESUBST_DRIVER_REWRITE_KERNELS_DENSE_REPLACE_H_

#include <cstddef>
#include <cstdint>

#include "driver/rewrite/kernels/dispatch.h"

namespace linesubst {

struct DenseReplace {
  // What replace returns when a marked byte is a CR or an LF, whose work is
  // the line ends'.
  static constexpr size_t kNotTaken = ~size_t{0};
  static constexpr size_t kMaxTo = 2;
  // The most bytes that land at `out`.
  static constexpr size_t kRoom = 128;

  // Writes the 64 bytes at p to `out`, each byte whose bit is set in
  // `marks` (bit k for byte k) replaced by to[0, to_size), to_size at most
  // kMaxTo, and returns how many bytes that is; or kNotTaken.
  size_t (*replace)(const char* p, uint64_t marks, const char* to, size_t to_size, char* out);

  // Replaces the `words` runs of 64 bytes from p, one after the other, as
  // replace does, masks[w] the marks of the w-th, and moves *out past what
  // it writes; stops before one with fewer than two marks, one that replace
  // does not take, or where fewer than kRoom bytes are left before
  // `out_limit`. Returns how many it replaced.
  size_t (*replace_words)(const char* p, const uint64_t* masks, size_t words, const char* to,
                          size_t to_size, char** out, const char* out_limit);
};

// DenseReplace::replace_words for the form whose replace is kReplace, written
// once for every form; each form's file instantiates it within a function
// compiled for its level.
template <size_t (*kReplace)(const char*, uint64_t, const char*, size_t, char*)>
__attribute__((always_inline)) inline size_t ReplaceWords(const char* p, const uint64_t* masks,
                                                          size_t words, const char* to,
                                                          size_t to_size, char** out,
                                                          const char* out_limit) {
  char* o = *out;
  size_t w = 0;
  for (; w < words; ++w) {
    const uint64_t marks = masks[w];
    if ((marks & (marks - 1)) == 0 || out_limit - o < static_cast<ptrdiff_t>(DenseReplace::kRoom)) {
      break;
    }
    const size_t written = kReplace(p + 64 * w, marks, to, to_size, o);
    if (written == DenseReplace::kNotTaken) break;
    o += written;
  }
  *out = o;
  return w;
}

// The forms (dispatch.h; kernels.h bundles them).
template <>
const DenseReplace& KernelForm<DenseReplace, Level::kPlain>();
template <>
const DenseReplace& KernelForm<DenseReplace, Level::kAvx2>();
template <>
const DenseReplace& KernelForm<DenseReplace, Level::kAvx512>();

}  // namespace linesubst

#endif  // LINESUBST_DRIVER_REWRITE_KERNELS_DENSE_REPLACE_H_
