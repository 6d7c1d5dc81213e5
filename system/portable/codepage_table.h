// A code page's conversions kept as tables: what the system's
// MultiByteToWideChar and WideCharToMultiByte give with no flags, for a
// single-byte or a double-byte code page.
//
// Pure functions over memory; the tables are filled by the platform's code
// page service (codepage_posix.cc from generated data).
#ifndef LINESUBST_SYSTEM_PORTABLE_CODEPAGE_TABLE_H_
#define LINESUBST_SYSTEM_PORTABLE_CODEPAGE_TABLE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace linesubst::sys {

// The code page number of UTF-8, which has no tables.
constexpr uint32_t kCodePageUtf8 = 65001;

struct CodePageTable {
  uint32_t code_page = 0;
  // Each byte's character; for a lead byte, unused.
  const uint16_t* single = nullptr;
  // For a lead byte of a double-byte code page, its characters by trail
  // byte; null for every other byte.
  std::array<const uint16_t*, 256> trail{};
  // What a lead byte becomes when no trail byte follows it: at the end of the
  // text, or before a zero byte, which stays a character of its own.
  char16_t lone_lead = u'?';
  // Each UTF-16 unit's bytes, by its high byte and then its low byte, best
  // fit and the default character included: a byte for a single-byte code
  // page (to_byte), a code for a double-byte one (to_code: lead byte * 256 +
  // trail byte, or a single byte below 0x100).
  std::array<const uint8_t*, 256> to_byte{};
  std::array<const uint16_t*, 256> to_code{};

  bool double_byte() const { return to_code[0] != nullptr; }
};

// Writes the bytes of the UTF-16 unit `u` at `out` (one, or two in a
// double-byte code page) and returns the end.
inline char* PutCode(const CodePageTable& table, char16_t u, char* out) {
  if (!table.double_byte()) {
    *out = static_cast<char>(table.to_byte[u >> 8][u & 0xFF]);
    return out + 1;
  }
  const uint16_t code = table.to_code[u >> 8][u & 0xFF];
  if (code > 0xFF) *out++ = static_cast<char>(code >> 8);
  *out = static_cast<char>(code);
  return out + 1;
}

// Bytes to UTF-16. Never fails.
std::u16string DecodeWithTable(const CodePageTable& table, std::string_view bytes);

// UTF-16 to bytes, each unit by itself, so a surrogate becomes the default
// character like any unit the code page lacks. Never fails.
std::string EncodeWithTable(const CodePageTable& table, std::u16string_view text);

// The length of the longest prefix of `bytes`, which starts on a character
// boundary, that decodes alike whatever bytes follow: all of it, less a
// lead byte in the last place.
size_t CompletePrefixWithTable(const CodePageTable& table, std::string_view bytes);

}  // namespace linesubst::sys

#endif  // LINESUBST_SYSTEM_PORTABLE_CODEPAGE_TABLE_H_
