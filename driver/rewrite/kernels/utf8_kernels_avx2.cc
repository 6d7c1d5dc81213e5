// The UTF-8 kernels with AVX2, 64 bytes a step, in two registers.
//
// A step classifies its bytes by masks as the AVX-512 form does: the bytes
// above 0x7F, the lead bytes the kernel takes, and the continuation bytes;
// where they fit (every lead followed by a continuation byte, every
// continuation byte by a lead) the step takes them all, and the first byte
// where they do not ends the run. Into a single-byte code page, each lead
// becomes its character's byte, looked up sixteen entries at a time, and the
// continuation bytes are dropped, eight bytes at a time by a shuffle from a
// table (byte_shuffles.h). A step cut short by the text's end is read from
// a copy, padded with zeros, which are ASCII outside the step.
#include <immintrin.h>

#include <cstring>

#include "driver/rewrite/kernels/byte_shuffles.h"
#include "driver/rewrite/kernels/utf8_kernels.h"

namespace linesubst {
namespace {

constexpr ByteShuffles kDrop = DropMarkedShuffles();

// A step's bytes p[0, count), count up to 64, and what they are.
struct Step {
  size_t count;
  __m256i low, high;  // bytes 0 to 31 and 32 to 63, zeros past count
  uint64_t above;     // the bytes above 0x7F
};

LINESUBST_TARGET_AVX2 inline uint64_t Bits(__m256i low, __m256i high) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(low)) |
         uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(high))} << 32;
}

LINESUBST_TARGET_AVX2 inline Step Whole(__m256i low, __m256i high) {
  return {64, low, high, Bits(low, high)};
}

LINESUBST_TARGET_AVX2 inline Step Load(const char* p, size_t left) {
  if (left >= 64) {
    return Whole(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                 _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)));
  }
  char copy[64] = {};
  std::memcpy(copy, p, left);
  Step step = Whole(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(copy)),
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(copy + 32)));
  step.count = left;
  return step;
}

// 80 to BF: below C0 as signed bytes.
LINESUBST_TARGET_AVX2 inline __m256i Continuations(__m256i v) {
  return _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(0xC0)), v);
}

// How many bytes from the step's start pair up: ASCII, and leads each
// followed by a continuation byte.
inline size_t PairedUntil(const Step& step, uint64_t lead, uint64_t cont) {
  const uint64_t bad =
      (step.above & ~(lead | cont)) | (cont & ~(lead << 1)) | (lead & ~(cont >> 1));
  return bad == 0 ? step.count : static_cast<size_t>(__builtin_ctzll(bad));
}

LINESUBST_TARGET_AVX2 inline void Put(char* o, const Step& step) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), step.low);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32), step.high);
}

// The loop of a kernel, as in the AVX-512 form: 128 bytes of ASCII go by
// at once; any other step goes to `paired`, which returns how many bytes it
// took. With kWrites, the bytes go out at *out as they come, and `paired`
// writes what it takes at *o, moving it.
template <bool kWrites, typename Paired>
LINESUBST_TARGET_AVX2 inline size_t RunSteps(const char* p, size_t size, char** out,
                                             const Paired& paired) {
  char* o = kWrites ? *out : nullptr;
  size_t j = 0;
  while (j < size) {
    const size_t left = size - j;
    size_t end;
    size_t count;
    if (left >= 128) {
      const Step first = Load(p + j, 64);
      const Step second = Load(p + j + 64, 64);
      if constexpr (kWrites) Put(o, first);
      if ((first.above | second.above) == 0) {
        if constexpr (kWrites) {
          Put(o + 64, second);
          o += 128;
        }
        j += 128;
        continue;
      }
      end = paired(first, &o);
      count = 64;
      if (end == 64) {
        if constexpr (kWrites) Put(o, second);
        end = 64 + paired(second, &o);
        count = 128;
      }
    } else {
      const Step step = Load(p + j, left);
      if constexpr (kWrites) Put(o, step);
      end = paired(step, &o);
      count = step.count;
    }
    j += end;
    if (end == count) continue;
    // Only a lead at a full step's last byte may have its continuation
    // byte in the next; looked at again, it is the next step's first.
    if ((end % 64 == 63) && left > end + 1) continue;
    break;
  }
  if constexpr (kWrites) *out = o;
  return j;
}

