#include "driver/rewrite/kernels/utf8_kernels.h"

#include <cstring>

namespace linesubst {
namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the word steps take byte 0 first");

bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Copies the ASCII at p[j, size) to *o, eight bytes a step, up to the first
// byte above 0x7F; returns where it stopped.
size_t CopyAscii(const char* p, size_t j, size_t size, char** o) {
  char* out = *o;
  while (j + 8 <= size) {
    uint64_t word;
    std::memcpy(&word, p + j, 8);
    // Stored before the test, so bytes past the ASCII may land in out; the pointer moves only over
    // those kept.
    std::memcpy(out, &word, 8);
    const uint64_t high = word & 0x8080808080808080u;
    if (high != 0) {
      // The lowest set bit marks the first non-ASCII byte: bit 23 gives 23 / 8 = 2 bytes kept.
      const size_t ascii = static_cast<size_t>(__builtin_ctzll(high)) / 8;
      *o = out + ascii;
      return j + ascii;
    }
    out += 8;
    j += 8;
  }
  while (j < size && static_cast<uint8_t>(p[j]) < 0x80) *out++ = p[j++];
  *o = out;
  return j;
}

size_t PlainToSingleByte(const char* p, size_t size, const uint8_t* latin, char** out) {
  const auto* b = reinterpret_cast<const uint8_t*>(p);
  size_t j = 0;
  for (;;) {
    j = CopyAscii(p, j, size, out);
    // The mask accepts both C2 and C3. C3 A9 then looks up latin[0x69], for U+00E9.
    if (latin == nullptr || j + 1 >= size || (b[j] & 0xFE) != 0xC2 || !IsContinuation(b[j + 1])) {
      return j;
    }
    *(*out)++ = static_cast<char>(latin[(b[j] & 1) << 6 | (b[j + 1] & 0x3F)]);
    j += 2;
  }
}

size_t PlainTwoByteRun(const char* p, size_t size) {
  const auto* b = reinterpret_cast<const uint8_t*>(p);
  size_t j = 0;
  for (;;) {
    // Eight bytes a step up to the first above 0x7F, found in its word.
    bool found = false;
    while (j + 8 <= size) {
      uint64_t word;
      std::memcpy(&word, p + j, 8);
      const uint64_t high = word & 0x8080808080808080u;
      if (high != 0) {
        j += static_cast<size_t>(__builtin_ctzll(high)) / 8;
        found = true;
        break;
      }
      j += 8;
    }
    if (!found) {
      while (j < size && b[j] < 0x80) ++j;
    }
    if (j + 1 >= size || b[j] < 0xC2 || b[j] > 0xDF || !IsContinuation(b[j + 1])) return j;
    j += 2;
  }
}

}  // namespace

template <>
const Utf8Kernels& KernelForm<Utf8Kernels, Level::kPlain>() {
  static const Utf8Kernels kernels = {PlainToSingleByte, PlainTwoByteRun};
  return kernels;
}

}  // namespace linesubst
