// The bulk of converting UTF-8 text, many bytes a step: the runs of ASCII
// and of two-byte characters that most texts are made of, into a
// single-byte code page, or checked for UTF-8. Whatever else
// comes stops a kernel, and its caller takes that character by itself.
//
// A kernel family (dispatch.h) with plain, AVX2 and AVX-512 forms, which
// give the same result.
#ifndef LINESUBST_DRIVER_REWRITE_KERNELS_UTF8_KERNELS_H_
#define LINESUBST_DRIVER_REWRITE_KERNELS_UTF8_KERNELS_H_

#include <cstddef>
#include <cstdint>

#include "driver/rewrite/kernels/dispatch.h"

namespace linesubst {

struct Utf8Kernels {
  // The longest start of p[0, size) made of ASCII and of characters from
  // U+0080 to U+00FF as two bytes (C2 or C3, then a continuation byte),
  // converted: ASCII as it is and U+0080 + k as latin[k], at *out, which
  // moves past them. Without `latin`, ASCII only. Returns the bytes read.
  // Up to 64 bytes land at *out past what is kept.
  size_t (*to_single_byte)(const char* p, size_t size, const uint8_t* latin, char** out);

  // The length of the longest start of p[0, size) made of ASCII and of
  // well-formed two-byte characters (C2 to DF, then a continuation byte).
  size_t (*two_byte_run)(const char* p, size_t size);
};

// The forms (dispatch.h; kernels.h bundles them).
template <>
const Utf8Kernels& KernelForm<Utf8Kernels, Level::kPlain>();
template <>
const Utf8Kernels& KernelForm<Utf8Kernels, Level::kAvx2>();
template <>
const Utf8Kernels& KernelForm<Utf8Kernels, Level::kAvx512>();

}  // namespace linesubst

#endif  // LINESUBST_DRIVER_REWRITE_KERNELS_UTF8_KERNELS_H_
