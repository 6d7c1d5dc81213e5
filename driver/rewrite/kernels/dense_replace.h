// Replacing every match in 64 bytes at once, for a search text of one byte
// and a replacement of up to two: text where matches come every few bytes
// (every `e` becoming `EE`) would otherwise stop the rewriter at each one.
//
// Two forms give the same result: a plain one that runs everywhere, and one
// with AVX-512 (dense_replace_avx512.cc, the only file with its vector
// intrinsics). DenseReplaceFor() gives the form for a processor level; the run picks the level
// once.
#ifndef LINESUBST_DRIVER_REWRITE_KERNELS_DENSE_REPLACE_H_
#define LINESUBST_DRIVER_REWRITE_KERNELS_DENSE_REPLACE_H_

#include <cstddef>
#include <cstdint>

#include "driver/rewrite/kernels/processor.h"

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

const DenseReplace& PlainDenseReplace();
// Only for a processor with VectorPath::kAvx512.
const DenseReplace& Avx512DenseReplace();
const DenseReplace& DenseReplaceFor(sys::VectorPath path);

}  // namespace linesubst

#endif  // LINESUBST_DRIVER_REWRITE_KERNELS_DENSE_REPLACE_H_
