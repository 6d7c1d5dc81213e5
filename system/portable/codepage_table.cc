/*
 * Converts between a code page's bytes and UTF-16 by table lookups alone. When reading bytes, a
 * non-null trail row marks a lead byte; CompletePrefixWithTable steps by the same rule as
 * DecodeWithTable, so text cut where it says decodes in pieces as it would whole.
 */
#include "system/portable/codepage_table.h"

namespace linesubst::sys {

std::u16string DecodeWithTable(const CodePageTable& table, std::string_view bytes) {
  std::u16string out(bytes.size(), u'\0');
  char16_t* o = out.data();
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  for (size_t i = 0; i < n;) {
    const uint16_t* trail = table.trail[b[i]];
    if (trail == nullptr) {
      *o++ = table.single[b[i++]];
    } else if (i + 1 < n && b[i + 1] != 0) {
      *o++ = trail[b[i + 1]];
      i += 2;
    } else {
      *o++ = table.lone_lead;
      // Takes the lead byte alone, so a zero after it is decoded in the next round: lead, 0 gives
      // two units, lone_lead and single[0].
      ++i;
    }
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

std::string EncodeWithTable(const CodePageTable& table, std::u16string_view text) {
  if (!table.double_byte()) {
    std::string out(text.size(), '\0');
    for (size_t i = 0; i < text.size(); ++i) {
      const char16_t u = text[i];
      out[i] = static_cast<char>(table.to_byte[u >> 8][u & 0xFF]);
    }
    return out;
  }
  // Two bytes is the most PutCode writes for a unit; the resize below trims the rest.
  std::string out(text.size() * 2, '\0');
  char* o = out.data();
  for (const char16_t u : text) o = PutCode(table, u, o);
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

size_t CompletePrefixWithTable(const CodePageTable& table, std::string_view bytes) {
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    if (table.trail[b[i]] == nullptr) {
      ++i;
    } else if (i + 1 == n) {
      return i;  // the next byte decides
    } else {
      i += b[i + 1] != 0 ? 2 : 1;
    }
  }
  return n;
}

}  // namespace linesubst::sys
