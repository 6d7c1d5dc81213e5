// Classifying double-byte text with AVX-512, 64 bytes a step. The only file
// with these vector intrinsics; its functions are compiled for AVX-512 one
// by one, so nothing else in the program needs the processor to have it.
//
// Besides the masks of the other forms, it finds the characters that surely
// come back as they were: each byte looks up its entry in columns made from
// the code page's tables (128 bytes, two registers, one permute each), and
// the byte after it is compared with the trail ranges found there, so that
// only the others are looked up one by one.
#include "driver/byte_classes.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#include <utility>

namespace linesubst {
namespace {

#define LINESUBST_AVX512 \
  __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,popcnt,bmi")))

// A 128-byte column of ByteClassSpec, in two registers.
struct Column {
  __m512i low, high;
};

LINESUBST_AVX512 inline Column LoadColumn(const uint8_t* column) {
  return {_mm512_loadu_si512(column), _mm512_loadu_si512(column + 64)};
}

// The column's entry for each byte above 0x7F of `bytes`.
LINESUBST_AVX512 inline __m512i LookUp(const Column& column, __m512i bytes) {
  return _mm512_permutex2var_epi8(column.low, bytes, column.high);
}

// The columns of kRanges trail ranges, each range's by its own index, so
// that they stay in registers.
template <size_t kRanges>
struct TrailColumns {
  Column low[kRanges > 0 ? kRanges : 1], high[kRanges > 0 ? kRanges : 1];
};

template <size_t kRanges, size_t... R>
LINESUBST_AVX512 inline TrailColumns<kRanges> LoadTrailColumns(const ByteClassSpec& spec,
                                                               std::index_sequence<R...>) {
  TrailColumns<kRanges> columns;
  ((columns.low[R] = LoadColumn(spec.pair_low[R]), columns.high[R] = LoadColumn(spec.pair_high[R])),
   ...);
  return columns;
}

// The bytes whose next byte lies in one of the trail ranges of the row they
// would lead.
template <size_t kRanges, size_t... R>
LINESUBST_AVX512 inline __mmask64 InTrailRanges(const TrailColumns<kRanges>& columns,
                                                [[maybe_unused]] __m512i v,
                                                [[maybe_unused]] __m512i next,
                                                std::index_sequence<R...>) {
  return (__mmask64{0} | ... |
          (_mm512_cmpge_epu8_mask(next, LookUp(columns.low[R], v)) &
           _mm512_cmple_epu8_mask(next, LookUp(columns.high[R], v))));
}

// The words, comparing trail bytes with kRanges ranges a row: as many as
// the code page's rows take, and no more.
template <int kRanges>
LINESUBST_AVX512 void ClassifyWords(const uint8_t* p, size_t words, const ByteClassSpec& spec,
                                    ByteClasses* classes) {
  // The lead ranges and columns in registers, once for all the words.
  __m512i lead_low[2], lead_width[2];
  for (int r = 0; r < spec.lead_ranges; ++r) {
    lead_low[r] = _mm512_set1_epi8(static_cast<char>(spec.lead_low[r]));
    lead_width[r] = _mm512_set1_epi8(static_cast<char>(spec.lead_high[r] - spec.lead_low[r]));
  }
  constexpr auto kEach = std::make_index_sequence<kRanges>();
  const TrailColumns<kRanges> trail = LoadTrailColumns<kRanges>(spec, kEach);
  const Column single_same = LoadColumn(spec.single_same);
  // Each byte's next within the 64, the last one's itself.
  const __m512i next_index = _mm512_set_epi8(
      63, 63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42,
      41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19,
      18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  for (size_t w = 0; w < words; ++w, p += 64) {
    const __m512i v = _mm512_loadu_si512(p);
    const __mmask64 high = _mm512_movepi8_mask(v);
    const __mmask64 zero = _mm512_testn_epi8_mask(v, v);
    __mmask64 lead = 0;
    for (int r = 0; r < spec.lead_ranges; ++r) {
      lead |= _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, lead_low[r]), lead_width[r]);
    }
    // Each byte's next: read one byte on, as far as the words go; the last
    // word's last byte has none here. (The zero-masked permute: the plain
    // one leaves GCC 12 warning of an undefined source.)
    const bool inner = w + 1 < words;
    const __m512i next = inner ? _mm512_loadu_si512(p + 1)
                               : _mm512_maskz_permutexvar_epi8(~__mmask64{0}, next_index, v);
    __mmask64 pair_sure = InTrailRanges(trail, v, next, kEach);
    if (!inner) pair_sure &= ~(__mmask64{1} << 63);
    const __mmask64 single_sure = _mm512_movepi8_mask(LookUp(single_same, v));
    const __mmask64 sure = (lead & pair_sure) | (~lead & single_sure);
    classes[w] = ByteClasses{high, lead, zero, high & ~sure};
  }
}

LINESUBST_AVX512 void ClassifyAvx512(const uint8_t* p, size_t words, const ByteClassSpec& spec,
                                     ByteClasses* classes) {
  if (!spec.vectorizable) {
    PlainByteClassifier().classify(p, words, spec, classes);
    return;
  }
  switch (spec.trail_ranges) {
    case 0:
      return ClassifyWords<0>(p, words, spec, classes);
    case 1:
      return ClassifyWords<1>(p, words, spec, classes);
    case 2:
      return ClassifyWords<2>(p, words, spec, classes);
    case 3:
      return ClassifyWords<3>(p, words, spec, classes);
    default:
      return ClassifyWords<4>(p, words, spec, classes);
  }
}

}  // namespace

const ByteClassifier& Avx512ByteClassifier() {
  static const ByteClassifier classifier = {ClassifyAvx512};
  return classifier;
}

}  // namespace linesubst

#else

namespace linesubst {

const ByteClassifier& Avx512ByteClassifier() { return PlainByteClassifier(); }

}  // namespace linesubst

#endif
