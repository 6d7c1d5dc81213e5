/*
 * Works out once, from the code page table, which bytes and pairs survive decoding and encoding
 * unchanged, then corrects mark words against that record. Whole 64-byte words go to the
 * classifier kernel and the remainder is walked byte by byte. Both hand on through trail_next_
 * whether a pair is still open, so blocks must come in order, from lo == 0.
 */
#include "driver/rewrite/double_byte_marks.h"

#include <algorithm>
#include <array>

namespace linesubst {
DoubleByteMarks::DoubleByteMarks(const sys::CodePageTable& table,
                                 const DoubleByteClassifier& classifier)
    : classifier_(classifier), same_(0x10000, 0) {
  std::array<bool, 256> lead{};
  for (int b = 0; b < 256; ++b) {
    lead[static_cast<size_t>(b)] = table.trail[static_cast<size_t>(b)] != nullptr;
    // A lead byte alone keeps 0 in same_.
    if (lead[static_cast<size_t>(b)]) continue;
    char back[2];
    same_[static_cast<size_t>(b)] =
        sys::PutCode(table, table.single[b], back) - back == 1 && back[0] == static_cast<char>(b);
  }
  for (int b = 0x80; b < 256; ++b) {
    const uint16_t* trail = table.trail[static_cast<size_t>(b)];
    if (trail == nullptr) continue;
    // Pairs start at index 0x8000 (0x81 0x40 is 0x8140), clear of the single-byte entries. A zero
    // byte is no trail, so its entry stays 0.
    for (int t = 1; t < 256; ++t) {
      char back[2];
      same_[static_cast<size_t>(b << 8 | t)] = sys::PutCode(table, trail[t], back) - back == 2 &&
                                               back[0] == static_cast<char>(b) &&
                                               back[1] == static_cast<char>(t);
    }
  }
  spec_ = MakeDoubleByteClassSpec(lead, same_.data());
}

void DoubleByteMarks::Adjust(const char* d, size_t n, size_t lo, size_t hi, uint64_t* masks) {
  const auto* b = reinterpret_cast<const uint8_t*>(d);
  if (lo == 0) trail_next_ = false;
  // The words that lie whole in the piece, then the bytes of the last.
  const size_t whole = (std::min(hi, n) - lo) / 64;
  classifier_.adjust(b + lo, whole, b + n, spec_, same_.data(), &trail_next_, masks);
  if (lo + 64 * whole < hi) AdjustBytes(b, n, lo, lo + 64 * whole, hi, masks);
}

void DoubleByteMarks::Mark(const char* d, size_t n, size_t lo, size_t hi, const ByteScan& scan,
                           const ByteScanSpec& scan_spec, uint64_t* masks) {
  const auto* b = reinterpret_cast<const uint8_t*>(d);
  if (lo == 0) trail_next_ = false;
  const size_t whole = (hi - lo) / 64;
  // A form that returns false must leave trail_next_ as it was, because Adjust reads it next.
  if (classifier_.scan_and_adjust == nullptr ||
      !classifier_.scan_and_adjust(b + lo, whole, b, b + n, spec_, scan_spec, same_.data(),
                                   &trail_next_, masks)) {
    scan.mark(d, n, lo, hi, scan_spec, masks);
    Adjust(d, n, lo, hi, masks);
    return;
  }
  const size_t tail = lo + 64 * whole;
  if (tail < hi) {
    // MarkPlainRange only sets bits, so the last word has to start clear.
    masks[whole] = 0;
    MarkPlainRange(d, n, lo, tail, hi, scan_spec, masks);
    AdjustBytes(b, n, lo, tail, hi, masks);
  }
}

void DoubleByteMarks::AdjustBytes(const uint8_t* b, size_t n, size_t lo, size_t from, size_t to,
                                  uint64_t* masks) {
  const auto set = [&](size_t k, bool on) {
    const uint64_t bit = uint64_t{1} << ((k - lo) % 64);
    uint64_t& word = masks[(k - lo) / 64];
    word = on ? word | bit : word & ~bit;
  };
  size_t k = from;
  if (trail_next_ && k < to) set(k++, false);
  trail_next_ = false;
  while (k < to) {
    const uint8_t c = b[k];
    if (spec_.lead[c]) {
      // Tested against n, not `to`: a lead byte that ends a block still sees its trail byte.
      if (k + 1 >= n || b[k + 1] == 0) {
        set(k++, true);  // no trail byte: a character by itself, or cut
        continue;
      }
      if (!same_[static_cast<size_t>(c << 8 | b[k + 1])]) set(k, true);
      if (k + 1 < to) {
        set(k + 1, false);
      } else {
        // With `to` at 4096 and the lead at 4095, the trail's bit belongs to the next block's
        // masks, so clearing it is left to that call.
        trail_next_ = true;
      }
      k += 2;
      continue;
    }
    // Bytes below 0x80 keep whatever mark the scan gave them.
    if (c >= 0x80 && !same_[c]) set(k, true);
    ++k;
  }
}

}  // namespace linesubst
