// The byte scan with AVX-512, 64 bytes a step. The only file with these
// vector intrinsics; its functions are compiled for AVX-512 one by one, so
// nothing else in the program needs the processor to have it.
#include "driver/byte_scan.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#include <algorithm>

#include "driver/byte_scan_avx512.h"

namespace linesubst {
namespace {

#define LINESUBST_AVX512 __attribute__((target("avx512f,avx512bw,popcnt,bmi")))

template <int kFirst, int kLast>
LINESUBST_AVX512 void MarkSteps(const char* d, size_t n, size_t from, size_t to,
                                const ScanKeys& keys, uint64_t* word) {
  const auto* b = reinterpret_cast<const uint8_t*>(d);
  uint64_t cr_before = from > 0 && d[from - 1] == '\r';
  for (size_t i = from; i < to; i += 64) {
    *word++ = ScanStep<kFirst, kLast>(b + i, _mm512_loadu_si512(d + i), b + n, keys, &cr_before);
  }
}

// As the AVX2 form, with one term or none for the first and the last bytes,
// the usual case; other sets go to the AVX2 form.
LINESUBST_AVX512 void MarkAvx512(const char* d, size_t n, size_t lo, size_t hi,
                                 const ByteScanSpec& spec, uint64_t* masks) {
  const int first = spec.first_terms.count, last = spec.last_terms.count;
  if (!spec.vectorizable || first > 1 || last > 1) {
    Avx2ByteScan().mark(d, n, lo, hi, spec, masks);
    return;
  }
  std::fill(masks, masks + (hi - lo + 63) / 64, 0);
  const size_t ahead = std::max<size_t>(spec.last_offset, 1);
  const size_t vector_lo = std::min<size_t>(std::max<size_t>(lo, 64), hi);
  const size_t limit = n > ahead ? std::min(hi, n - ahead) : 0;
  const size_t vector_hi =
      limit > vector_lo ? vector_lo + (limit - vector_lo) / 64 * 64 : vector_lo;
  auto* steps = first == 0 ? MarkSteps<0, 0> : last == 0 ? MarkSteps<1, 0> : MarkSteps<1, 1>;
  steps(d, n, vector_lo, vector_hi, LoadScanKeys(spec), masks + (vector_lo - lo) / 64);
  MarkPlainRange(d, n, lo, lo, vector_lo, spec, masks);
  MarkPlainRange(d, n, lo, vector_hi, hi, spec, masks);
}

}  // namespace

const ByteScan& Avx512ByteScan() {
  static const ByteScan scan = {MarkAvx512, Avx2ByteScan().flatten};
  return scan;
}

}  // namespace linesubst

#else

namespace linesubst {

const ByteScan& Avx512ByteScan() { return Avx2ByteScan(); }

}  // namespace linesubst

#endif