struct ToSingleByteStep {
  // Each lead's k, from the lead's last bit and the next byte's low six:
  // its character is U+0080 + k.
  LINESUBST_TARGET_AVX2 static __m256i IndexOf(__m256i v, __m256i next) {
    return _mm256_or_si256(_mm256_and_si256(next, _mm256_set1_epi8(0x3F)),
                           _mm256_slli_epi16(_mm256_and_si256(v, _mm256_set1_epi8(1)), 6));
  }

  // latin[k] for each k, sixteen entries a shuffle. An index past a
  // shuffle's sixteen, made 0x80 or more by the saturating add, gives zero.
  LINESUBST_TARGET_AVX2 __m256i LookUp(__m256i index) const {
    __m256i found = _mm256_setzero_si256();
    for (int t = 0; t < 8; ++t) {
      const __m256i in_table = _mm256_adds_epu8(index, _mm256_set1_epi8(0x70));
      found = _mm256_or_si256(found, _mm256_shuffle_epi8(tables[t], in_table));
      index = _mm256_sub_epi8(index, _mm256_set1_epi8(16));
    }
    return found;
  }

  // The lanes whose k the column maps to 0x80 + k, as bits: one shuffle
  // finds the eight entries k % 16 + 16 h, another the bit of h.
  LINESUBST_TARGET_AVX2 uint32_t Unchanged(__m256i index) const {
    const __m256i rows =
        _mm256_shuffle_epi8(same_rows, _mm256_and_si256(index, _mm256_set1_epi8(15)));
    const __m256i bit =
        _mm256_shuffle_epi8(_mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0,
                                             1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0),
                            _mm256_and_si256(_mm256_srli_epi16(index, 4), _mm256_set1_epi8(7)));
    return static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(rows, bit), bit)));
  }

  // The 32 bytes at `converted` whose bits are set in `keep`, moved to o
  // in order, eight at a time; returns the end.
  LINESUBST_TARGET_AVX2 static char* Compress(__m256i converted, uint32_t keep, char* o) {
    const __m128i halves[2] = {_mm256_castsi256_si128(converted),
                               _mm256_extracti128_si256(converted, 1)};
#pragma GCC unroll 4
    for (int group = 0; group < 4; ++group) {
      const __m128i half = halves[group / 2];
      const __m128i eight = group % 2 == 0 ? half : _mm_unpackhi_epi64(half, half);
      const unsigned kept = (keep >> (8 * group)) & 0xFF;
      const __m128i shuffle =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(kDrop[~kept & 0xFF].data()));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(eight, shuffle));
      o += __builtin_popcount(kept);
    }
    return o;
  }

  LINESUBST_TARGET_AVX2 size_t operator()(const Step& step, char** o) const {
    if (latin == nullptr) {
      const size_t ascii =
          step.above == 0 ? step.count : static_cast<size_t>(__builtin_ctzll(step.above));
      *o += ascii;
      return ascii;
    }
    const __m256i fe = _mm256_set1_epi8(static_cast<char>(0xFE));
    const __m256i c2 = _mm256_set1_epi8(static_cast<char>(0xC2));
    const __m256i lead_low = _mm256_cmpeq_epi8(_mm256_and_si256(step.low, fe), c2);
    const __m256i lead_high = _mm256_cmpeq_epi8(_mm256_and_si256(step.high, fe), c2);
    const uint64_t lead = Bits(lead_low, lead_high);
    const uint64_t cont = Bits(Continuations(step.low), Continuations(step.high));
    const size_t end = PairedUntil(step, lead, cont);
    // Each byte's next: a byte past the step's last reads as zero, and a
    // lead there ends the step's run anyway.
    const __m256i next_low =
        _mm256_alignr_epi8(_mm256_permute2x128_si256(step.low, step.high, 0x21), step.low, 1);
    const __m256i next_high =
        _mm256_alignr_epi8(_mm256_permute2x128_si256(step.high, step.high, 0x81), step.high, 1);
    const __m256i index_low = IndexOf(step.low, next_low);
    const __m256i index_high = IndexOf(step.high, next_high);
    // Most columns map most of their characters to themselves (0x80 + k),
    // and then the look-up is an OR.
    __m256i byte_low, byte_high;
    const uint64_t unchanged = Unchanged(index_low) | uint64_t{Unchanged(index_high)} << 32;
    if ((lead & ~unchanged) == 0) {
      byte_low = _mm256_or_si256(index_low, _mm256_set1_epi8(static_cast<char>(0x80)));
      byte_high = _mm256_or_si256(index_high, _mm256_set1_epi8(static_cast<char>(0x80)));
    } else {
      byte_low = LookUp(index_low);
      byte_high = LookUp(index_high);
    }
    const __m256i converted_low = _mm256_blendv_epi8(step.low, byte_low, lead_low);
    const __m256i converted_high = _mm256_blendv_epi8(step.high, byte_high, lead_high);
    const uint64_t taken = end == 64 ? ~uint64_t{0} : (uint64_t{1} << end) - 1;
    const uint64_t keep = taken & ~cont;
    *o = Compress(converted_high, static_cast<uint32_t>(keep >> 32),
                  Compress(converted_low, static_cast<uint32_t>(keep), *o));
    return end;
  }

  const uint8_t* latin;
  __m256i tables[8];  // latin[16 t, 16 t + 16) in each half of tables[t]
  // Bit h of byte j, in each half: latin[16 h + j] is 0x80 + 16 h + j.
  __m256i same_rows;
};

