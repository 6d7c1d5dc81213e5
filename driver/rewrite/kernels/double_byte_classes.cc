#include "driver/rewrite/kernels/double_byte_classes.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace linesubst {
namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the word steps take byte 0 first");

// Bit 7 of each byte of `word` as bits 0 to 7.
uint64_t HighBits(uint64_t word) {
  return (((word & 0x8080808080808080ull) >> 7) * 0x0102040810204080ull) >> 56;
}

// The classes of the 64 bytes at p, a word at a time where it can be, and
// without a branch on the text, which would miss every few bytes: the high
// bytes and the zero bytes by the bits of eight bytes at once, the lead
// bytes by the table.
DoubleByteClasses ClassesOf(const uint8_t* p, const uint8_t* end, const DoubleByteClassSpec& spec) {
  DoubleByteClasses c{0, 0, 0, ~uint64_t{0}};
  uint64_t zero = 0;
  for (int w = 0; w < 8; ++w) {
    uint64_t word;
    std::memcpy(&word, p + 8 * w, 8);
    c.high |= HighBits(word) << (8 * w);
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    zero |= HighBits(~(((word & kLow7) + kLow7) | word | kLow7)) << (8 * w);
  }
  for (int k = 0; k < 64; ++k) c.lead |= uint64_t{spec.lead[p[k]]} << k;
  c.no_trail = zero >> 1 | static_cast<uint64_t>(p + 64 == end || p[64] == 0) << 63;
  return c;
}

void AdjustPlain(const uint8_t* p, size_t words, const uint8_t* end,
                 const DoubleByteClassSpec& spec, const uint8_t* same, bool* trail_next,
                 uint64_t* masks) {
  uint64_t carry = *trail_next;
  for (size_t w = 0; w < words; ++w, p += 64) {
    masks[w] = AdjustWord(p, ClassesOf(p, end, spec), same, &carry, masks[w]);
  }
  *trail_next = carry != 0;
}

// The byte values in `set`, as up to `most` ranges written to low[] and
// high[]: how many; -1 when they take more.
int Ranges(const std::array<bool, 256>& set, int most, uint8_t* low, uint8_t* high) {
  const auto in = [&](int v) { return set[static_cast<size_t>(v)]; };
  int ranges = 0;
  for (int v = 0; v < 256;) {
    if (!in(v)) {
      ++v;
      continue;
    }
    int end = v;
    while (end + 1 < 256 && in(end + 1)) ++end;
    if (ranges == most) return -1;
    low[ranges] = static_cast<uint8_t>(v);
    high[ranges] = static_cast<uint8_t>(end);
    ++ranges;
    v = end + 1;
  }
  return ranges;
}

// The sets of trail bytes from half * 0x80 on that the rows take, into row[]
// and trail[] (see DoubleByteClassSpec). A set is 128 bits, byte t of the half in
// bit t % 64 of word t / 64; it runs at every start under a double-byte
// code page, so it stays small.
void MakeTrailSets(const std::array<bool, 256>& lead, const uint8_t* same, int half, uint8_t* row,
                   uint8_t* trail) {
  using Set = std::array<uint64_t, 2>;
  std::array<Set, 128> set_of{};            // by lead byte less 0x80
  std::vector<std::pair<Set, long>> pairs;  // each row's set, with the pairs it holds in all rows
  for (int b = 0x80; b < 256; ++b) {
    if (!lead[static_cast<size_t>(b)]) continue;
    Set& set = set_of[static_cast<size_t>(b - 0x80)];
    for (int t = 0; t < 128; ++t) {
      const int byte = half * 128 + t;
      if (byte != 0 && same[b << 8 | byte] != 0) set[t / 64] |= uint64_t{1} << (t % 64);
    }
    const long count = __builtin_popcountll(set[0]) + __builtin_popcountll(set[1]);
    const auto known = std::find_if(pairs.begin(), pairs.end(),
                                    [&](const auto& entry) { return entry.first == set; });
    if (known != pairs.end()) {
      known->second += count;
    } else if (count > 0) {
      pairs.emplace_back(set, count);
    }
  }
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  if (pairs.size() > 7) pairs.resize(7);
  for (size_t t = 0; t < 128; ++t) {
    trail[t] = 0x80;
    for (size_t k = 0; k < pairs.size(); ++k) {
      if ((pairs[k].first[t / 64] >> (t % 64)) & 1) trail[t] |= static_cast<uint8_t>(1 << k);
    }
  }
  for (int b = 0x80; b < 256; ++b) {
    if (!lead[static_cast<size_t>(b)]) continue;
    const Set& set = set_of[static_cast<size_t>(b - 0x80)];
    for (size_t k = 0; k < pairs.size(); ++k) {
      const Set& kept = pairs[k].first;
      if ((kept[0] & ~set[0]) == 0 && (kept[1] & ~set[1]) == 0) {
        row[b - 0x80] |= static_cast<uint8_t>(1 << k);
      }
    }
  }
}

}  // namespace

DoubleByteClassSpec MakeDoubleByteClassSpec(const std::array<bool, 256>& lead,
                                            const uint8_t* same) {
  DoubleByteClassSpec spec;
  spec.lead = lead;
  MakeTrailSets(lead, same, 0, spec.row_low, spec.trail_low);
  MakeTrailSets(lead, same, 1, spec.row_high, spec.trail_high);
  for (int b = 0x80; b < 256; ++b) {
    if (!lead[static_cast<size_t>(b)] && same[b] != 0) {
      spec.row_low[b - 0x80] = spec.row_high[b - 0x80] = 0x80;
    }
  }
  // Lead bytes as ranges.
  spec.lead_ranges = Ranges(lead, 2, spec.lead_low, spec.lead_high);
  spec.vectorizable = spec.lead_ranges >= 0;
  if (!spec.vectorizable) spec.lead_ranges = 0;
  return spec;
}

template <>
const DoubleByteClassifier& KernelForm<DoubleByteClassifier, Level::kPlain>() {
  static const DoubleByteClassifier classifier = {AdjustPlain, nullptr};
  return classifier;
}

}  // namespace linesubst
