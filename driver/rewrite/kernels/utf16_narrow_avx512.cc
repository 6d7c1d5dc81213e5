// Turning runs of UTF-16 below U+0800 into UTF-8 with AVX-512, 32 units a
// step.
//
// Each unit becomes a 16-bit lane holding its UTF-8, the first byte low:
// the unit itself below U+0080, else a lead byte and a continuation byte.
// Compressing away the second byte of the ASCII lanes leaves the UTF-8.
#include <immintrin.h>

#include "driver/rewrite/kernels/utf16_narrow.h"

namespace linesubst {
namespace {

LINESUBST_TARGET_AVX512 size_t TwoBytePrefixAvx512(const uint8_t* p, size_t units, bool big_endian,
                                                   char** out) {
  char* o = *out;
  size_t i = 0;
  // Each unit's bits that are set only above U+007F, in either order.
  const __m512i above_ascii = _mm512_set1_epi16(static_cast<int16_t>(big_endian ? 0x80FF : 0xFF80));
  while (i < units) {
    // 64 units of ASCII go out whole. Any other step takes the general
    // way, also when it holds only ASCII: in text with an accented letter
    // every few words, whether a step is all ASCII is too random to branch
    // on.
    if (units - i >= 64) {
      __m512i first = _mm512_loadu_si512(p + 2 * i);
      __m512i second = _mm512_loadu_si512(p + 2 * i + 64);
      if (_mm512_test_epi16_mask(_mm512_or_si512(first, second), above_ascii) == 0) {
        if (big_endian) {
          first = _mm512_srli_epi16(first, 8);
          second = _mm512_srli_epi16(second, 8);
        }
        // (The zero-masked narrowing: the plain one leaves GCC 12 warning
        // of an undefined source.)
        constexpr __mmask32 kAll = ~__mmask32{0};
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm512_maskz_cvtepi16_epi8(kAll, first));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32),
                            _mm512_maskz_cvtepi16_epi8(kAll, second));
        o += 64;
        i += 64;
        continue;
      }
    }
    const size_t count = units - i >= 32 ? 32 : units - i;
    const __mmask32 in = count == 32 ? ~__mmask32{0} : (__mmask32{1} << count) - 1;
    __m512i u = _mm512_maskz_loadu_epi16(in, p + 2 * i);
    if (big_endian) u = _mm512_or_si512(_mm512_slli_epi16(u, 8), _mm512_srli_epi16(u, 8));
    const __mmask32 beyond = _mm512_cmpge_epu16_mask(u, _mm512_set1_epi16(0x800)) & in;
    const size_t take = beyond == 0 ? count : static_cast<size_t>(__builtin_ctz(beyond));
    const __mmask32 taken = take == 32 ? ~__mmask32{0} : (__mmask32{1} << take) - 1;
    const __mmask32 wide = _mm512_cmpge_epu16_mask(u, _mm512_set1_epi16(0x80)) & taken;
    const __m512i lead = _mm512_mask_blend_epi16(
        wide, u, _mm512_or_si512(_mm512_srli_epi16(u, 6), _mm512_set1_epi16(0xC0)));
    const __m512i cont =
        _mm512_or_si512(_mm512_and_si512(u, _mm512_set1_epi16(0x3F)), _mm512_set1_epi16(0x80));
    const __m512i lanes = _mm512_or_si512(lead, _mm512_slli_epi16(cont, 8));
    // The first byte of every lane taken, the second of the wide ones.
    const __m512i kept = _mm512_mask_mov_epi16(
        _mm512_maskz_mov_epi16(taken, _mm512_set1_epi16(0x00FF)), wide, _mm512_set1_epi16(-1));
    const __mmask64 keep = _mm512_movepi8_mask(kept);
    _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep, lanes));
    o += take + static_cast<size_t>(__builtin_popcount(wide));
    i += take;
    if (take < count) break;
  }
  *out = o;
  return i;
}

}  // namespace

template <>
const Utf16Narrow& KernelForm<Utf16Narrow, Level::kAvx512>() {
  static const Utf16Narrow narrow = {KernelForm<Utf16Narrow, Level::kAvx2>().ascii_prefix,
                                     TwoBytePrefixAvx512};
  return narrow;
}

}  // namespace linesubst
