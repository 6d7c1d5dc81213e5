// The byte scan with AVX2, 64 bytes a step. The only file with vector
// intrinsics; its functions are compiled for AVX2 one by one, so nothing
// else in the program needs the processor to have it.
#include "driver/byte_scan.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#include <algorithm>

namespace linesubst {
namespace {

#define LINESUBST_AVX2 __attribute__((target("avx2,popcnt,bmi")))

// The constants of one scan, each byte value in every lane.
struct Avx2Keys {
  __m256i cr, lf;
  __m256i first[4], second[4];
  __m256i any_second;  // all ones when any second byte will do
};

// The marks of one 32-byte half of a 64-byte step at p.
LINESUBST_AVX2 inline uint32_t MarkHalf(const char* p, const Avx2Keys& k) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 1));
  const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
  const __m256i lone_lf =
      _mm256_andnot_si256(_mm256_cmpeq_epi8(before, k.cr), _mm256_cmpeq_epi8(v, k.lf));
  const __m256i lone_cr =
      _mm256_andnot_si256(_mm256_cmpeq_epi8(after, k.lf), _mm256_cmpeq_epi8(v, k.cr));
  __m256i first = _mm256_cmpeq_epi8(v, k.first[0]);
  __m256i second = _mm256_or_si256(k.any_second, _mm256_cmpeq_epi8(after, k.second[0]));
  for (int j = 1; j < 4; ++j) {
    first = _mm256_or_si256(first, _mm256_cmpeq_epi8(v, k.first[j]));
    second = _mm256_or_si256(second, _mm256_cmpeq_epi8(after, k.second[j]));
  }
  const __m256i hit =
      _mm256_or_si256(_mm256_or_si256(lone_lf, lone_cr), _mm256_and_si256(first, second));
  return static_cast<uint32_t>(_mm256_movemask_epi8(hit));
}

// Each step loads one byte back and one ahead, so the vector part keeps a
// byte away from both ends of the piece; the plain rule marks the rest.
LINESUBST_AVX2 void MarkAvx2(const char* d, size_t n, size_t lo, size_t hi,
                             const ByteScanSpec& spec, uint64_t* masks) {
  std::fill(masks, masks + (hi - lo + 63) / 64, 0);
  if (!spec.vectorizable) {
    MarkPlainRange(d, n, lo, lo, hi, spec, masks);
    return;
  }
  const size_t vector_lo = std::min<size_t>(std::max<size_t>(lo, 64), hi);
  const size_t limit = std::min(hi, n - 1);
  const size_t vector_hi =
      limit > vector_lo ? vector_lo + (limit - vector_lo) / 64 * 64 : vector_lo;
  Avx2Keys k;
  k.cr = _mm256_set1_epi8('\r');
  k.lf = _mm256_set1_epi8('\n');
  k.any_second = _mm256_set1_epi8(spec.any_second ? -1 : 0);
  for (int j = 0; j < 4; ++j) {
    k.first[j] = _mm256_set1_epi8(spec.first_values[j]);
    k.second[j] = _mm256_set1_epi8(spec.second_values[j]);
  }
  uint64_t* word = masks + (vector_lo - lo) / 64;
  for (size_t i = vector_lo; i < vector_hi; i += 64) {
    *word++ = MarkHalf(d + i, k) | (static_cast<uint64_t>(MarkHalf(d + i + 32, k)) << 32);
  }
  MarkPlainRange(d, n, lo, lo, vector_lo, spec, masks);
  MarkPlainRange(d, n, lo, vector_hi, hi, spec, masks);
}

// The same flattening as the plain form, with the processor's own bit
// counting.
LINESUBST_AVX2 uint32_t* FlattenAvx2(const uint64_t* masks, size_t words, uint32_t base,
                                     uint32_t* out) {
  return FlattenMasks(masks, words, base, out);
}

}  // namespace

const ByteScan& Avx2ByteScan() {
  static const ByteScan scan = {MarkAvx2, FlattenAvx2};
  return scan;
}

}  // namespace linesubst

#else

namespace linesubst {

const ByteScan& Avx2ByteScan() { return PlainByteScan(); }

}  // namespace linesubst

#endif
