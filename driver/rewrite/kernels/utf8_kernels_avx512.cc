// The UTF-8 kernels with AVX-512, 64 bytes a step.
//
// A step classifies its 64 bytes by masks: the bytes above 0x7F, the lead
// bytes the kernel takes, and the continuation bytes. Where they fit (every
// lead followed by a continuation byte, every continuation byte by a lead)
// the step converts them all; the first byte where they do not ends the run.
#include <immintrin.h>

#include "driver/rewrite/kernels/utf8_kernels.h"

namespace linesubst {
namespace {

// A step's bytes p[0, count), count up to 64, and what they are.
struct Step {
  size_t count;
  __mmask64 in;  // the bits of p[0, count)
  __m512i bytes;
  __mmask64 high;
};

LINESUBST_TARGET_AVX512 inline Step Load(const char* p, size_t left) {
  Step step;
  step.count = left >= 64 ? 64 : left;
  step.in = left >= 64 ? ~__mmask64{0} : (__mmask64{1} << left) - 1;
  // Masked-off bytes are neither read nor above 0x7F.
  step.bytes = _mm512_maskz_loadu_epi8(step.in, p);
  step.high = _mm512_movepi8_mask(step.bytes);
  return step;
}

// A full step of 64 bytes loaded already.
LINESUBST_TARGET_AVX512 inline Step Whole(__m512i bytes) {
  return {64, ~__mmask64{0}, bytes, _mm512_movepi8_mask(bytes)};
}

// How many bytes from the step's start pair up: ASCII, and leads each
// followed by a continuation byte.
LINESUBST_TARGET_AVX512 inline size_t PairedUntil(const Step& step, __mmask64 lead,
                                                  __mmask64 cont) {
  const __mmask64 bad =
      (step.high & ~(lead | cont)) | (cont & ~(lead << 1)) | (lead & ~(cont >> 1));
  return bad == 0 ? step.count : static_cast<size_t>(__builtin_ctzll(bad));
}

// Whether a run that stopped `end` bytes into a step goes on: only a lead
// at a full step's last byte may have its continuation byte in the next.
inline bool GoesOn(const Step& step, size_t end, size_t left) {
  return end == step.count || (end == 63 && left > 64);
}

template <bool kWrites>
LINESUBST_TARGET_AVX512 inline void Put(char* o, __m512i bytes, size_t offset = 0) {
  // Without kWrites, o is null, and not even an offset may be added to it.
  if constexpr (kWrites) _mm512_storeu_si512(o + offset, bytes);
}

// The loop of a kernel: 128 bytes of ASCII go by at once; any other step
// goes to `paired`, which returns how many bytes it took. With kWrites, the
// bytes go out at *out as they come, and `paired` writes what it takes at
// *o, moving it. (A step of ASCII by itself is no branch: in text with an
// accented letter every few words, whether a step is all ASCII is too
// random to branch on.)
template <bool kWrites, typename Paired>
LINESUBST_TARGET_AVX512 inline size_t RunSteps(const char* p, size_t size, char** out,
                                               const Paired& paired) {
  char* o = kWrites ? *out : nullptr;
  size_t j = 0;
  while (j < size) {
    const size_t left = size - j;
    if (left >= 128) {
      // The 128 bytes loaded to tell whether they are all ASCII are the
      // next two steps, whatever they hold.
      const __m512i first = _mm512_loadu_si512(p + j);
      const __m512i second = _mm512_loadu_si512(p + j + 64);
      Put<kWrites>(o, first);
      if (_mm512_movepi8_mask(_mm512_or_si512(first, second)) == 0) {
        Put<kWrites>(o, second, 64);
        if constexpr (kWrites) o += 128;
        j += 128;
        continue;
      }
      size_t end = paired(Whole(first), &o);
      if (end == 64) {
        Put<kWrites>(o, second);
        end = 64 + paired(Whole(second), &o);
        if (end == 128) {
          j += 128;
          continue;
        }
      }
      j += end;
      // Only a lead at a step's last byte may have its continuation byte
      // in the next.
      if (end == 63 || end == 127) continue;
      break;
    }
    const Step step = Load(p + j, left);
    Put<kWrites>(o, step.bytes);
    const size_t end = paired(step, &o);
    if (end == step.count) {
      // Spelled out as a branch, which the processor predicts, so that
      // the next step's load need not wait for this one's masks.
      j += step.count;
      continue;
    }
    j += end;
    if (!GoesOn(step, end, left)) break;
  }
  if constexpr (kWrites) *out = o;
  return j;
}

// 80 to BF: below C0 as signed bytes.
LINESUBST_TARGET_AVX512 inline __mmask64 Continuations(__m512i bytes) {
  return _mm512_cmplt_epi8_mask(bytes, _mm512_set1_epi8(static_cast<char>(0xC0)));
}

struct ToSingleByteStep {
  LINESUBST_TARGET_AVX512 size_t operator()(const Step& step, char** o) const {
    if (latin == nullptr) {
      const size_t ascii =
          step.high == 0 ? step.count : static_cast<size_t>(__builtin_ctzll(step.high));
      *o += ascii;
      return ascii;
    }
    const __mmask64 lead = _mm512_cmpeq_epi8_mask(
        _mm512_and_si512(step.bytes, _mm512_set1_epi8(static_cast<char>(0xFE))),
        _mm512_set1_epi8(static_cast<char>(0xC2)));
    const __mmask64 cont = Continuations(step.bytes);
    const size_t end = PairedUntil(step, lead, cont);
    // U+0080 + k, k from the lead's last bit and the continuation's six.
    // (The zero-masked permute: the plain one leaves GCC 12 warning of an
    // undefined source.)
    const __m512i after = _mm512_maskz_permutexvar_epi8(~__mmask64{0}, next, step.bytes);
    const __m512i k =
        _mm512_or_si512(_mm512_and_si512(after, _mm512_set1_epi8(0x3F)),
                        _mm512_slli_epi16(_mm512_and_si512(step.bytes, _mm512_set1_epi8(1)), 6));
    const __m512i converted = _mm512_mask_blend_epi8(
        lead, step.bytes, _mm512_permutex2var_epi8(table_low, k, table_high));
    const __mmask64 taken = end == 64 ? ~__mmask64{0} : (__mmask64{1} << end) - 1;
    const __mmask64 keep = taken & ~cont;
    _mm512_storeu_si512(*o, _mm512_maskz_compress_epi8(keep, converted));
    *o += __builtin_popcountll(keep);
    return end;
  }

