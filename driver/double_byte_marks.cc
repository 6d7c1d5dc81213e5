#include "driver/double_byte_marks.h"

#include <algorithm>
#include <array>

namespace linesubst {
DoubleByteMarks::DoubleByteMarks(const sys::CodePageTable& table, const ByteClassifier& classifier)
    : classifier_(classifier), same_(0x10000, 0) {
  std::array<bool, 256> lead{};
  for (int b = 0; b < 256; ++b) {
    lead[static_cast<size_t>(b)] = table.trail[static_cast<size_t>(b)] != nullptr;
    if (lead[static_cast<size_t>(b)]) continue;
    char back[2];
    same_[static_cast<size_t>(b)] =
        sys::PutCode(table, table.single[b], back) - back == 1 && back[0] == static_cast<char>(b);
  }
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
  spec_ = MakeByteClassSpec(lead, same_.data());
}

void DoubleByteMarks::Adjust(const char* d, size_t n, size_t lo, size_t hi, uint64_t* masks) {
  const auto* b = reinterpret_cast<const uint8_t*>(d);
  const uint8_t* const same = same_.data();
  if (lo == 0) trail_next_ = false;
  const ByteClasses* c_end = classes_.data();
  const ByteClasses* next_class = c_end;
  for (size_t base = lo; base < hi; base += 64, ++masks) {
    if (base + 64 > n) {
      AdjustBytes(b, n, lo, base, hi, masks - (base - lo) / 64);
      return;
    }
    if (next_class == c_end) {
      // The words ahead that lie whole in the piece, classified together.
      const size_t whole = std::min((std::min(hi, n) - base) / 64, classes_.size());
      classifier_.classify(b + base, whole, spec_, classes_.data());
      next_class = classes_.data();
      c_end = next_class + whole;
    }
    const ByteClasses& c = *next_class++;
    // A lead byte without a trail byte after it: before a zero byte, or at
    // the piece's end, where the next piece may still bring it.
    const uint64_t no_trail =
        c.zero >> 1 | static_cast<uint64_t>(base + 64 == n || b[base + 64] == 0) << 63;
    uint64_t leads = c.lead & ~no_trail;
    const uint64_t carry = trail_next_ ? 1 : 0;
    leads &= ~carry;
    const uint64_t trails = TrailBytes(leads) | carry;
    const uint64_t pairs = leads & ~trails;
    uint64_t work = c.lead & no_trail & ~trails;
    // Every character must come back as it was: the pairs by their lead
    // bytes, the other bytes above 0x7F by themselves, looked up unless
    // the classifier vouches for them. The look-ups do not wait on one
    // another.
    for (uint64_t bits = pairs & c.unsure; bits != 0; bits &= bits - 1) {
      const int k = __builtin_ctzll(bits);
      if (!same[static_cast<size_t>(b[base + k] << 8 | b[base + k + 1])]) work |= uint64_t{1} << k;
    }
    for (uint64_t bits = c.high & ~c.lead & ~trails & c.unsure; bits != 0; bits &= bits - 1) {
      const int k = __builtin_ctzll(bits);
      if (!same[b[base + k]]) work |= uint64_t{1} << k;
    }
    *masks = (*masks & ~trails) | work;
    trail_next_ = (pairs >> 63) != 0;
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
      if (k + 1 >= n || b[k + 1] == 0) {
        set(k++, true);  // no trail byte: a character by itself, or cut
        continue;
      }
      if (!same_[static_cast<size_t>(c << 8 | b[k + 1])]) set(k, true);
      if (k + 1 < to) {
        set(k + 1, false);
      } else {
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
