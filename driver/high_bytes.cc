#include "driver/high_bytes.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "system/utf.h"
#include "textio/source_file.h"
#include "textio/utf16_to_wtf8.h"

namespace linesubst {
namespace {

// A UTF-16 unit's bytes in a code page.
inline char* PutCode(const sys::CodePageTable& table, char16_t u, char* out) {
  if (!table.double_byte()) {
    *out = static_cast<char>(table.to_byte[u >> 8][u & 0xFF]);
    return out + 1;
  }
  const uint16_t code = table.to_code[u >> 8][u & 0xFF];
  if (code > 0xFF) *out++ = static_cast<char>(code >> 8);
  *out = static_cast<char>(code);
  return out + 1;
}

inline char* PutUtf8(char32_t cp, char* out) {
  if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  }
  *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  return out;
}

class Utf8HighBytes : public HighBytes {
 public:
  Utf8HighBytes(bool strict, const sys::CodePageTable* destination, std::u16string_view name)
      : strict_(strict), destination_(destination), name_(name) {}

  // Into UTF-8, well-formed UTF-8 comes out as it came in.
  size_t SameUntil(const char* d, size_t i, size_t n) const override {
    if (destination_ != nullptr) return i;
    const auto* b = reinterpret_cast<const uint8_t*>(d);
    size_t j = i;
    while (j < n && b[j] >= 0x80) {
      if (b[j] >= 0xC2 && b[j] <= 0xDF && j + 1 < n && (b[j + 1] & 0xC0) == 0x80) {
        j += 2;
        continue;
      }
      char32_t cp;
      size_t ill;
      const size_t length = sys::Utf8SequenceAt(std::string_view(d, n), j, &cp, &ill);
      if (length == 0) break;
      j += length;
    }
    return j;
  }

  Converted Convert(const char* d, size_t i, size_t n, size_t limit, bool last, uint64_t offset,
                    const bool*, char** out) override {
    const std::string_view bytes(d, n);
    char* o = *out;
    size_t j = i;
    while (j < limit) {
      const uint8_t b = static_cast<uint8_t>(d[j]);
      // Text in UTF-8 is mostly ASCII, in long stretches that the rewriter
      // copies whole.
      if (b < 0x80) break;
      char32_t cp;
      size_t ill = 0;
      size_t length;
      if (b >= 0xC2 && b <= 0xDF && j + 1 < n && (static_cast<uint8_t>(d[j + 1]) & 0xC0) == 0x80) {
        // Two bytes, the most common case outside ASCII.
        cp = static_cast<char32_t>((b & 0x1F) << 6 | (static_cast<uint8_t>(d[j + 1]) & 0x3F));
        length = 2;
      } else {
        length = sys::Utf8SequenceAt(bytes, j, &cp, &ill);
      }
      if (length == 0) {
        if (!last && j + ill == n && b >= 0xC2 && b <= 0xF4) {
          *out = o;
          return {j, true, false, false};  // the next piece completes it
        }
        if (strict_) RaiseInvalidUtf8(name_, offset + j);
        o = Put(0xFFFD, d + j, 0, o);
        j += ill;
        continue;
      }
      o = Put(cp, d + j, length, o);
      j += length;
    }
    *out = o;
    return {j, false, false, false};
  }

 private:
  // Writes the character `cp`, whose UTF-8 is `length` bytes at `from`
  // (none for one that stands for bad bytes).
  char* Put(char32_t cp, const char* from, size_t length, char* o) const {
    if (destination_ == nullptr) {
      if (length == 0) return PutUtf8(cp, o);
      std::memcpy(o, from, length);
      return o + length;
    }
    if (cp < 0x10000) return PutCode(*destination_, static_cast<char16_t>(cp), o);
    // Above U+FFFF: two units, each a character the code page lacks.
    cp -= 0x10000;
    o = PutCode(*destination_, static_cast<char16_t>(0xD800 + (cp >> 10)), o);
    return PutCode(*destination_, static_cast<char16_t>(0xDC00 + (cp & 0x3FF)), o);
  }

  bool strict_;
  const sys::CodePageTable* destination_;
  std::u16string name_;
};

class Wtf8HighBytes : public HighBytes {
 public:
  explicit Wtf8HighBytes(const sys::CodePageTable* destination) : destination_(destination) {}

  Converted Convert(const char* d, size_t i, size_t n, size_t limit, bool, uint64_t, const bool*,
                    char** out) override {
    const auto* b = reinterpret_cast<const uint8_t*>(d);
    char* o = *out;
    size_t j = i;
    while (j < limit && b[j] >= 0x80) {
      const size_t length = b[j] < 0xE0 ? 2 : b[j] < 0xF0 ? 3 : 4;
      if (j + length > n) break;  // never made: the text comes in whole characters
      if (destination_ == nullptr) {
        if (b[j] == 0xED && b[j + 1] >= 0xA0) {
          o = PutUtf8(0xFFFD, o);  // an unpaired surrogate
        } else {
          std::memcpy(o, d + j, length);
          o += length;
        }
      } else {
        char16_t units[2];
        size_t count;
        Wtf8UnitsAt(d + j, units, &count);
        for (size_t k = 0; k < count; ++k) o = PutCode(*destination_, units[k], o);
      }
      j += length;
    }
    *out = o;
    return {j, false, false, false};
  }

