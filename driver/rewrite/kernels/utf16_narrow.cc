#include "driver/rewrite/kernels/utf16_narrow.h"

#include <cstring>

namespace linesubst {

namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the word steps take byte 0 first");

// The four units at p as a word, low byte first in each.
uint64_t UnitsAt(const uint8_t* p, bool big_endian) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  if (big_endian) {
    word = (word >> 8 & 0x00FF00FF00FF00FFull) | (word & 0x00FF00FF00FF00FFull) << 8;
  }
  return word;
}

// The low bytes of the four units of `word`, in their order, in one store.
void PutLowBytes(uint64_t word, char* out) {
  uint64_t bytes = word & 0x00FF00FF00FF00FFull;
  bytes = (bytes | bytes >> 8) & 0x0000FFFF0000FFFFull;
  bytes = (bytes | bytes >> 16) & 0xFFFFFFFFull;
  const uint32_t four = static_cast<uint32_t>(bytes);
  std::memcpy(out, &four, 4);
}

constexpr uint64_t kAboveAscii = 0xFF80FF80FF80FF80ull;

}  // namespace

size_t PlainAsciiPrefix(const uint8_t* p, size_t units, bool big_endian, char* out) {
  const int hi = big_endian ? 0 : 1, lo = big_endian ? 1 : 0;
  size_t i = 0;
  // Four units a step, then one by one.
  while (i + 4 <= units) {
    const uint64_t word = UnitsAt(p + 2 * i, big_endian);
    if (word & kAboveAscii) break;
    PutLowBytes(word, out + i);
    i += 4;
  }
  while (i < units && p[2 * i + hi] == 0 && p[2 * i + lo] < 0x80) {
    out[i] = static_cast<char>(p[2 * i + lo]);
    ++i;
  }
  return i;
}

size_t TwoBytePrefixWith(size_t (*ascii_prefix)(const uint8_t*, size_t, bool, char*),
                         const uint8_t* p, size_t units, bool big_endian, char** out) {
  const int hi = big_endian ? 0 : 1, lo = big_endian ? 1 : 0;
  char* o = *out;
  size_t i = 0;
  for (;;) {
    const size_t ascii = ascii_prefix(p + 2 * i, units - i, big_endian, o);
    o += ascii;
    i += ascii;
    // Must come before the read below, which would otherwise pass the last unit.
    if (i == units) break;
    const unsigned u = p[2 * i + hi] << 8 | p[2 * i + lo];
    if (u >= 0x800) break;
    // U+00E9 gives 0xC3, then 0xA9.
    o[0] = static_cast<char>(0xC0 | u >> 6);
    o[1] = static_cast<char>(0x80 | (u & 0x3F));
    o += 2;
    ++i;
  }
  *out = o;
  return i;
}

namespace {

// Four units a step: ASCII narrowed at once, else each unit by itself, in
// one loop rather than a run of ASCII at a time.
size_t PlainTwoBytePrefix(const uint8_t* p, size_t units, bool big_endian, char** out) {
  char* o = *out;
  size_t i = 0;
  while (i + 4 <= units) {
    const uint64_t word = UnitsAt(p + 2 * i, big_endian);
    if ((word & kAboveAscii) == 0) {
      PutLowBytes(word, o);
      o += 4;
      i += 4;
      continue;
    }
    for (int k = 0; k < 4; ++k, ++i) {
      const unsigned u = static_cast<unsigned>(word >> (16 * k)) & 0xFFFF;
      if (u >= 0x800) {
        *out = o;
        return i;
      }
      if (u < 0x80) {
        *o++ = static_cast<char>(u);
      } else {
        o[0] = static_cast<char>(0xC0 | u >> 6);
        o[1] = static_cast<char>(0x80 | (u & 0x3F));
        o += 2;
      }
    }
  }
  char* rest = o;
  const size_t tail = TwoBytePrefixWith(PlainAsciiPrefix, p + 2 * i, units - i, big_endian, &rest);
  *out = rest;
  return i + tail;
}

}  // namespace

template <>
const Utf16Narrow& KernelForm<Utf16Narrow, Level::kPlain>() {
  static const Utf16Narrow narrow = {PlainAsciiPrefix, PlainTwoBytePrefix};
  return narrow;
}

}  // namespace linesubst
