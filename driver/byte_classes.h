// What 64 bytes of double-byte text are, as bit masks: bytes above 0x7F,
// bytes that can be lead bytes, and zero bytes. From these, trail bytes and
// whole characters follow with arithmetic on the masks (TrailBytes), 64
// bytes at a time.
//
// The forms give the same masks: a plain one that runs everywhere, one with
// AVX2 (byte_classes_avx2.cc) and one with AVX-512 (byte_classes_avx512.cc),
// the only files with their vector intrinsics; the AVX-512 form also tells
// which characters surely come back as they were. ChosenByteClassifier()
// picks one once, by what the processor has.
#ifndef LINESUBST_DRIVER_BYTE_CLASSES_H_
#define LINESUBST_DRIVER_BYTE_CLASSES_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "system/processor.h"

namespace linesubst {

struct ByteClassSpec {
  std::array<bool, 256> lead{};  // bytes that can be lead bytes
  // The same for the vector form, as up to two ranges; without them, the
  // vector form classifies as the plain one.
  bool vectorizable = false;
  int lead_ranges = 0;
  uint8_t lead_low[2] = {}, lead_high[2] = {};
  // The characters that surely come back as they were, by their first byte
  // less 0x80: a lead byte with a trail byte from pair_low[r] to
  // pair_high[r] (an empty range has low above high), in up to kTrailRanges
  // ranges, which the rows of the four double-byte pages mostly take; a
  // byte by itself where single_same is 0xFF. Others may or may not.
  static constexpr int kTrailRanges = 4;
  int trail_ranges = 0;  // the most any row takes, up to kTrailRanges
  uint8_t pair_low[kTrailRanges][128] = {}, pair_high[kTrailRanges][128] = {};
  uint8_t single_same[128] = {};
};

// What to look for, lead bytes being those `lead` names. `same` tells which
// characters come back as they were: same[b] for a byte b that is no lead
// byte, same[lead * 256 + trail] for a pair (65,536 entries).
ByteClassSpec MakeByteClassSpec(const std::array<bool, 256>& lead, const uint8_t* same);

// Bit k of each mask stands for byte k of the 64.
struct ByteClasses {
  uint64_t high;  // above 0x7F
  uint64_t lead;  // can be a lead byte
  uint64_t zero;
  // The bytes above 0x7F whose character (a lead byte's pair with the next
  // byte, another byte by itself) may not come back as it was: all of them
  // where the form does not tell, and a lead byte at bit 63 of the last
  // word, whose next byte the classifier does not read.
  uint64_t unsure;
};

struct ByteClassifier {
  // Classifies the `words` times 64 bytes at p, each 64 into one of
  // classes[0, words). Reads nothing past them.
  void (*classify)(const uint8_t* p, size_t words, const ByteClassSpec& spec, ByteClasses* classes);
};

const ByteClassifier& PlainByteClassifier();
// Only for a processor that has AVX2.
const ByteClassifier& Avx2ByteClassifier();
// Only for a processor with VectorPath::kAvx512.
const ByteClassifier& Avx512ByteClassifier();
const ByteClassifier& ByteClassifierFor(sys::VectorPath path);
// The form this processor runs best, chosen on first use.
const ByteClassifier& ChosenByteClassifier();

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
  const uint64_t even_sum = leads + (starts & kEven);
  const uint64_t odd_sum = leads + (starts & kOdd);
  const uint64_t even_runs = leads & ~even_sum;  // runs that start on an even byte
  const uint64_t odd_runs = leads & ~odd_sum;
  const uint64_t inside = (even_runs & kOdd) | (odd_runs & kEven);
  const uint64_t after = ((even_sum & ~leads) & kOdd) | ((odd_sum & ~leads) & kEven);
  return inside | after;
}

}  // namespace linesubst

#endif  // LINESUBST_DRIVER_BYTE_CLASSES_H_
