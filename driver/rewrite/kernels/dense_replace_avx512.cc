// Replacing the matches of 64 bytes with AVX-512.
//
// A replacement of one byte is a blend and none a compress. Two bytes go
// half by half: each match makes room for the second byte after it, so the
// 32 bytes of a half are spread (expand) to where they land, and the second
// bytes fill the gaps.
#include <immintrin.h>

#include "driver/rewrite/kernels/dense_replace.h"

namespace linesubst {
namespace {

LINESUBST_TARGET_AVX512 size_t ReplaceAvx512(const char* p, uint64_t marks, const char* to,
                                             size_t to_size, char* out) {
  const __m512i v = _mm512_loadu_si512(p);
  const __mmask64 line_ends = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\r')) |
                              _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\n'));
  if ((marks & line_ends) != 0) return DenseReplace::kNotTaken;
  if (to_size == 0) {
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(~marks, v));
    return 64 - static_cast<size_t>(__builtin_popcountll(marks));
  }
  const __m512i first = _mm512_mask_blend_epi8(marks, v, _mm512_set1_epi8(to[0]));
  if (to_size == 1) {
    _mm512_storeu_si512(out, first);
    return 64;
  }
  size_t written = 0;
  for (int half = 0; half < 2; ++half) {
    const uint32_t matches = static_cast<uint32_t>(marks >> (32 * half));
    // The gaps for the second bytes, one after each match, without a loop
    // whose length the processor cannot predict: give every byte two
    // places, a match both and another byte only its first, and squeeze
    // out the places not taken.
    const uint64_t second = _pdep_u64(matches, 0xAAAAAAAAAAAAAAAAull);
    const uint64_t gaps = _pext_u64(second, 0x5555555555555555ull | second);
    const int size = 32 + __builtin_popcount(matches);
    const uint64_t all = size == 64 ? ~uint64_t{0} : (uint64_t{1} << size) - 1;
    // The half's bytes first: expand takes only as many as it places.
    const __m512i bytes =
        half == 0 ? first : _mm512_maskz_shuffle_i64x2(0xFF, first, first, _MM_SHUFFLE(3, 2, 3, 2));
    const __m512i spread = _mm512_maskz_expand_epi8(all & ~gaps, bytes);
    _mm512_storeu_si512(out + written,
                        _mm512_mask_blend_epi8(gaps, spread, _mm512_set1_epi8(to[1])));
    written += static_cast<size_t>(size);
  }
  return written;
}

LINESUBST_TARGET_AVX512 size_t ReplaceWordsAvx512(const char* p, const uint64_t* masks,
                                                  size_t words, const char* to, size_t to_size,
                                                  char** out, const char* out_limit) {
  return ReplaceWords<ReplaceAvx512>(p, masks, words, to, to_size, out, out_limit);
}

}  // namespace

template <>
const DenseReplace& KernelForm<DenseReplace, Level::kAvx512>() {
  static const DenseReplace form = {ReplaceAvx512, ReplaceWordsAvx512};
  return form;
}

}  // namespace linesubst