  const uint8_t* latin;
  __m512i next, table_low, table_high;
};

LINESUBST_TARGET_AVX512 size_t ToSingleByteAvx512(const char* p, size_t size, const uint8_t* latin,
                                                  char** out) {
  ToSingleByteStep step;
  step.latin = latin;
  // Each byte's index, plus one.
  step.next = _mm512_set_epi8(63, 63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48,
                              47, 46, 45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31,
                              30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                              13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  step.table_low = latin != nullptr ? _mm512_loadu_si512(latin) : _mm512_setzero_si512();
  step.table_high = latin != nullptr ? _mm512_loadu_si512(latin + 64) : _mm512_setzero_si512();
  return RunSteps<true>(p, size, out, step);
}

// ASCII, and C2 to DF each followed by a continuation byte: how many bytes
// from the step's start.
struct TwoByteStep {
  LINESUBST_TARGET_AVX512 size_t operator()(const Step& step, char**) const {
    // C2 to DF: below 0x1E once C2 is taken off, unsigned.
    const __mmask64 lead = _mm512_cmplt_epu8_mask(
        _mm512_sub_epi8(step.bytes, _mm512_set1_epi8(static_cast<char>(0xC2))),
        _mm512_set1_epi8(0x1E));
    return PairedUntil(step, lead, Continuations(step.bytes));
  }
};

LINESUBST_TARGET_AVX512 size_t TwoByteRunAvx512(const char* p, size_t size) {
  return RunSteps<false>(p, size, nullptr, TwoByteStep());
}

}  // namespace

template <>
const Utf8Kernels& KernelForm<Utf8Kernels, Level::kAvx512>() {
  static const Utf8Kernels kernels = {ToSingleByteAvx512, TwoByteRunAvx512};
  return kernels;
}

}  // namespace linesubst