LINESUBST_TARGET_AVX2 size_t ToSingleByteAvx2(const char* p, size_t size, const uint8_t* latin,
                                              char** out) {
  ToSingleByteStep step;
  step.latin = latin;
  for (int t = 0; t < 8; ++t) {
    step.tables[t] = latin == nullptr ? _mm256_setzero_si256()
                                      : _mm256_broadcastsi128_si256(_mm_loadu_si128(
                                            reinterpret_cast<const __m128i*>(latin + 16 * t)));
  }
  uint8_t rows[16] = {};
  for (int k = 0; latin != nullptr && k < 128; ++k) {
    if (latin[k] == 0x80 + k) rows[k % 16] |= static_cast<uint8_t>(1 << (k / 16));
  }
  step.same_rows =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows)));
  return RunSteps<true>(p, size, out, step);
}

// ASCII, and C2 to DF each followed by a continuation byte: how many bytes
// from the step's start.
struct TwoByteStep {
  // C2 to DF: at most 0x1D once C2 is taken off, unsigned.
  LINESUBST_TARGET_AVX2 static __m256i Leads(__m256i v) {
    const __m256i shifted = _mm256_sub_epi8(v, _mm256_set1_epi8(static_cast<char>(0xC2)));
    return _mm256_cmpeq_epi8(_mm256_min_epu8(shifted, _mm256_set1_epi8(0x1D)), shifted);
  }

  LINESUBST_TARGET_AVX2 size_t operator()(const Step& step, char**) const {
    return PairedUntil(step, Bits(Leads(step.low), Leads(step.high)),
                       Bits(Continuations(step.low), Continuations(step.high)));
  }
};

LINESUBST_TARGET_AVX2 size_t TwoByteRunAvx2(const char* p, size_t size) {
  return RunSteps<false>(p, size, nullptr, TwoByteStep());
}

}  // namespace

template <>
const Utf8Kernels& KernelForm<Utf8Kernels, Level::kAvx2>() {
  static const Utf8Kernels kernels = {ToSingleByteAvx2, TwoByteRunAvx2};
  return kernels;
}

}  // namespace linesubst
