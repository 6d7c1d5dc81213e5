// Byte shuffles for the vector forms that have no compress or expand
// instruction (AVX2): for each of the 256 ways to mark eight bytes (or
// units), where each byte of the eight goes. A form makes the table it needs
// once, at compile time, in its own file, and looks the marks of every eight
// up in it; an index of 0x80 gives a zero byte.
#ifndef LINESUBST_DRIVER_REWRITE_KERNELS_BYTE_SHUFFLES_H_
#define LINESUBST_DRIVER_REWRITE_KERNELS_BYTE_SHUFFLES_H_

#include <array>
#include <cstdint>

namespace linesubst {

using ByteShuffles = std::array<std::array<uint8_t, 16>, 256>;

// The eight bytes with the marked ones left out, in order.
constexpr ByteShuffles DropMarkedShuffles() {
  ByteShuffles table{};
  for (int marks = 0; marks < 256; ++marks) {
    int at = 0;
    for (int k = 0; k < 8; ++k) {
      if (((marks >> k) & 1) == 0) table[marks][at++] = static_cast<uint8_t>(k);
    }
    while (at < 16) table[marks][at++] = 0x80;
  }
  return table;
}

// Each marked byte of the eight as bytes 8 and 12 of the sixteen shuffled,
// the others as they are, in order: with the eight in bytes 0 to 7 and a
// two-byte replacement's first byte in bytes 8 to 11 and its second in 12 to
// 15, the eight with each marked byte replaced.
constexpr ByteShuffles SpreadMarkedShuffles() {
  ByteShuffles table{};
  for (int marks = 0; marks < 256; ++marks) {
    int at = 0;
    for (int k = 0; k < 8; ++k) {
      if ((marks >> k) & 1) {
        table[marks][at++] = 8;
        table[marks][at++] = 12;
      } else {
        table[marks][at++] = static_cast<uint8_t>(k);
      }
    }
    while (at < 16) table[marks][at++] = 0x80;
  }
  return table;
}

// The bytes of eight 16-bit units: each unit's first byte, and its second
// where the unit is marked, in order.
constexpr ByteShuffles UnitBytesShuffles() {
  ByteShuffles table{};
  for (int marks = 0; marks < 256; ++marks) {
    int at = 0;
    for (int k = 0; k < 8; ++k) {
      table[marks][at++] = static_cast<uint8_t>(2 * k);
      if ((marks >> k) & 1) table[marks][at++] = static_cast<uint8_t>(2 * k + 1);
    }
    while (at < 16) table[marks][at++] = 0x80;
  }
  return table;
}

}  // namespace linesubst

#endif  // LINESUBST_DRIVER_REWRITE_KERNELS_BYTE_SHUFFLES_H_
