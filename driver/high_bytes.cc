#include "driver/high_bytes.h"

#include <cstring>

#include "system/utf.h"
#include "textio/source_file.h"
#include "textio/utf16_to_wtf8.h"

namespace linesubst {
namespace {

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
                    char** out) override {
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
      if (length == 0) return sys::PutUtf8(cp, o);
      std::memcpy(o, from, length);
      return o + length;
    }
    if (cp < 0x10000) return sys::PutCode(*destination_, static_cast<char16_t>(cp), o);
    // Above U+FFFF: two units, each a character the code page lacks.
    cp -= 0x10000;
    o = sys::PutCode(*destination_, static_cast<char16_t>(0xD800 + (cp >> 10)), o);
    return sys::PutCode(*destination_, static_cast<char16_t>(0xDC00 + (cp & 0x3FF)), o);
  }

  bool strict_;
  const sys::CodePageTable* destination_;
  std::u16string name_;
};

class Wtf8HighBytes : public HighBytes {
 public:
  explicit Wtf8HighBytes(const sys::CodePageTable* destination) : destination_(destination) {}

  Converted Convert(const char* d, size_t i, size_t n, size_t limit, bool, uint64_t,
                    char** out) override {
    const auto* b = reinterpret_cast<const uint8_t*>(d);
    char* o = *out;
    size_t j = i;
    while (j < limit && b[j] >= 0x80) {
      const size_t length = b[j] < 0xE0 ? 2 : b[j] < 0xF0 ? 3 : 4;
      if (j + length > n) break;  // never made: the text comes in whole characters
      if (destination_ == nullptr) {
        if (b[j] == 0xED && b[j + 1] >= 0xA0) {
          o = sys::PutUtf8(0xFFFD, o);  // an unpaired surrogate
        } else {
          std::memcpy(o, d + j, length);
          o += length;
        }
      } else {
        char16_t units[2];
        size_t count;
        Wtf8UnitsAt(d + j, units, &count);
        for (size_t k = 0; k < count; ++k) o = sys::PutCode(*destination_, units[k], o);
      }
      j += length;
    }
    *out = o;
    return {j, false, false, false};
  }

 private:
  const sys::CodePageTable* destination_;
};

// The rewriter hands over only characters that do not come back as they
// were (DoubleByteMarks), so each goes through the tables.
class CodePageHighBytes : public HighBytes {
 public:
  explicit CodePageHighBytes(const sys::CodePageTable& table) : table_(table) {}

  Converted Convert(const char* d, size_t i, size_t n, size_t limit, bool last, uint64_t,
                    char** out) override {
    const auto* b = reinterpret_cast<const uint8_t*>(d);
    char* o = *out;
    size_t j = i;
    bool took_cr = false;
    bool took_lf = false;
    while (j < limit && b[j] >= 0x80) {
      took_cr = took_lf = false;
      const uint16_t* trail = table_.trail[b[j]];
      if (trail == nullptr) {
        o = sys::PutCode(table_, table_.single[b[j]], o);
        ++j;
      } else if (j + 1 == n && !last) {
        *out = o;
        return {j, true, false, false};  // the next piece has its trail byte
      } else if (j + 1 == n || b[j + 1] == 0) {
        // Without a trail byte a lead byte is a character of its own, and a
        // zero byte after it stays one too.
        o = sys::PutCode(table_, table_.lone_lead, o);
        ++j;
      } else {
        o = sys::PutCode(table_, trail[b[j + 1]], o);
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
