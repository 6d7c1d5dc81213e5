// Classifying double-byte text with AVX2, 64 bytes a step.
#include <immintrin.h>

#include "driver/rewrite/kernels/double_byte_classes.h"

namespace linesubst {
namespace {

// The lanes of v from `low` to `high`, as unsigned bytes.
LINESUBST_TARGET_AVX2 inline __m256i InRange(__m256i v, uint8_t low, uint8_t high) {
  // Subtracting low wraps smaller bytes round to large values, so one unsigned test covers both
  // ends; the minimum serves for it, as AVX2 compares bytes only as signed. For 0x81 to 0x9F the
  // width is 0x1E: 0x9F becomes 0x1E and is in, 0x80 becomes 0xFF and is out.
  const __m256i shifted = _mm256_sub_epi8(v, _mm256_set1_epi8(static_cast<char>(low)));
  const __m256i width = _mm256_set1_epi8(static_cast<char>(high - low));
  return _mm256_cmpeq_epi8(_mm256_min_epu8(shifted, width), shifted);
}

LINESUBST_TARGET_AVX2 inline void ClassifyHalf(__m256i v, const DoubleByteClassSpec& spec,
                                               uint32_t* high, uint32_t* lead, uint32_t* zero) {
  *high = static_cast<uint32_t>(_mm256_movemask_epi8(v));
  *zero = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())));
  __m256i leads = _mm256_setzero_si256();
  for (int r = 0; r < spec.lead_ranges; ++r) {
    leads = _mm256_or_si256(leads, InRange(v, spec.lead_low[r], spec.lead_high[r]));
  }
  *lead = static_cast<uint32_t>(_mm256_movemask_epi8(leads));
}

LINESUBST_TARGET_AVX2 void AdjustAvx2(const uint8_t* p, size_t words, const uint8_t* end,
                                      const DoubleByteClassSpec& spec, const uint8_t* same,
                                      bool* trail_next, uint64_t* masks) {
  if (!spec.vectorizable) {
    KernelForm<DoubleByteClassifier, Level::kPlain>().adjust(p, words, end, spec, same, trail_next,
                                                             masks);
    return;
  }
  const auto join = [](const uint32_t* halves) {
    return halves[0] | static_cast<uint64_t>(halves[1]) << 32;
  };
  // Each word's carry feeds the next, so the words must go in order.
  uint64_t carry = *trail_next;
  for (size_t w = 0; w < words; ++w, p += 64) {
    uint32_t high[2], lead[2], zero[2];
    for (int h = 0; h < 2; ++h) {
      ClassifyHalf(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * h)), spec, &high[h],
                   &lead[h], &zero[h]);
    }
    // Bit k tells of byte k + 1, hence the shift: a zero at byte 5 sets bit 4. Bit 63 needs the
    // byte after the 64; the test against end comes first, so that p[64] is not read at the
    // piece's end.
    const uint64_t no_trail = join(zero) >> 1 | static_cast<uint64_t>(p + 64 == end || p[64] == 0)
                                                    << 63;
    // With unsure all ones, AdjustWord asks same about each pair and each high byte that is
    // neither lead nor trail.
    const DoubleByteClasses c{join(high), join(lead), no_trail, ~uint64_t{0}};
    masks[w] = AdjustWord(p, c, same, &carry, masks[w]);
  }
  *trail_next = carry != 0;
}

}  // namespace

template <>
const DoubleByteClassifier& KernelForm<DoubleByteClassifier, Level::kAvx2>() {
  static const DoubleByteClassifier classifier = {AdjustAvx2, nullptr};
  return classifier;
}

}  // namespace linesubst
