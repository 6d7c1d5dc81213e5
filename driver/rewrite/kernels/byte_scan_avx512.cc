// The byte scan with AVX-512, 64 bytes a step (its step in
// byte_scan_avx512.h).
#include "driver/rewrite/kernels/byte_scan_avx512.h"

#include <immintrin.h>

#include "driver/rewrite/kernels/byte_scan.h"

namespace linesubst {
namespace {

template <int kFirst, int kLast>
LINESUBST_TARGET_AVX512 void MarkSteps(const char* d, size_t n, size_t from, size_t to,
                                       const ScanKeys& keys, uint64_t* word) {
  const auto* b = reinterpret_cast<const uint8_t*>(d);
  uint64_t cr_before = from > 0 && d[from - 1] == '\r';
  for (size_t i = from; i < to; i += 64) {
    *word++ = ScanStep<kFirst, kLast>(b + i, _mm512_loadu_si512(d + i), b + n, keys, &cr_before);
  }
}

// Specs the step does not take go to the AVX2 form. The step keeps to the piece by itself, so
// only a last word cut short by the block's end takes the plain rule.
LINESUBST_TARGET_AVX512 void MarkAvx512(const char* d, size_t n, size_t lo, size_t hi,
                                        const ByteScanSpec& spec, uint64_t* masks) {
  if (!ScanStepTakes(spec)) {
    KernelForm<ByteScan, Level::kAvx2>().mark(d, n, lo, hi, spec, masks);
    return;
  }
  const int first = spec.first_terms.count, last = spec.last_terms.count;
  const size_t whole = (hi - lo) / 64;
  auto* steps = first == 0 ? MarkSteps<0, 0> : last == 0 ? MarkSteps<1, 0> : MarkSteps<1, 1>;
  steps(d, n, lo, lo + 64 * whole, LoadScanKeys(spec), masks);
  if (lo + 64 * whole < hi) {
    masks[whole] = 0;
    MarkPlainRange(d, n, lo, lo + 64 * whole, hi, spec, masks);
  }
}

// Sixteen bytes as 32-bit numbers. (The zero-masked form: the plain one
// leaves GCC 12 warning of an undefined source.)
LINESUBST_TARGET_AVX512 inline __m512i Widen(__m128i bytes) {
  return _mm512_maskz_cvtepu8_epi32(0xFFFF, bytes);
}

// Each word's bit positions, in order, by one byte compress, widened to
// offsets sixteen at a time: written whole for every word, and kept as far
// as the word has bits, so that the only branch is on a word with more than
// sixteen.
LINESUBST_TARGET_AVX512 uint32_t* FlattenAvx512(const uint64_t* masks, size_t words, uint32_t base,
                                                uint32_t* out) {
  const __m512i positions = _mm512_set_epi8(
      63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41,
      40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18,
      17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  for (size_t w = 0; w < words; ++w, base += 64) {
    const uint64_t bits = masks[w];
    const __m512i at = _mm512_maskz_compress_epi8(bits, positions);
    const __m512i offset = _mm512_set1_epi32(static_cast<int>(base));
    _mm512_storeu_si512(
        out, _mm512_add_epi32(Widen(_mm512_maskz_extracti32x4_epi32(0xF, at, 0)), offset));
    const int count = __builtin_popcountll(bits);
    if (count > 16) {
      alignas(64) uint8_t all[64];
      _mm512_store_si512(all, at);
      for (int j = 16; j < count; j += 16) {
        const __m128i chunk = _mm_load_si128(reinterpret_cast<const __m128i*>(all + j));
        _mm512_storeu_si512(out + j, _mm512_add_epi32(Widen(chunk), offset));
      }
    }
    out += count;
  }
  return out;
}

}  // namespace

template <>
const ByteScan& KernelForm<ByteScan, Level::kAvx512>() {
  static const ByteScan scan = {MarkAvx512, FlattenAvx512};
  return scan;
}

}  // namespace linesubst
