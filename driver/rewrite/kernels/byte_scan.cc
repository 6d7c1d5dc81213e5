#include "driver/rewrite/kernels/byte_scan.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <string>

namespace linesubst {
namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the word steps take byte 0 first");

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;

uint64_t WordAt(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

// The bytes of `word` that are zero, as their bit 7: exact, since no
// byte's sum reaches into the next.
inline uint64_t ZeroBytes(uint64_t word) { return ~(((word & kLow7) + kLow7) | word | kLow7); }

// A set of ByteTerms with each term's mask and value in every byte.
struct WordTerms {
  explicit WordTerms(const ByteTerms& terms) : count(terms.count) {
    for (int t = 0; t < count; ++t) {
      mask[t] = terms.mask[t] * kOnes;
      value[t] = terms.value[t] * kOnes;
    }
  }

  // The bytes of `word` in the set, as their bit 7.
  uint64_t In(uint64_t word) const {
    uint64_t in = 0;
    for (int t = 0; t < count; ++t) in |= ZeroBytes((word | mask[t]) ^ value[t]);
    return in;
  }

  int count;
  uint64_t mask[ByteTerms::kMax] = {}, value[ByteTerms::kMax] = {};
};

// The 64 bytes at d + i, a word at a time, as the vector forms take them:
// an LF is lone unless a CR is the byte before it, a CR unless an LF is the
// byte after it, and a start needs its first byte in the first terms and,
// with last terms, its last byte `last_offset` bytes on in them.
// *cr_before says whether the byte before is a CR, and is left saying it of
// the 64's last.
inline uint64_t MarkWords(const char* d, size_t i, const WordTerms& first, const WordTerms& last,
                          size_t last_offset, uint64_t* cr_before) {
  uint64_t marks = 0;
  uint64_t cr_first = *cr_before << 7;
  for (int w = 0; w < 8; ++w) {
    const char* p = d + i + 8 * w;
    const uint64_t word = WordAt(p);
    const uint64_t cr = ZeroBytes(word ^ '\r' * kOnes);
    const uint64_t lf = ZeroBytes(word ^ '\n' * kOnes);
    const uint64_t lf_next = static_cast<uint64_t>(p[8] == '\n') << 63;
    const uint64_t lone = (lf & ~(cr << 8 | cr_first)) | (cr & ~(lf >> 8 | lf_next));
    cr_first = cr >> 56;
    uint64_t starts = first.In(word);
    if (last.count > 0) starts &= last.In(WordAt(p + last_offset));
    // Bit 7 of byte k moved to bit 56 + k, and down.
    marks |= (((lone | starts) >> 7) * 0x0102040810204080ull) >> 56 << (8 * w);
  }
  *cr_before = cr_first >> 7;
  return marks;
}

// A word at a time where the spec has terms, the rule byte by byte at the
// piece's edges (VectorRange) and for specs without.
void MarkPlain(const char* d, size_t n, size_t lo, size_t hi, const ByteScanSpec& spec,
               uint64_t* masks) {
  std::fill(masks, masks + (hi - lo + 63) / 64, 0);
  if (!spec.vectorizable) {
    MarkPlainRange(d, n, lo, lo, hi, spec, masks);
    return;
  }
  size_t from, to;
  VectorRange(n, lo, hi, spec, &from, &to);
  uint64_t cr_before = from > 0 && d[from - 1] == '\r';
  const WordTerms first(spec.first_terms), last(spec.last_terms);
  for (size_t i = from; i < to; i += 64) {
    masks[(i - lo) / 64] = MarkWords(d, i, first, last, spec.last_offset, &cr_before);
  }
  MarkPlainRange(d, n, lo, lo, from, spec, masks);
  MarkPlainRange(d, n, lo, to, hi, spec, masks);
}

uint32_t* FlattenPlain(const uint64_t* masks, size_t words, uint32_t base, uint32_t* out) {
  return FlattenMasks(masks, words, base, out);
}

}  // namespace

bool TermsFor(const std::array<bool, 256>& set, ByteTerms* terms) {
  *terms = ByteTerms();
  for (int b = 0; b < 256; ++b) {
    if (!set[static_cast<size_t>(b)]) continue;
    const int pair = b ^ 0x20;
    const bool both = set[static_cast<size_t>(pair)];
    if (both && pair < b) continue;  // taken with its pair
    if (terms->count == ByteTerms::kMax) return false;
    terms->mask[terms->count] = both ? 0x20 : 0;
    terms->value[terms->count] = static_cast<uint8_t>(both ? (b | 0x20) : b);
    ++terms->count;
  }
  return true;
}

ByteScanSpec MakeByteScanSpec(const std::u16string& folded, bool never_matches,
                              const std::array<char16_t, 256>& keys) {
  ByteScanSpec spec;
  spec.vectorizable = true;
  if (never_matches) return spec;
  // A search text with a character that no byte folds to cannot match
  // anywhere. The vector scan reads an empty set of last bytes as "any
  // byte", so such a text must leave no byte marked as a start.
  std::bitset<65536> present;
  for (const char16_t key : keys) present.set(key);
  for (const char16_t u : folded) {
    if (!present.test(u)) return spec;
  }
  const size_t m = folded.size();
  spec.last_offset = m < 2 ? 1 : m - 1;
  for (size_t b = 0; b < 256; ++b) {
    spec.first[b] = keys[b] == folded[0];
    spec.last[b] = m < 2 || keys[b] == folded[m - 1];
  }
  const bool first_ok = TermsFor(spec.first, &spec.first_terms);
  const bool last_ok = m < 2 || TermsFor(spec.last, &spec.last_terms);
  spec.vectorizable = first_ok && last_ok;
  if (spec.first_terms.count == 0 && first_ok) {
    // No byte can begin the search text: only line ends need work.
    spec.last = {};
    spec.last_terms = ByteTerms();
  }
  return spec;
}

void MarkPlainRange(const char* d, size_t n, size_t lo, size_t from, size_t to,
                    const ByteScanSpec& spec, uint64_t* masks) {
  for (size_t k = from; k < to; ++k) {
    if (NeedsWork(d, n, k, spec)) masks[(k - lo) / 64] |= uint64_t{1} << ((k - lo) % 64);
  }
}

template <>
const ByteScan& KernelForm<ByteScan, Level::kPlain>() {
  static const ByteScan scan = {MarkPlain, FlattenPlain};
  return scan;
}

}  // namespace linesubst
