// Narrowing runs of ASCII in UTF-16 text to bytes, and runs of characters
// below U+0800 to UTF-8: the bulk of the work of turning most UTF-16 text
// into UTF-8.
//
// A kernel family (dispatch.h) with plain, AVX2 and AVX-512 forms, which
// give the same result.
#ifndef LINESUBST_DRIVER_REWRITE_KERNELS_UTF16_NARROW_H_
#define LINESUBST_DRIVER_REWRITE_KERNELS_UTF16_NARROW_H_

#include <cstddef>
#include <cstdint>

#include "driver/rewrite/kernels/dispatch.h"

namespace linesubst {

struct Utf16Narrow {
  // Writes the units of the ASCII run at the start of the `units` units at p
  // (two bytes each, high byte first when `big_endian`) to out, a byte
  // each, and returns how many they are. Reads no unit past `units`.
  size_t (*ascii_prefix)(const uint8_t* p, size_t units, bool big_endian, char* out);

  // Writes the UTF-8 of the run of units below U+0800 at the start of the
  // `units` units at p to *out, which moves past it, and returns how many
  // units they are. Up to 64 bytes land at *out past what is kept.
  size_t (*two_byte_prefix)(const uint8_t* p, size_t units, bool big_endian, char** out);
};

// The forms (dispatch.h; kernels.h bundles them).
template <>
const Utf16Narrow& KernelForm<Utf16Narrow, Level::kPlain>();
template <>
const Utf16Narrow& KernelForm<Utf16Narrow, Level::kAvx2>();
template <>
const Utf16Narrow& KernelForm<Utf16Narrow, Level::kAvx512>();

// The plain rule, for what the vector forms leave.
size_t PlainAsciiPrefix(const uint8_t* p, size_t units, bool big_endian, char* out);

// two_byte_prefix by way of `ascii_prefix` for the ASCII runs, and one unit
// at a time between them.
size_t TwoBytePrefixWith(size_t (*ascii_prefix)(const uint8_t*, size_t, bool, char*),
                         const uint8_t* p, size_t units, bool big_endian, char** out);

}  // namespace linesubst

#endif  // LINESUBST_DRIVER_REWRITE_KERNELS_UTF16_NARROW_H_
