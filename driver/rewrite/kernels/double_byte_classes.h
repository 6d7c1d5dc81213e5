// What 64 bytes of double-byte text are, as bit masks: bytes above 0x7F,
// bytes that can be lead bytes, and bytes with no trail byte after them.
// From these, trail bytes and whole characters follow with arithmetic on the
// masks (TrailBytes), and the byte scan's marks are adjusted word by word
// (AdjustWord), 64 bytes at a time.
//
// A kernel family (dispatch.h) with plain, AVX2 and AVX-512 forms, which
// give the same marks; the AVX-512 form also tells which characters surely
// come back as they were.
#ifndef LINESUBST_DRIVER_REWRITE_KERNELS_DOUBLE_BYTE_CLASSES_H_
#define LINESUBST_DRIVER_REWRITE_KERNELS_DOUBLE_BYTE_CLASSES_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "driver/rewrite/kernels/byte_scan.h"
#include "driver/rewrite/kernels/dispatch.h"

namespace linesubst {

struct DoubleByteClassSpec {
  std::array<bool, 256> lead{};  // bytes that can be lead bytes
  // The same for the vector form, as up to two ranges; without them, the
  // vector form classifies as the plain one.
  bool vectorizable = false;
  int lead_ranges = 0;
  uint8_t lead_low[2] = {}, lead_high[2] = {};
  // The characters that surely come back as they were, as up to seven sets
  // of trail bytes for each half (below 0x80 and from it): trail_low and
  // trail_high, by the trail byte's low seven bits, have bit k for each set
  // k the byte is in, and bit 7; row_low and row_high, by the lead byte
  // less 0x80, have bit k where every pair of that lead byte with a trail
  // byte of set k comes back. A pair comes back surely where the two share
  // a bit. The sets are the rows' own, those of most pairs first; a row
  // whose set is not among them keeps the sets that lie within it, and the
  // rest of its pairs are looked up. A byte above 0x7F that is no lead byte
  // comes back surely where its row entries are 0x80, which shares bit 7
  // with any next byte, so that one test tells for every byte.
  uint8_t row_low[128] = {}, row_high[128] = {};
  uint8_t trail_low[128] = {}, trail_high[128] = {};
};

// What to look for, lead bytes being those `lead` names. `same` tells which
// characters come back as they were: same[b] for a byte b that is no lead
// byte, same[lead * 256 + trail] for a pair (65,536 entries).
DoubleByteClassSpec MakeDoubleByteClassSpec(const std::array<bool, 256>& lead, const uint8_t* same);

// Bit k of each mask stands for byte k of the 64.
struct DoubleByteClasses {
  uint64_t high;      // above 0x7F
  uint64_t lead;      // can be a lead byte
  uint64_t no_trail;  // the next byte is zero, or past the piece's end
  // The bytes above 0x7F whose character (a lead byte's pair with the next
  // byte, another byte by itself) may not come back as it was: all of them
  // where the form does not tell.
  uint64_t unsure;
};

struct DoubleByteClassifier {
  // Adjusts the marks of the `words` times 64 bytes at p, masks[w] for the
  // w-th 64, as AdjustWord does, one after the other; *trail_next says
  // whether the first starts with the trail byte of a pair, and is left
  // saying it of the 64 bytes after the last. Reads up to one byte past
  // them, where that is before `end`, the piece's end. `same` is as for
  // MakeDoubleByteClassSpec.
  void (*adjust)(const uint8_t* p, size_t words, const uint8_t* end,
                 const DoubleByteClassSpec& spec, const uint8_t* same, bool* trail_next,
                 uint64_t* masks);
  // The same with the byte scan's marks (ByteScan::mark) made in the same
  // pass, masks[] being written whole; the piece starts at `begin`. Null
  // where the form has none; false, with nothing done, for specs it does
  // not take.
  bool (*scan_and_adjust)(const uint8_t* p, size_t words, const uint8_t* begin, const uint8_t* end,
                          const DoubleByteClassSpec& spec, const ByteScanSpec& scan,
                          const uint8_t* same, bool* trail_next, uint64_t* masks);
};

// The forms (dispatch.h; kernels.h bundles them).
template <>
const DoubleByteClassifier& KernelForm<DoubleByteClassifier, Level::kPlain>();
template <>
const DoubleByteClassifier& KernelForm<DoubleByteClassifier, Level::kAvx2>();
template <>
const DoubleByteClassifier& KernelForm<DoubleByteClassifier, Level::kAvx512>();

// The trail bytes among 64 that start on a character boundary, given
// `leads`, the bytes that can be lead bytes and have a trail byte after them
// (not a zero byte): in a run of such bytes, the first is a lead byte, the
// next its trail, and so on, and the byte after a run is a trail when the
// run's last byte is a lead. A run that reaches byte 63 leaves its last
// byte's trail to the next 64.
inline uint64_t TrailBytes(uint64_t leads) {
  constexpr uint64_t kEven = 0x5555555555555555ull, kOdd = ~kEven;
  const uint64_t starts = leads & ~(leads << 1);
  // Adding a run's first bit clears the run and sets the bit after it; the
  // runs are apart, so their carries never meet.
  const uint64_t even_sum = leads + (starts & kEven);  // runs that start on an even byte
  const uint64_t odd_sum = leads + (starts & kOdd);
  // Each byte is read from the sum of the other parity than its own. In a
  // run that sum cleared, a byte of the other parity than the run's start
  // reads 0 where its lead bit is 1, and the byte after the run, where it
  // is of that parity, reads 1 where its lead bit is 0: flipped by the
  // leads, both are 1, trail bytes. Every other byte reads its own lead
  // bit, which the flip clears.
  return leads ^ ((even_sum & kOdd) | (odd_sum & kEven));
}

// The marks of the 64 bytes at p, classified as c, adjusted (see
// DoubleByteMarks::Adjust): none on a trail byte, and one on each character
// that does not come back as it was, looked up in `same` where c is unsure.
// *carry is 1 where the 64 start with a trail byte, and is left 1 where the
// next 64 do.
inline uint64_t AdjustWord(const uint8_t* p, const DoubleByteClasses& c, const uint8_t* same,
                           uint64_t* carry, uint64_t mask) {
  const uint64_t leads = c.lead & ~c.no_trail & ~*carry;
  const uint64_t trails = TrailBytes(leads) | *carry;
  const uint64_t pairs = leads & ~trails;
  // A lead byte without a trail byte after it is a character by itself,
  // or is cut at the piece's end, where the next piece may still bring it.
  uint64_t work = c.lead & c.no_trail & ~trails;
  // The look-ups do not wait on one another.
  for (uint64_t bits = pairs & c.unsure; bits != 0; bits &= bits - 1) {
    const int k = __builtin_ctzll(bits);
    if (!same[p[k] << 8 | p[k + 1]]) work |= uint64_t{1} << k;
  }
  for (uint64_t bits = c.high & ~c.lead & ~trails & c.unsure; bits != 0; bits &= bits - 1) {
    const int k = __builtin_ctzll(bits);
    if (!same[p[k]]) work |= uint64_t{1} << k;
  }
  *carry = pairs >> 63;
  return (mask & ~trails) | work;
}

}  // namespace linesubst

#endif  // LINESUBST_DRIVER_REWRITE_KERNELS_DOUBLE_BYTE_CLASSES_H_
