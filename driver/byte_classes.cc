/*
 * Turns a code page's tables into the compact form the classifiers read, and picks a classifier
 * for the processor. MakeByteClassSpec() packs lead and trail bytes into ranges through Ranges().
 * When the lead bytes do not fit, the spec is marked so that the plain form does the work, which
 * needs only the lead table.
 */
#include "driver/byte_classes.h"

#include <algorithm>

namespace linesubst {
namespace {

// Leaves every bit of unsure set, as it does not consult the spec's tables of what comes back
// unchanged.
void ClassifyPlain(const uint8_t* p, size_t words, const ByteClassSpec& spec,
                   ByteClasses* classes) {
  for (size_t w = 0; w < words; ++w, p += 64, ++classes) {
    *classes = ByteClasses{0, 0, 0, ~uint64_t{0}};
    for (int k = 0; k < 64; ++k) {
      const uint64_t bit = uint64_t{1} << k;
      if (p[k] >= 0x80) classes->high |= bit;
      if (spec.lead[p[k]]) classes->lead |= bit;
      if (p[k] == 0) classes->zero |= bit;
    }
  }
}

// The byte values v for which in(v) holds, as up to `most` ranges written
// to low[] and high[]: how many; -1 when they take more.
template <typename In>
int Ranges(const In& in, int most, uint8_t* low, uint8_t* high) {
  int ranges = 0;
  for (int v = 0; v < 256;) {
    if (!in(v)) {
      ++v;
      continue;
    }
    int end = v;
    while (end + 1 < 256 && in(end + 1)) ++end;
    // Tested before storing, so the arrays are not overrun, but on -1 they still hold the first
    // `most` ranges. For example, 0x81 to 0x9F with 0xE0 to 0xFC gives 2.
    if (ranges == most) return -1;
    low[ranges] = static_cast<uint8_t>(v);
    high[ranges] = static_cast<uint8_t>(end);
    ++ranges;
    v = end + 1;
  }
  return ranges;
}

}  // namespace

ByteClassSpec MakeByteClassSpec(const std::array<bool, 256>& lead, const uint8_t* same) {
  ByteClassSpec spec;
  spec.lead = lead;
  for (int b = 0x80; b < 256; ++b) {
    const size_t k = static_cast<size_t>(b - 0x80);
    constexpr int kRanges = ByteClassSpec::kTrailRanges;
    uint8_t low[kRanges], high[kRanges];
    std::fill(low, low + kRanges, 1);  // all empty
    std::fill(high, high + kRanges, 0);
    if (lead[static_cast<size_t>(b)]) {
      // The trail bytes that come back with this lead byte.
      const int ranges = Ranges([&](int t) { return same[b << 8 | t] != 0; }, kRanges, low, high);
      // A row with too many ranges goes back to empty ones, low 1 above high 0, which no trail
      // byte fits, so its characters count as unsure. The -1 leaves the maximum below unchanged.
      if (ranges < 0) {
        std::fill(low, low + kRanges, 1);
        std::fill(high, high + kRanges, 0);
      }
      spec.trail_ranges = std::max(spec.trail_ranges, ranges);
    } else {
      spec.single_same[k] = same[b] ? 0xFF : 0;
    }
    for (int r = 0; r < kRanges; ++r) {
      spec.pair_low[r][k] = low[r];
      spec.pair_high[r][k] = high[r];
    }
  }
  // Lead bytes as ranges.
  spec.lead_ranges =
      Ranges([&](int b) { return lead[static_cast<size_t>(b)]; }, 2, spec.lead_low, spec.lead_high);
  spec.vectorizable = spec.lead_ranges >= 0;
  if (!spec.vectorizable) spec.lead_ranges = 0;
  return spec;
}

const ByteClassifier& PlainByteClassifier() {
  static const ByteClassifier classifier = {ClassifyPlain};
  return classifier;
}

const ByteClassifier& ByteClassifierFor(sys::VectorPath path) {
  // The paths are compared by their order, so the highest must be tested first.
  if (path >= sys::VectorPath::kAvx512) return Avx512ByteClassifier();
  return path >= sys::VectorPath::kAvx2 ? Avx2ByteClassifier() : PlainByteClassifier();
}

const ByteClassifier& ChosenByteClassifier() {
  static const ByteClassifier& chosen = ByteClassifierFor(sys::BestVectorPath());
  return chosen;
}

}  // namespace linesubst
