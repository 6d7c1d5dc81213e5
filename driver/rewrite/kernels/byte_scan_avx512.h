// One 64-byte step of the byte scan with AVX-512, for the forms that make
// the scan's marks with it: the scan itself (byte_scan_avx512.cc) and the
// double-byte classifier, which makes them in its own pass
// (double_byte_classes_avx512.cc). Only for functions compiled with
// LINESUBST_TARGET_AVX512.
#ifndef LINESUBST_DRIVER_REWRITE_KERNELS_BYTE_SCAN_AVX512_H_
#define LINESUBST_DRIVER_REWRITE_KERNELS_BYTE_SCAN_AVX512_H_

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "driver/rewrite/kernels/byte_scan.h"

namespace linesubst {

// The scan's constants, each byte value in every lane: the first term of
// the first and of the last bytes (ByteTerms), where there is one.
struct ScanKeys {
  __m512i first_mask, first_value, last_mask, last_value;
  size_t last_offset;
};

LINESUBST_TARGET_AVX512 inline ScanKeys LoadScanKeys(const ByteScanSpec& spec) {
  return {_mm512_set1_epi8(static_cast<char>(spec.first_terms.mask[0])),
          _mm512_set1_epi8(static_cast<char>(spec.first_terms.value[0])),
          _mm512_set1_epi8(static_cast<char>(spec.last_terms.mask[0])),
          _mm512_set1_epi8(static_cast<char>(spec.last_terms.value[0])), spec.last_offset};
}

// Whether ScanStep takes `spec`: one term or none for the first bytes and
// for the last, the usual case.
inline bool ScanStepTakes(const ByteScanSpec& spec) {
  return spec.vectorizable && spec.first_terms.count <= 1 && spec.last_terms.count <= 1;
}

// The marks of ByteScan::mark for the 64 bytes at p, loaded in `v`, in a
// piece that ends at `end`: by kFirst first-byte terms and kLast last-byte
// terms, none or one each (no last term: any last byte will do).
// *cr_before says whether the byte before p is a CR, and is left saying it
// of the 64's last. The line ends pair up as bits: an LF is lone unless a
// CR is the bit before it, a CR unless an LF is the bit after it.
template <int kFirst, int kLast>
LINESUBST_TARGET_AVX512 inline uint64_t ScanStep(const uint8_t* p, __m512i v, const uint8_t* end,
                                                 const ScanKeys& keys, uint64_t* cr_before) {
  const uint64_t cr = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\r'));
  const uint64_t lf = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\n'));
  const uint64_t lf_after = static_cast<uint64_t>(p + 64 < end && p[64] == '\n') << 63;
  const uint64_t lone = (lf & ~(cr << 1 | *cr_before)) | (cr & ~(lf >> 1 | lf_after));
  *cr_before = cr >> 63;
  if constexpr (kFirst == 0) {
    return lone;
  } else {
    uint64_t starts = _mm512_cmpeq_epi8_mask(_mm512_or_si512(v, keys.first_mask), keys.first_value);
    if constexpr (kLast > 0) {
      // A start whose last byte would lie past the piece's end may still
      // match across it.
      const uint8_t* const far = p + keys.last_offset;
      __mmask64 kept = ~__mmask64{0};
      __m512i at_far;
      if (far + 64 <= end) {
        at_far = _mm512_loadu_si512(far);
      } else {
        kept = (uint64_t{1} << (far < end ? end - far : 0)) - 1;  // fewer than 64
        at_far = _mm512_maskz_loadu_epi8(kept, far);
      }
      starts &=
          _mm512_cmpeq_epi8_mask(_mm512_or_si512(at_far, keys.last_mask), keys.last_value) | ~kept;
    }
    return lone | starts;
  }
}

}  // namespace linesubst

#endif  // LINESUBST_DRIVER_REWRITE_KERNELS_BYTE_SCAN_AVX512_H_
