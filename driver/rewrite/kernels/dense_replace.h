// Replacing every match in 64 bytes at once, for a search text of one byte
// and a replacement of up to two: text where matches come every few bytes
// (every `e` becoming `EE`) would otherwise stop the rewriter at each one.
//
// A kernel family (dispatch.h) with plain and AVX-512 forms, which give the
// same result.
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
};

// The forms (dispatch.h; kernels.h bundles them).
template <>
const DenseReplace& KernelForm<DenseReplace, VectorPath::kPlain>();
template <>
const DenseReplace& KernelForm<DenseReplace, VectorPath::kAvx512>();

}  // namespace linesubst

#endif  // LINESUBST_DRIVER_REWRITE_KERNELS_DENSE_REPLACE_H_
