// The byte scan with AVX2, 64 bytes a step.
#include <immintrin.h>

#include <algorithm>

#include "driver/rewrite/kernels/byte_scan.h"

namespace linesubst {
namespace {

// The constants of one scan, each byte value in every lane.
struct Avx2Keys {
  __m256i cr, lf;
  __m256i first_mask[ByteTerms::kMax], first_value[ByteTerms::kMax];
  __m256i last_mask[ByteTerms::kMax], last_value[ByteTerms::kMax];
  size_t last_offset;
};

// Lanes of `v` in the set of `count` terms (ByteTerms).
template <int kCount>
LINESUBST_TARGET_AVX2 inline __m256i InSet(__m256i v, const __m256i* mask, const __m256i* value) {
  __m256i in = _mm256_cmpeq_epi8(_mm256_or_si256(v, mask[0]), value[0]);
  for (int j = 1; j < kCount; ++j) {
    in = _mm256_or_si256(in, _mm256_cmpeq_epi8(_mm256_or_si256(v, mask[j]), value[j]));
  }
  return in;
}

// The bytes of the 32 in `v` that equal `key`, as bits.
LINESUBST_TARGET_AVX2 inline uint64_t Equal(__m256i v, __m256i key) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, key)));
}

// The bytes of the 32 at p, loaded in `v`, where a match may begin: by kFirst
// first-byte terms and kLast last-byte terms (none: any last byte will do).
template <int kFirst, int kLast>
LINESUBST_TARGET_AVX2 inline uint64_t Starts(const char* p, __m256i v, const Avx2Keys& k) {
  if constexpr (kFirst == 0) {
    return 0;
  } else {
    __m256i start = InSet<kFirst>(v, k.first_mask, k.first_value);
    if constexpr (kLast > 0) {
      const __m256i far = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k.last_offset));
      start = _mm256_and_si256(start, InSet<kLast>(far, k.last_mask, k.last_value));
    }
    return static_cast<uint32_t>(_mm256_movemask_epi8(start));
  }
}

// 64 bytes a step. The line ends pair up as bits: an LF is lone unless a CR
// is the bit before it, a CR unless an LF is the bit after it; the bytes
// just outside the 64 are read by themselves.
template <int kFirst, int kLast>
LINESUBST_TARGET_AVX2 void MarkSteps(const char* d, size_t from, size_t to, const Avx2Keys& k,
                                     uint64_t* word) {
  uint64_t cr_before = from > 0 && d[from - 1] == '\r';
  for (size_t i = from; i < to; i += 64) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i + 32));
    const uint64_t cr = Equal(low, k.cr) | Equal(high, k.cr) << 32;
    const uint64_t lf = Equal(low, k.lf) | Equal(high, k.lf) << 32;
    const uint64_t lf_after = static_cast<uint64_t>(d[i + 64] == '\n') << 63;
    const uint64_t lone = (lf & ~(cr << 1 | cr_before)) | (cr & ~(lf >> 1 | lf_after));
    cr_before = cr >> 63;
    *word++ = lone | Starts<kFirst, kLast>(d + i, low, k) |
              Starts<kFirst, kLast>(d + i + 32, high, k) << 32;
  }
}

// The loop for the numbers of terms to compare with, three rounded up to four.
using StepsFunction = void (*)(const char*, size_t, size_t, const Avx2Keys&, uint64_t*);
template <int kFirst>
StepsFunction StepsFor(int last) {
  switch (last) {
    case 0:
      return MarkSteps<kFirst, 0>;
    case 1:
      return MarkSteps<kFirst, 1>;
    case 2:
      return MarkSteps<kFirst, 2>;
    default:
      return MarkSteps<kFirst, 4>;
  }
}
StepsFunction StepsFor(int first, int last) {
  switch (first) {
    case 0:
      return MarkSteps<0, 0>;
    case 1:
      return StepsFor<1>(last);
    case 2:
      return StepsFor<2>(last);
    default:
      return StepsFor<4>(last);
  }
}

// Fills each term of `terms` into lanes, a third term repeated as the fourth.
LINESUBST_TARGET_AVX2 void LoadTerms(const ByteTerms& terms, __m256i* mask, __m256i* value) {
  for (int j = 0; j < ByteTerms::kMax; ++j) {
    const int t = terms.count == 0 ? 0 : std::min(j, terms.count - 1);
    mask[j] = _mm256_set1_epi8(static_cast<char>(terms.mask[t]));
    value[j] = _mm256_set1_epi8(static_cast<char>(terms.value[t]));
  }
}

// The steps keep to VectorRange; the plain rule marks the rest.
LINESUBST_TARGET_AVX2 void MarkAvx2(const char* d, size_t n, size_t lo, size_t hi,
                                    const ByteScanSpec& spec, uint64_t* masks) {
  std::fill(masks, masks + (hi - lo + 63) / 64, 0);
  if (!spec.vectorizable) {
    MarkPlainRange(d, n, lo, lo, hi, spec, masks);
    return;
  }
  size_t vector_lo, vector_hi;
  VectorRange(n, lo, hi, spec, &vector_lo, &vector_hi);
  Avx2Keys k;
  k.cr = _mm256_set1_epi8('\r');
  k.lf = _mm256_set1_epi8('\n');
  k.last_offset = spec.last_offset;
  LoadTerms(spec.first_terms, k.first_mask, k.first_value);
  LoadTerms(spec.last_terms, k.last_mask, k.last_value);
  StepsFor(spec.first_terms.count, spec.last_terms.count)(d, vector_lo, vector_hi, k,
                                                          masks + (vector_lo - lo) / 64);
  MarkPlainRange(d, n, lo, lo, vector_lo, spec, masks);
  MarkPlainRange(d, n, lo, vector_hi, hi, spec, masks);
}

// The same flattening as the plain form, with the processor's own bit
// counting.
LINESUBST_TARGET_AVX2 uint32_t* FlattenAvx2(const uint64_t* masks, size_t words, uint32_t base,
                                            uint32_t* out) {
  return FlattenMasks(masks, words, base, out);
}

}  // namespace

template <>
const ByteScan& KernelForm<ByteScan, Level::kAvx2>() {
  static const ByteScan scan = {MarkAvx2, FlattenAvx2};
  return scan;
}

}  // namespace linesubst
