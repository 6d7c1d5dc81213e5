/*
 * Works out once, for a code page, which bytes and pairs survive decoding and encoding back, then
 * corrects bit masks of marks with that table. Whole 64-byte words go to the classifier, and the
 * bytes left over go through a loop that keeps the same rules. A pair split between two blocks is
 * carried in trail_next_, so the blocks of one piece must come in order; the block at 0 clears it.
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
    if (lead[static_cast<size_t>(b)]) continue;
    char back[2];
    same_[static_cast<size_t>(b)] =
        sys::PutCode(table, table.single[b], back) - back == 1 && back[0] == static_cast<char>(b);
  }
  // Pairs share same_ with the single bytes without clashing: the lowest pair index is 0x8001, and
  // 0x81 0x40 lands at 0x8140.
  for (int b = 0x80; b < 256; ++b) {
    const uint16_t* trail = table.trail[static_cast<size_t>(b)];
    if (trail == nullptr) continue;
    for (int t = 1; t < 256; ++t) {
      char back[2];
      same_[static_cast<size_t>(b << 8 | t)] = sys::PutCode(table, trail[t], back) - back == 2 &&
                                               back[0] == static_cast<char>(b) &&
                                               back[1] == static_cast<char>(t);
    }
  }
  spec_ = MakeDoubleByteClassSpec(lead, same_.data());
}

void DoubleByteMarks::Adjust(std::string_view piece, Block block, uint64_t* masks) {
  const auto* b = reinterpret_cast<const uint8_t*>(piece.data());
  const size_t n = piece.size();
  if (block.lo == 0) trail_next_ = false;
  // The words that lie whole in the piece, then the bytes of the last.
  const size_t whole = (std::min(block.hi, n) - block.lo) / 64;
  classifier_.adjust(b + block.lo, whole, b + n, spec_, same_.data(), &trail_next_, masks);
  if (block.lo + 64 * whole < block.hi) AdjustBytes(piece, block, block.lo + 64 * whole, masks);
}

void DoubleByteMarks::Mark(std::string_view piece, Block block, const ByteScan& scan,
                           const ByteScanSpec& scan_spec, uint64_t* masks) {
  const char* d = piece.data();
  const auto* b = reinterpret_cast<const uint8_t*>(d);
  const size_t n = piece.size();
  if (block.lo == 0) trail_next_ = false;
  const size_t whole = (block.hi - block.lo) / 64;
  // If the classifier declines, Adjust starts from trail_next_ again, so a declined call must
  // leave it unchanged.
  if (classifier_.scan_and_adjust == nullptr ||
      !classifier_.scan_and_adjust(b + block.lo, whole, b, b + n, spec_, scan_spec, same_.data(),
                                   &trail_next_, masks)) {
    scan.mark(d, n, block.lo, block.hi, scan_spec, masks);
    Adjust(piece, block, masks);
    return;
  }
  const size_t tail = block.lo + 64 * whole;
  if (tail < block.hi) {
    // The word may hold bits of an earlier block, and Mark has to write it whole.
    masks[whole] = 0;
    MarkPlainRange(d, n, block.lo, tail, block.hi, scan_spec, masks);
    AdjustBytes(piece, block, tail, masks);
  }
}

void DoubleByteMarks::AdjustBytes(std::string_view piece, Block block, size_t from,
                                  uint64_t* masks) {
  const auto* b = reinterpret_cast<const uint8_t*>(piece.data());
  const size_t n = piece.size();
  const size_t lo = block.lo, to = block.hi;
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
      // Compared with the piece's end, not the block's: the trail byte may lie in the next block.
      if (k + 1 >= n || b[k + 1] == 0) {
        set(k++, true);  // no trail byte: a character by itself, or cut
        continue;
      }
      // Only sets: a mark the scan put on the lead byte stays even if the pair comes back.
      if (!same_[static_cast<size_t>(c << 8 | b[k + 1])]) set(k, true);
      if (k + 1 < to) {
        set(k + 1, false);
      } else {
        // With a lead byte at 4095 and a block ending at 4096, the next call clears the mark of
        // byte 4096.
        trail_next_ = true;
      }
      k += 2;
      continue;
    }
    if (c >= 0x80 && !same_[c]) set(k, true);
    ++k;
  }
}

}  // namespace linesubst
