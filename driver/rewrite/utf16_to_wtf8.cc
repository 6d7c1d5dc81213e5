/*
 * Turns UTF-16 bytes that arrive in pieces into UTF-8 that keeps unpaired surrogates, and reads
 * such sequences back into units. Feed and Finish share held_, the bytes that cannot be converted
 * yet, and both go through Convert, whose buffer each call overwrites. Wtf8Of makes the same text
 * from a whole string, with no pieces and no kernel.
 */
#include "driver/rewrite/utf16_to_wtf8.h"

#include <cstdint>
#include <cstring>

#include "driver/rewrite/kernels/utf16_narrow.h"
#include "system/portable/utf.h"
#include "textio/encodings/held_back.h"

namespace linesubst {
std::string_view Utf16ToWtf8::Feed(std::string_view bytes) {
  HeldBack<char> joined(&held_, bytes);
  const std::string_view all = joined.joined();
  size_t take = all.size() & ~size_t{1};
  // A high surrogate at the end waits for its partner.
  if (take >= 2) {
    const auto* last = reinterpret_cast<const uint8_t*>(all.data() + take - 2);
    const char16_t u = big_endian_ ? static_cast<char16_t>(last[0] << 8 | last[1])
                                   : static_cast<char16_t>(last[1] << 8 | last[0]);
    // With the little-endian bytes 3D D8 00, take goes from 2 to 0 and all three wait, the most
    // that ever do.
    if (sys::IsHighSurrogate(u)) take -= 2;
  }
  const std::string_view text = Convert(all.substr(0, take));
  joined.Hold(take);
  return text;
}

std::string_view Utf16ToWtf8::Finish() {
  const std::string rest = std::move(held_);
  held_.clear();
  return Convert(std::string_view(rest).substr(0, rest.size() & ~size_t{1}));
}

std::string_view Utf16ToWtf8::Convert(std::string_view bytes) {
  const size_t units = bytes.size() / 2;
  // At most three bytes a unit, and room for the kernel's spill.
  const size_t room = units * 3 + 64;
  // The first call gets past this even with empty input, since room is at least 64, so start is
  // never null.
  if (room > out_size_) {
    out_.reset(new char[room]);
    out_size_ = room;
  }
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  char* const start = out_.get();
  char* o = start;
  const int hi = big_endian_ ? 0 : 1, lo = big_endian_ ? 1 : 0;
  size_t i = 0;
  while (i < units) {
    // Runs of characters below U+0800, the bulk of most texts.
    i += narrow_.two_byte_prefix(p + 2 * i, units - i, big_endian_, &o);
    // Without this check the unit read below would lie past the end.
    if (i == units) break;
    const char16_t u = static_cast<char16_t>(p[2 * i + hi] << 8 | p[2 * i + lo]);
    if (sys::IsHighSurrogate(u) && i + 1 < units) {
      const char16_t next = static_cast<char16_t>(p[2 * i + 2 + hi] << 8 | p[2 * i + 2 + lo]);
      if (sys::IsLowSurrogate(next)) {
        o = sys::PutUtf8(sys::CombineSurrogates(u, next), o);
        i += 2;
        continue;
      }
    }
    // An unpaired half comes here alone: of D83D D83D DE00 the first becomes ED A0 BD, and the
    // other two make one character.
    o = sys::PutUtf8(u, o);
    ++i;
  }
  return std::string_view(start, static_cast<size_t>(o - start));
}

std::string Wtf8Of(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (sys::IsHighSurrogate(cp) && i + 1 < text.size() && sys::IsLowSurrogate(text[i + 1])) {
      cp = sys::CombineSurrogates(text[i], text[i + 1]);
      ++i;
    }
    char bytes[4];
    out.append(bytes, static_cast<size_t>(sys::PutUtf8(cp, bytes) - bytes));
  }
  return out;
}

size_t Wtf8UnitsAt(const char* p, char16_t units[2], size_t* count) {
  const auto* b = reinterpret_cast<const uint8_t*>(p);
  *count = 1;
  // ASCII must not reach this: 0x61 would be taken as the lead of two bytes.
  if (b[0] < 0xE0) {
    units[0] = static_cast<char16_t>((b[0] & 0x1F) << 6 | (b[1] & 0x3F));
    return 2;
  }
  if (b[0] < 0xF0) {
    units[0] = static_cast<char16_t>((b[0] & 0x0F) << 12 | (b[1] & 0x3F) << 6 | (b[2] & 0x3F));
    return 3;
  }
  // F0 9F 98 80 gives 0x1F600, which goes out as D83D DE00.
  const char32_t cp =
      (char32_t{b[0]} & 0x07) << 18 | (b[1] & 0x3F) << 12 | (b[2] & 0x3F) << 6 | (b[3] & 0x3F);
  sys::PutUtf16(cp, units);
  *count = 2;
  return 4;
}

}  // namespace linesubst
