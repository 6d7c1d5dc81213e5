#include "driver/rewrite/kernels/utf16_narrow.h"

#include <cstring>

namespace linesubst {

size_t PlainAsciiPrefix(const uint8_t* p, size_t units, bool big_endian, char* out) {
  const int hi = big_endian ? 0 : 1, lo = big_endian ? 1 : 0;
  const uint64_t high_bits = big_endian ? 0x80FF80FF80FF80FFull : 0xFF80FF80FF80FF80ull;
  size_t i = 0;
  // Four units a step, then one by one.
  while (i + 4 <= units) {
    uint64_t word;
    std::memcpy(&word, p + 2 * i, 8);
    if (word & high_bits) break;
    for (int k = 0; k < 4; ++k) out[i + k] = static_cast<char>(p[2 * (i + k) + lo]);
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
    if (i == units) break;
    const unsigned u = p[2 * i + hi] << 8 | p[2 * i + lo];
    if (u >= 0x800) break;
    o[0] = static_cast<char>(0xC0 | u >> 6);
    o[1] = static_cast<char>(0x80 | (u & 0x3F));
    o += 2;
    ++i;
  }
  *out = o;
  return i;
}

namespace {

size_t PlainTwoBytePrefix(const uint8_t* p, size_t units, bool big_endian, char** out) {
  return TwoBytePrefixWith(PlainAsciiPrefix, p, units, big_endian, out);
}

}  // namespace

template <>
const Utf16Narrow& KernelForm<Utf16Narrow, Level::kPlain>() {
  static const Utf16Narrow narrow = {PlainAsciiPrefix, PlainTwoBytePrefix};
  return narrow;
}

}  // namespace linesubst
