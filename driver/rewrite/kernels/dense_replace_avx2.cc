// Replacing the matches of 64 bytes with AVX2.
//
// A replacement of one byte is a blend. None and two bytes go eight bytes at
// a time, by a shuffle that the eight's marks pick from a table
// (byte_shuffles.h): one that drops the marked bytes, or one that gives each
// marked byte the two of the replacement, which sit beside the eight in the
// register shuffled. No loop runs as long as the marks say, so there is no
// branch on the text.
#include <immintrin.h>

#include "driver/rewrite/kernels/byte_shuffles.h"
#include "driver/rewrite/kernels/dense_replace.h"

namespace linesubst {
namespace {

constexpr ByteShuffles kDrop = DropMarkedShuffles();
constexpr ByteShuffles kSpread = SpreadMarkedShuffles();

// The 32 bits of `bits` as bytes, 0xFF where a bit is set.
LINESUBST_TARGET_AVX2 inline __m256i BitsToBytes(uint32_t bits) {
  const __m256i each =
      _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)),
                          _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2,
                                           2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3));
  const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
  return _mm256_cmpeq_epi8(_mm256_and_si256(each, bit), bit);
}

LINESUBST_TARGET_AVX2 inline uint32_t Equal(__m256i v, char c) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(c))));
}

// The 64 bytes at p with the marked ones dropped (kToSize 0) or replaced by
// the two bytes of `with` (kToSize 2: four of the first, then four of the
// second), eight bytes a shuffle, written at o; returns the output's end.
template <size_t kToSize>
LINESUBST_TARGET_AVX2 __attribute__((always_inline)) inline char* Shuffled(const char* p,
                                                                           uint64_t marks,
                                                                           __m128i with, char* o) {
  const ByteShuffles& table = kToSize == 0 ? kDrop : kSpread;
#pragma GCC unroll 8
  for (int group = 0; group < 8; ++group) {
    const unsigned group_marks = static_cast<unsigned>(marks >> (8 * group)) & 0xFF;
    const __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 8 * group));
    const __m128i shuffle =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(table[group_marks].data()));
    const int count = __builtin_popcount(group_marks);
    if constexpr (kToSize == 0) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(eight, shuffle));
      o += 8 - count;
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                       _mm_shuffle_epi8(_mm_unpacklo_epi64(eight, with), shuffle));
      o += 8 + count;
    }
  }
  return o;
}

LINESUBST_TARGET_AVX2 size_t ReplaceAvx2(const char* p, uint64_t marks, const char* to,
                                         size_t to_size, char* out) {
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  const uint64_t line_ends =
      (Equal(low, '\r') | Equal(low, '\n')) | uint64_t{Equal(high, '\r') | Equal(high, '\n')} << 32;
  if ((marks & line_ends) != 0) return DenseReplace::kNotTaken;
  if (to_size == 1) {
    const __m256i with = _mm256_set1_epi8(to[0]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_blendv_epi8(low, with, BitsToBytes(static_cast<uint32_t>(marks))));
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(out + 32),
        _mm256_blendv_epi8(high, with, BitsToBytes(static_cast<uint32_t>(marks >> 32))));
    return 64;
  }
  if (to_size == 0) return static_cast<size_t>(Shuffled<0>(p, marks, __m128i{}, out) - out);
  const __m128i with =
      _mm_setr_epi8(to[0], to[0], to[0], to[0], to[1], to[1], to[1], to[1], 0, 0, 0, 0, 0, 0, 0, 0);
  return static_cast<size_t>(Shuffled<2>(p, marks, with, out) - out);
}

LINESUBST_TARGET_AVX2 size_t ReplaceWordsAvx2(const char* p, const uint64_t* masks, size_t words,
                                              const char* to, size_t to_size, char** out,
                                              const char* out_limit) {
  return ReplaceWords<ReplaceAvx2>(p, masks, words, to, to_size, out, out_limit);
}

}  // namespace

template <>
const DenseReplace& KernelForm<DenseReplace, Level::kAvx2>() {
  static const DenseReplace form = {ReplaceAvx2, ReplaceWordsAvx2};
  return form;
}

}  // namespace linesubst
