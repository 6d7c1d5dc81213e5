// Narrowing UTF-16 with AVX2, 32 units a step: runs of ASCII to bytes, and
// runs below U+0800 to UTF-8.
//
// For UTF-8, each unit becomes a 16-bit lane holding its UTF-8, the first
// byte low, as in the AVX-512 form; a shuffle from a table (byte_shuffles.h)
// takes the first byte of every eight lanes and the second of the wide ones,
// which the eight's marks pick.
#include <immintrin.h>

#include <cstring>

#include "driver/rewrite/kernels/byte_shuffles.h"
#include "driver/rewrite/kernels/utf16_narrow.h"

namespace linesubst {
namespace {

constexpr ByteShuffles kUnitBytes = UnitBytesShuffles();

// Swaps the two bytes of each unit, for high byte first.
LINESUBST_TARGET_AVX2 inline __m256i Swap() {
  return _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7,
                          6, 9, 8, 11, 10, 13, 12, 15, 14);
}

// The 32 units at p narrowed to out, if they are all ASCII: 32, else 0.
LINESUBST_TARGET_AVX2 inline size_t AsciiStep(const uint8_t* p, bool big_endian, char* out) {
  __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  if (big_endian) {
    a = _mm256_shuffle_epi8(a, Swap());
    b = _mm256_shuffle_epi8(b, Swap());
  }
  if (!_mm256_testz_si256(_mm256_or_si256(a, b), _mm256_set1_epi16(static_cast<short>(0xFF80)))) {
    return 0;
  }
  // Packing works within each half; the halves then go back in order.
  const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), packed);
  return 32;
}

// The 64 units at p narrowed to out, if they are all ASCII.
LINESUBST_TARGET_AVX2 inline bool AsciiPair(const uint8_t* p, bool big_endian, char* out) {
  const __m256i all = _mm256_or_si256(
      _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32))),
      _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64)),
                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 96))));
  const short above = static_cast<short>(big_endian ? 0x80FF : 0xFF80);
  if (!_mm256_testz_si256(all, _mm256_set1_epi16(above))) return false;
  AsciiStep(p, big_endian, out);
  AsciiStep(p + 64, big_endian, out + 32);
  return true;
}

LINESUBST_TARGET_AVX2 size_t AsciiPrefixAvx2(const uint8_t* p, size_t units, bool big_endian,
                                             char* out) {
  size_t i = 0;
  while (i + 32 <= units && AsciiStep(p + 2 * i, big_endian, out + i) != 0) i += 32;
  return i + PlainAsciiPrefix(p + 2 * i, units - i, big_endian, out + i);
}

// One bit a unit of the 32 in `a` and `b`, set where a lane of `a` or `b`
// is all ones.
LINESUBST_TARGET_AVX2 inline uint32_t UnitBits(__m256i a, __m256i b) {
  return static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_permute4x64_epi64(_mm256_packs_epi16(a, b), 0xD8)));
}

// Each lane's unit as its UTF-8, lead byte low: the unit itself below
// U+0080, where `wide` is clear.
LINESUBST_TARGET_AVX2 inline __m256i Lanes(__m256i u, __m256i wide) {
  const __m256i lead = _mm256_or_si256(_mm256_srli_epi16(u, 6), _mm256_set1_epi16(0xC0));
  const __m256i cont =
      _mm256_or_si256(_mm256_and_si256(u, _mm256_set1_epi16(0x3F)), _mm256_set1_epi16(0x80));
  const __m256i both = _mm256_or_si256(lead, _mm256_slli_epi16(cont, 8));
  return _mm256_blendv_epi8(u, both, wide);
}

LINESUBST_TARGET_AVX2 inline __m256i AllSet(__m256i u, short bits) {
  return _mm256_xor_si256(
      _mm256_cmpeq_epi16(_mm256_and_si256(u, _mm256_set1_epi16(bits)), _mm256_setzero_si256()),
      _mm256_set1_epi16(-1));
}

LINESUBST_TARGET_AVX2 size_t TwoBytePrefixAvx2(const uint8_t* p, size_t units, bool big_endian,
                                               char** out) {
  const __m256i swap = Swap();
  char* o = *out;
  size_t i = 0;
  while (i < units) {
    // 64 units of ASCII go out whole, as ascii_prefix takes them; any
    // other step takes the general way, also when it holds only ASCII.
    if (units - i >= 64 && AsciiPair(p + 2 * i, big_endian, o)) {
      o += 64;
      i += 64;
      continue;
    }
    // A step cut short by the end is read from a copy, padded with units
    // of ASCII that are not taken.
    const size_t count = units - i >= 32 ? 32 : units - i;
    uint8_t copy[64];
    const uint8_t* at = p + 2 * i;
    if (count < 32) {
      std::memset(copy, 0, sizeof copy);
      std::memcpy(copy, at, 2 * count);
      at = copy;
    }
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
    if (big_endian) {
      a = _mm256_shuffle_epi8(a, swap);
      b = _mm256_shuffle_epi8(b, swap);
    }
    const uint32_t in = count == 32 ? ~uint32_t{0} : (uint32_t{1} << count) - 1;
    const uint32_t beyond =
        UnitBits(AllSet(a, static_cast<short>(0xF800)), AllSet(b, static_cast<short>(0xF800))) & in;
    const size_t take = beyond == 0 ? count : static_cast<size_t>(__builtin_ctz(beyond));
    const uint32_t taken = take == 32 ? ~uint32_t{0} : (uint32_t{1} << take) - 1;
    const __m256i wide_a = AllSet(a, static_cast<short>(0xFF80));
    const __m256i wide_b = AllSet(b, static_cast<short>(0xFF80));
    const uint32_t wide = UnitBits(wide_a, wide_b) & taken;
    const __m256i lanes[2] = {Lanes(a, wide_a), Lanes(b, wide_b)};
    for (int eight = 0; eight < 4; ++eight) {
      const __m256i lane = lanes[eight / 2];
      const __m128i sixteen =
          eight % 2 == 0 ? _mm256_castsi256_si128(lane) : _mm256_extracti128_si256(lane, 1);
      const unsigned marks = (wide >> (8 * eight)) & 0xFF;
      const __m128i shuffle =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(kUnitBytes[marks].data()));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(sixteen, shuffle));
      o += __builtin_popcount((taken >> (8 * eight)) & 0xFF) + __builtin_popcount(marks);
    }
    i += take;
    if (take < 32) break;
  }
  *out = o;
  return i;
}

}  // namespace

template <>
const Utf16Narrow& KernelForm<Utf16Narrow, Level::kAvx2>() {
  static const Utf16Narrow narrow = {AsciiPrefixAvx2, TwoBytePrefixAvx2};
  return narrow;
}

}  // namespace linesubst
