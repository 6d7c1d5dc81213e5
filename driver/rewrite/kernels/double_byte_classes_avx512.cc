// Classifying double-byte text with AVX-512, 64 bytes a step.
//
// Besides the masks of the other forms, it finds the characters that surely
// come back as they were: each lead byte looks up its sets of trail bytes,
// and each next byte the sets it is in (128-byte columns, two registers, one
// permute each); where they share one, the pair comes back, so that only the
// others are looked up one by one.
#include <immintrin.h>

#include "driver/rewrite/kernels/byte_scan_avx512.h"
#include "driver/rewrite/kernels/double_byte_classes.h"

namespace linesubst {
namespace {

// A 128-byte column of DoubleByteClassSpec, in two registers.
struct Column {
  __m512i low, high;
};

LINESUBST_TARGET_AVX512 inline Column LoadColumn(const uint8_t* column) {
  return {_mm512_loadu_si512(column), _mm512_loadu_si512(column + 64)};
}

// The column's entry for each byte of `bytes`, by its low seven bits.
LINESUBST_TARGET_AVX512 inline __m512i LookUp(const Column& column, __m512i bytes) {
  return _mm512_permutex2var_epi8(column.low, bytes, column.high);
}

// Classifying and adjusting in one loop keeps each word's masks in
// registers, and lets the vector work of one word overlap the adjustment of
// the word before, which waits on its carry. With kScan, the scan's marks
// are made in the same loop, while the bytes are in registers, instead of
// being read from masks; kFirst and kLast are as for ScanStep. The number
// of terms is fixed at compile time, since a loop over it at run time would
// cost what the single pass saves.
template <bool kScan, int kFirst = 0, int kLast = 0>
LINESUBST_TARGET_AVX512 void AdjustWords(const uint8_t* p, size_t words, const uint8_t* begin,
                                         const uint8_t* end, const DoubleByteClassSpec& spec,
                                         const ByteScanSpec* scan, const uint8_t* same,
                                         bool* trail_next, uint64_t* masks) {
  __m512i lead_low[2], lead_width[2];
  for (int r = 0; r < spec.lead_ranges; ++r) {
    lead_low[r] = _mm512_set1_epi8(static_cast<char>(spec.lead_low[r]));
    lead_width[r] = _mm512_set1_epi8(static_cast<char>(spec.lead_high[r] - spec.lead_low[r]));
  }
  const Column row_low = LoadColumn(spec.row_low), row_high = LoadColumn(spec.row_high);
  const Column trail_low = LoadColumn(spec.trail_low), trail_high = LoadColumn(spec.trail_high);
  ScanKeys keys{};
  uint64_t cr_before = 0;
  if constexpr (kScan) {
    keys = LoadScanKeys(*scan);
    cr_before = p > begin && p[-1] == '\r';
  }
  uint64_t carry = *trail_next;
  for (size_t w = 0; w < words; ++w, p += 64) {
    const __m512i v = _mm512_loadu_si512(p);
    // Each byte's next, a zero past the piece's end.
    const __m512i next = p + 65 <= end ? _mm512_loadu_si512(p + 1)
                                       : _mm512_maskz_loadu_epi8(~(__mmask64{1} << 63), p + 1);
    __mmask64 lead = 0;
    for (int r = 0; r < spec.lead_ranges; ++r) {
      lead |= _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, lead_low[r]), lead_width[r]);
    }
    const __mmask64 high = _mm512_movepi8_mask(v);
    const __mmask64 next_high = _mm512_movepi8_mask(next);
    const __m512i row_sets =
        _mm512_mask_blend_epi8(next_high, LookUp(row_low, v), LookUp(row_high, v));
    const __m512i trail_sets =
        _mm512_mask_blend_epi8(next_high, LookUp(trail_low, next), LookUp(trail_high, next));
    const DoubleByteClasses c{high, lead, _mm512_testn_epi8_mask(next, next),
                              _mm512_mask_testn_epi8_mask(high, row_sets, trail_sets)};
    uint64_t marks;
    if constexpr (kScan) {
      marks = ScanStep<kFirst, kLast>(p, v, end, keys, &cr_before);
    } else {
      marks = masks[w];
    }
    masks[w] = AdjustWord(p, c, same, &carry, marks);
  }
  *trail_next = carry != 0;
}

LINESUBST_TARGET_AVX512 void AdjustAvx512(const uint8_t* p, size_t words, const uint8_t* end,
                                          const DoubleByteClassSpec& spec, const uint8_t* same,
                                          bool* trail_next, uint64_t* masks) {
  if (!spec.vectorizable) {
    KernelForm<DoubleByteClassifier, Level::kPlain>().adjust(p, words, end, spec, same, trail_next,
                                                             masks);
    return;
  }
  AdjustWords<false>(p, words, nullptr, end, spec, nullptr, same, trail_next, masks);
}

LINESUBST_TARGET_AVX512 bool ScanAndAdjustAvx512(const uint8_t* p, size_t words,
                                                 const uint8_t* begin, const uint8_t* end,
                                                 const DoubleByteClassSpec& spec,
                                                 const ByteScanSpec& scan, const uint8_t* same,
                                                 bool* trail_next, uint64_t* masks) {
  if (!spec.vectorizable || !ScanStepTakes(scan)) return false;
  const int first = scan.first_terms.count, last = scan.last_terms.count;
  auto* words_of = first == 0  ? AdjustWords<true, 0, 0>
                   : last == 0 ? AdjustWords<true, 1, 0>
                               : AdjustWords<true, 1, 1>;
  words_of(p, words, begin, end, spec, &scan, same, trail_next, masks);
  return true;
}

}  // namespace

template <>
const DoubleByteClassifier& KernelForm<DoubleByteClassifier, Level::kAvx512>() {
  static const DoubleByteClassifier classifier = {AdjustAvx512, ScanAndAdjustAvx512};
  return classifier;
}

}  // namespace linesubst
