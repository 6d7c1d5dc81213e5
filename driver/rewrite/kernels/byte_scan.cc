#include "driver/rewrite/kernels/byte_scan.h"

#include <algorithm>
#include <bitset>
#include <string>

namespace linesubst {
namespace {

void MarkPlain(const char* d, size_t n, size_t lo, size_t hi, const ByteScanSpec& spec,
               uint64_t* masks) {
  std::fill(masks, masks + (hi - lo + 63) / 64, 0);
  MarkPlainRange(d, n, lo, lo, hi, spec, masks);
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
