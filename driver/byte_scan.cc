/*
 * Finds the bytes of a piece that need work, as bit masks, and picks the scan for the processor.
 * MakeByteScanSpec() turns the folded search text into the byte values that can start a match and
 * those that can come second. The plain scan clears its masks, then has MarkPlainRange() set a bit
 * for each byte NeedsWork() accepts.
 */
#include "driver/byte_scan.h"

#include <algorithm>
#include <string>
#include <vector>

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

ByteScanSpec MakeByteScanSpec(const std::u16string& folded, bool never_matches,
                              const std::array<char16_t, 256>& keys) {
  ByteScanSpec spec;
  if (!never_matches) {
    std::vector<char> firsts, seconds;
    for (int b = 0; b < 256; ++b) {
      const char16_t key = keys[static_cast<size_t>(b)];
      if (key == folded[0]) {
        spec.first[static_cast<size_t>(b)] = true;
        firsts.push_back(static_cast<char>(b));
      }
      // With a search text of one unit any byte may come second, so all 256 land in seconds;
      // any_second then lifts the limit of four.
      if (folded.size() < 2 || key == folded[1]) {
        spec.second[static_cast<size_t>(b)] = true;
        seconds.push_back(static_cast<char>(b));
      }
    }
    if (!firsts.empty() && !seconds.empty()) {
      spec.any_second = folded.size() < 2;
      spec.vectorizable = firsts.size() <= 4 && (seconds.size() <= 4 || spec.any_second);
      for (size_t k = 0; k < 4; ++k) {
        // Short lists repeat their last value to fill the four places: N and n become N, n, n, n.
        spec.first_values[k] = firsts[std::min(k, firsts.size() - 1)];
        spec.second_values[k] = seconds[std::min(k, seconds.size() - 1)];
      }
      return spec;
    }
  }
  // Only line ends need work. CR followed by CR is a lone CR anyway, so
  // these values add nothing to the scan.
  spec = ByteScanSpec();
  spec.vectorizable = true;
  for (size_t k = 0; k < 4; ++k) spec.first_values[k] = spec.second_values[k] = '\r';
  return spec;
}

// Bits count from lo, not from `from`: with lo 100, byte 170 is bit 6 of word 1. Bits are only
// ever set here, so the caller must have cleared the masks.
void MarkPlainRange(const char* d, size_t n, size_t lo, size_t from, size_t to,
                    const ByteScanSpec& spec, uint64_t* masks) {
  for (size_t k = from; k < to; ++k) {
    if (NeedsWork(d, n, k, spec)) masks[(k - lo) / 64] |= uint64_t{1} << ((k - lo) % 64);
  }
}

const ByteScan& PlainByteScan() {
  static const ByteScan scan = {MarkPlain, FlattenPlain};
  return scan;
}

const ByteScan& ByteScanFor(sys::VectorPath path) {
  return path == sys::VectorPath::kAvx2 ? Avx2ByteScan() : PlainByteScan();
}

const ByteScan& ChosenByteScan() {
  static const ByteScan& chosen = ByteScanFor(sys::BestVectorPath());
  return chosen;
}

}  // namespace linesubst
