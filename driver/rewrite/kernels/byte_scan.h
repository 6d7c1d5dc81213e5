// The scan of the byte rewriter: which bytes of a piece need work. CR LF,
// the common line end, needs none, and a place where a match may begin is
// found by its first and its last byte, so the rewriter stops seldom, also
// for a long search text that repeats itself.
//
// A kernel family (dispatch.h) with plain, AVX2 and AVX-512 forms, which
// give the same marks.
#ifndef LINESUBST_DRIVER_REWRITE_KERNELS_BYTE_SCAN_H_
#define LINESUBST_DRIVER_REWRITE_KERNELS_BYTE_SCAN_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/rewrite/kernels/dispatch.h"

namespace linesubst {

// A set of byte values as the vector scan compares with it: b is in it when
// (b | mask) == value for one of its terms. A letter's two cases differ in
// bit 0x20 in every code page, so they take one term.
struct ByteTerms {
  static constexpr int kMax = 4;
  int count = 0;
  uint8_t mask[kMax] = {};
  uint8_t value[kMax] = {};
};

// What needs work in a piece: a CR without its LF, an LF without its CR, a
// place where a match may begin (its first byte, and its last byte
// last_offset bytes on).
struct ByteScanSpec {
  std::array<bool, 256> first{};
  std::array<bool, 256> last{};  // all true when the search text is one unit
  size_t last_offset = 1;
  // The same two sets for the vector scan, which takes only sets of up to
  // ByteTerms::kMax terms. No last terms stand for any byte.
  bool vectorizable = false;
  ByteTerms first_terms;
  ByteTerms last_terms;
};

// The terms for `set`, a letter's two cases in one term; false when it needs
// more than ByteTerms::kMax.
bool TermsFor(const std::array<bool, 256>& set, ByteTerms* terms);

// What needs work for a search text whose folded units are `folded`, in a code page
// whose bytes fold to `keys` (SearchText::ByteKeys). With `never_matches`, or
// when some unit of the search text is no byte's folded character, nothing
// can match, and only line ends (and high bytes) need work.
ByteScanSpec MakeByteScanSpec(const std::u16string& folded, bool never_matches,
                              const std::array<char16_t, 256>& keys);

// Whether byte k of the piece d[0, n) needs work.
inline bool NeedsWork(const char* d, size_t n, size_t k, const ByteScanSpec& spec) {
  const uint8_t c = static_cast<uint8_t>(d[k]);
  if (c == '\n') return k == 0 || d[k - 1] != '\r';
  if (c == '\r') return k + 1 == n || d[k + 1] != '\n';
  return spec.first[c] &&
         (k + spec.last_offset >= n || spec.last[static_cast<uint8_t>(d[k + spec.last_offset])]);
}

struct ByteScan {
  // Marks the bytes of d[lo, hi) that need work, in the piece d[0, n): bit k
  // of masks[j] for byte lo + 64 j + k, every other bit clear. `lo` is a
  // multiple of 64.
  void (*mark)(const char* d, size_t n, size_t lo, size_t hi, const ByteScanSpec& spec,
               uint64_t* masks);
  // Writes the offsets of the set bits of masks[0, words), bit k of word w
  // standing for base + 64 w + k, in order, and returns the end. `out` needs
  // room for sixteen more offsets than there are bits.
  uint32_t* (*flatten)(const uint64_t* masks, size_t words, uint32_t base, uint32_t* out);
};

// The forms (dispatch.h; kernels.h bundles them).
template <>
const ByteScan& KernelForm<ByteScan, Level::kPlain>();
template <>
const ByteScan& KernelForm<ByteScan, Level::kAvx2>();
template <>
const ByteScan& KernelForm<ByteScan, Level::kAvx512>();

// The plain rule for d[from, to), setting bits as ByteScan::mark does from
// `lo`: the edges that a vector scan leaves.
void MarkPlainRange(const char* d, size_t n, size_t lo, size_t from, size_t to,
                    const ByteScanSpec& spec, uint64_t* masks);

// The steps of 64 bytes a scan can take in d[lo, hi) of the piece d[0, n),
// [*from, *to), *from a multiple of 64 past lo: a step reads the byte before
// it and up to last_offset bytes (at least one) past it, so the steps keep
// away from both ends of the piece, and the plain rule marks the rest.
inline void VectorRange(size_t n, size_t lo, size_t hi, const ByteScanSpec& spec, size_t* from,
                        size_t* to) {
  const size_t ahead = spec.last_offset > 1 ? spec.last_offset : 1;
  *from = lo > 64 ? lo : 64;
  if (*from > hi) *from = hi;
  const size_t limit = n > ahead ? (hi < n - ahead ? hi : n - ahead) : 0;
  *to = limit > *from ? *from + (limit - *from) / 64 * 64 : *from;
}

// ByteScan::flatten, written once for the plain and the AVX2 form: four
// offsets are written
// for every word whatever it holds, and only as many as it has are kept, so
// there is no branch on the text apart from the rare word with more than
// four.
inline __attribute__((always_inline)) uint32_t* FlattenMasks(const uint64_t* masks, size_t words,
                                                             uint32_t base, uint32_t* out) {
  for (size_t w = 0; w < words; ++w, base += 64) {
    uint64_t bits = masks[w];
    const int count = __builtin_popcountll(bits);
    // The top bit keeps the count of trailing zeros defined for a word
    // that has run out; such offsets are not kept.
    constexpr uint64_t kTop = uint64_t{1} << 63;
    for (int j = 0; j < 4; ++j) {
      out[j] = base + static_cast<uint32_t>(__builtin_ctzll(bits | kTop));
      bits &= bits - 1;
    }
    for (int j = 4; j < count; ++j) {
      out[j] = base + static_cast<uint32_t>(__builtin_ctzll(bits));
      bits &= bits - 1;
    }
    out += count;
  }
  return out;
}

}  // namespace linesubst

#endif  // LINESUBST_DRIVER_REWRITE_KERNELS_BYTE_SCAN_H_
