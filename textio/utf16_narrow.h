// Narrowing runs of ASCII in UTF-16 text to bytes: the bulk of the work of
// turning most UTF-16 text into UTF-8.
//
// Two forms give the same result: a plain one that runs everywhere, and one
// with AVX2 (utf16_narrow_avx2.cc, the only file here with vector
// intrinsics). ChosenUtf16Narrow() picks one once, by what the processor has.
#ifndef LINESUBST_TEXTIO_UTF16_NARROW_H_
#define LINESUBST_TEXTIO_UTF16_NARROW_H_

#include <cstddef>
#include <cstdint>

#include "system/processor.h"

namespace linesubst {

struct Utf16Narrow {
  // Writes the units of the ASCII run at the start of the `units` units at p
  // (two bytes each, high byte first when `big_endian`) to out, a byte
  // each, and returns how many they are. Reads no unit past `units`.
  size_t (*ascii_prefix)(const uint8_t* p, size_t units, bool big_endian, char* out);
};

const Utf16Narrow& PlainUtf16Narrow();
// Only for a processor that has AVX2.
const Utf16Narrow& Avx2Utf16Narrow();
const Utf16Narrow& Utf16NarrowFor(sys::VectorPath path);
// The form this processor runs best, chosen on first use.
const Utf16Narrow& ChosenUtf16Narrow();

// The plain rule from unit `i` on, for what the vector form leaves.
size_t PlainAsciiPrefix(const uint8_t* p, size_t units, bool big_endian, char* out);

}  // namespace linesubst

#endif  // LINESUBST_TEXTIO_UTF16_NARROW_H_
