// Narrowing ASCII runs of UTF-16 with AVX2, 32 units a step.
#include <immintrin.h>

#include "driver/rewrite/kernels/utf16_narrow.h"

namespace linesubst {
namespace {

LINESUBST_TARGET_AVX2 size_t AsciiPrefixAvx2(const uint8_t* p, size_t units, bool big_endian,
                                             char* out) {
  const __m256i non_ascii = _mm256_set1_epi16(static_cast<short>(0xFF80));
  // Swaps the two bytes of each unit, for high byte first.
  const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0,
                                        3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
  size_t i = 0;
  for (; i + 32 <= units; i += 32) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2 * i));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2 * i + 32));
    if (big_endian) {
      a = _mm256_shuffle_epi8(a, swap);
      b = _mm256_shuffle_epi8(b, swap);
    }
    if (!_mm256_testz_si256(_mm256_or_si256(a, b), non_ascii)) break;
    // Packing works within each half; the halves then go back in order.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), packed);
  }
  return i + PlainAsciiPrefix(p + 2 * i, units - i, big_endian, out + i);
}

size_t TwoBytePrefixAvx2(const uint8_t* p, size_t units, bool big_endian, char** out) {
  return TwoBytePrefixWith(AsciiPrefixAvx2, p, units, big_endian, out);
}

}  // namespace

template <>
const Utf16Narrow& KernelForm<Utf16Narrow, Level::kAvx2>() {
  static const Utf16Narrow narrow = {AsciiPrefixAvx2, TwoBytePrefixAvx2};
  return narrow;
}

}  // namespace linesubst