 private:
  const sys::CodePageTable* destination_;
};

class CodePageHighBytes : public HighBytes {
 public:
  explicit CodePageHighBytes(const sys::CodePageTable& table) : table_(table), same_(0x10000, 0) {
    // Which bytes and pairs come back as themselves: same_[b] for a byte that
    // is no lead byte, same_[lead * 256 + trail] for a pair, which is never
    // below 0x8000. A lead byte by itself is never "the same".
    for (int b = 0; b < 256; ++b) {
      lead_[b] = table.trail[static_cast<size_t>(b)] != nullptr;
      if (lead_[b]) continue;
      char back[2];
      const char* end = PutCode(table, table.single[b], back);
      same_[static_cast<size_t>(b)] = end - back == 1 && back[0] == static_cast<char>(b);
    }
    for (int lead = 0x80; lead < 256; ++lead) {
      const uint16_t* trail = table.trail[static_cast<size_t>(lead)];
      if (trail == nullptr) continue;
      for (int t = 1; t < 256; ++t) {
        char back[2];
        const char* end = PutCode(table, trail[t], back);
        same_[static_cast<size_t>(lead << 8 | t)] = end - back == 2 &&
                                                    back[0] == static_cast<char>(lead) &&
                                                    back[1] == static_cast<char>(t);
      }
    }
  }

  Converted Convert(const char* d, size_t i, size_t n, size_t limit, bool last, uint64_t,
                    const bool* stop, char** out) override {
    if (stop != stops_seen_) {
      // The ASCII bytes that need work end a run like a character that does
      // not come back.
      for (int b = 0; b < 0x80; ++b) same_[static_cast<size_t>(b)] = !stop[b];
      stops_seen_ = stop;
    }
    const auto* b = reinterpret_cast<const uint8_t*>(d);
    const uint8_t* const same = same_.data();
    char* o = *out;
    size_t j = i;
    bool took_cr = false;
    bool took_lf = false;
    // Long stretches of ASCII go back to the rewriter, which copies them
    // whole.
    constexpr size_t kLongAscii = 32;
    while (j < limit) {
      // A run that comes back as it was is copied in one piece.
      const size_t run = j;
      size_t ascii = 0;
      const size_t end = std::min(limit, n - 1);
      while (j < end) {
        const uint8_t c = b[j];
        const bool lead = lead_[c];
        if (!same[lead ? static_cast<size_t>(c << 8 | b[j + 1]) : c]) break;
        j += 1 + lead;
        ascii = c < 0x80 ? ascii + 1 : 0;
        if (ascii == kLongAscii) break;
      }
      if (ascii == kLongAscii) j -= kLongAscii;
      std::memcpy(o, d + run, j - run);
      o += j - run;
      if (j > run) took_cr = took_lf = false;
      if (j >= limit || b[j] < 0x80) {
        // A byte that needs work, a long stretch of ASCII, or the end.
        if (j == end && end < limit && b[j] < 0x80 && same[b[j]]) {
          *o++ = static_cast<char>(b[j++]);  // the piece's last byte
          took_cr = took_lf = false;
        }
        break;
      }
      // A character that does not come back as it was.
      const uint16_t* trail = table_.trail[b[j]];
      if (trail == nullptr) {
        o = PutCode(table_, table_.single[b[j]], o);
        took_cr = took_lf = false;
        ++j;
      } else if (j + 1 == n && !last) {
        *out = o;
        return {j, true, false, false};  // the next piece has its trail byte
      } else if (j + 1 == n || b[j + 1] == 0) {
        // Without a trail byte a lead byte is a character of its own, and a
        // zero byte after it stays one too.
        o = PutCode(table_, table_.lone_lead, o);
        took_cr = took_lf = false;
        ++j;
      } else {
        o = PutCode(table_, trail[b[j + 1]], o);
        took_cr = b[j + 1] == '\r';
        took_lf = b[j + 1] == '\n';
        j += 2;
      }
    }
    *out = o;
    return {j, false, took_cr, took_lf};
  }

 private:
  const sys::CodePageTable& table_;
  bool lead_[256] = {};
  std::vector<uint8_t> same_;
  const bool* stops_seen_ = nullptr;
};

}  // namespace

std::unique_ptr<HighBytes> MakeUtf8HighBytes(bool strict, const sys::CodePageTable* destination,
                                             std::u16string_view source_name) {
  return std::make_unique<Utf8HighBytes>(strict, destination, source_name);
}

std::unique_ptr<HighBytes> MakeWtf8HighBytes(const sys::CodePageTable* destination) {
  return std::make_unique<Wtf8HighBytes>(destination);
}

std::unique_ptr<HighBytes> MakeCodePageHighBytes(const sys::CodePageTable& table) {
  return std::make_unique<CodePageHighBytes>(table);
}

}  // namespace linesubst
