// Test helper: what a build's code-page conversions and case mappings give,
// written in one binary form that both builds share, so that a test can
// compare the Linux tables with Windows' own services entry by entry.
//
// A code page's dump: every byte by itself decoded; for a double-byte code
// page every pair of bytes decoded; every UTF-16 unit by itself encoded; then
// fixed pseudo-random byte strings decoded and unit strings encoded, for what
// a character's neighbours change. Each entry is a 16-bit count, then that
// many UTF-16 units or bytes. The case dump: each unit's uppercase, then each
// unit's lowercase.
#ifndef LINESUBST_TESTS_HELPERS_CODEPAGE_DUMP_H_
#define LINESUBST_TESTS_HELPERS_CODEPAGE_DUMP_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace linesubst::testing {

struct Conversions {
  std::function<std::u16string(std::string_view)> decode;
  std::function<std::string(std::u16string_view)> encode;
};

inline void PutCount(std::FILE* f, size_t count) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)};
  std::fwrite(bytes, 1, 2, f);
}

inline void PutUnits(std::FILE* f, const std::u16string& units) {
  PutCount(f, units.size());
  for (char16_t u : units) PutCount(f, u);
}

inline void PutBytes(std::FILE* f, const std::string& bytes) {
  PutCount(f, bytes.size());
  std::fwrite(bytes.data(), 1, bytes.size(), f);
}

// The same pseudo-random numbers on every platform.
class Lcg {
 public:
  uint32_t Next() {
    state_ = state_ * 6364136223846793005u + 1442695040888963407u;
    return static_cast<uint32_t>(state_ >> 33);
  }

 private:
  uint64_t state_ = 20261215;
};

inline void WriteCodePageDump(std::FILE* f, const Conversions& c, bool pairs) {
  for (int b = 0; b < 256; ++b) PutUnits(f, c.decode(std::string(1, static_cast<char>(b))));
  if (pairs) {
    for (int lead = 0; lead < 256; ++lead) {
      for (int trail = 0; trail < 256; ++trail) {
        const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        PutUnits(f, c.decode(std::string_view(bytes, 2)));
      }
    }
  }
  for (uint32_t u = 0; u < 0x10000; ++u) {
    PutBytes(f, c.encode(std::u16string(1, static_cast<char16_t>(u))));
  }
  Lcg random;
  for (int k = 0; k < 2000; ++k) {
    // Bytes from the high half mostly, where lead and trail bytes are.
    std::string bytes(1 + random.Next() % 24, '\0');
    for (char& b : bytes) {
      const uint32_t r = random.Next();
      b = static_cast<char>(r % 4 == 0 ? r % 0x80 : 0x80 + r % 0x80);
      if (r % 16 == 1) b = 0;
    }
    PutUnits(f, c.decode(bytes));
  }
  for (int k = 0; k < 2000; ++k) {
    // Letters, surrogates in and out of pairs, and anything.
    std::u16string units(1 + random.Next() % 12, u'\0');
    for (char16_t& u : units) {
      const uint32_t r = random.Next();
      switch (r % 4) {
        case 0:
          u = static_cast<char16_t>(0x41 + r % 0x200);
          break;
        case 1:
          u = static_cast<char16_t>(0xD800 + r % 0x800);
          break;
        default:
          u = static_cast<char16_t>(r);
          break;
      }
    }
    PutBytes(f, c.encode(units));
  }
}

inline void WriteCaseDump(std::FILE* f, const std::function<char16_t(char16_t)>& upper,
                          const std::function<char16_t(char16_t)>& lower) {
  for (uint32_t u = 0; u < 0x10000; ++u) PutCount(f, upper(static_cast<char16_t>(u)));
  for (uint32_t u = 0; u < 0x10000; ++u) PutCount(f, lower(static_cast<char16_t>(u)));
}

}  // namespace linesubst::testing

#endif  // LINESUBST_TESTS_HELPERS_CODEPAGE_DUMP_H_
