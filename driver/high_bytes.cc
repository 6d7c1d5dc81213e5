#include "driver/high_bytes.h"

#include <array>
#include <cstring>

#include "system/utf.h"
#include "textio/source_file.h"
#include "textio/utf16_to_wtf8.h"

namespace linesubst {
namespace {

// The U+0080 to U+00FF column of a single-byte code page, for
// Utf8Kernels::to_single_byte; empty for a double-byte one.
std::array<uint8_t, 128> LatinColumn(const sys::CodePageTable* table, bool* single_byte) {
  std::array<uint8_t, 128> latin{};
  *single_byte = table != nullptr && !table->double_byte();
  if (*single_byte) {
    for (size_t k = 0; k < latin.size(); ++k) latin[k] = table->to_byte[0][0x80 + k];
  }
  return latin;
}

// What the two UTF-8 converters share: the runs the kernels take.
class Utf8Runs {
 public:
  Utf8Runs(const sys::CodePageTable* destination, const Utf8Kernels& kernels)
      : destination_(destination), kernels_(kernels) {
    bool single_byte;
    latin_ = LatinColumn(destination, &single_byte);
    latin_or_null_ = single_byte ? latin_.data() : nullptr;
  }

  // Converts the run of ASCII and two-byte characters at d[j, limit) and
  // returns its end.
  size_t Run(const char* d, size_t j, size_t limit, char** out) const {
    if (destination_ != nullptr) {
      return j + kernels_.to_single_byte(d + j, limit - j, latin_or_null_, out);
    }
    const size_t run = kernels_.two_byte_run(d + j, limit - j);
    std::memcpy(*out, d + j, run);
    *out += run;
    return j + run;
  }

  // The kernel's run, checked only.
  size_t RunLength(const char* d, size_t j, size_t limit) const {
    return kernels_.two_byte_run(d + j, limit - j);
  }

 protected:
  const sys::CodePageTable* destination_;

 private:
  const Utf8Kernels& kernels_;
  std::array<uint8_t, 128> latin_;
  const uint8_t* latin_or_null_;
};

class Utf8HighBytes : public HighBytes, private Utf8Runs {
 public:
  Utf8HighBytes(bool strict, const sys::CodePageTable* destination, std::u16string_view name,
                const Utf8Kernels& kernels)
      : Utf8Runs(destination, kernels), strict_(strict), name_(name) {}

  bool ConvertsAscii() const override { return true; }

  // Into UTF-8, well-formed text comes out as it came in.
  size_t SameUntil(const char* d, size_t from, size_t to, size_t n) const override {
    if (destination_ != nullptr) return from;
    const std::string_view bytes(d, n);
    size_t j = from;
    while (j < to) {
      j += RunLength(d, j, to);
      if (j >= to) break;
      char32_t cp;
      size_t ill;
      const size_t length = sys::Utf8SequenceAt(bytes, j, &cp, &ill);
      if (length == 0) break;
      j += length;  // may end past `to`
    }
    return j;
  }

  Converted Convert(const char* d, size_t i, size_t n, size_t limit, bool last, uint64_t offset,
                    char** out) override {
    const std::string_view bytes(d, n);
    char* o = *out;
    size_t j = i;
    for (;;) {
      // Most text goes in runs; what stops one is taken here by itself.
      j = Run(d, j, limit, &o);
      if (j >= limit) break;
      const uint8_t b = static_cast<uint8_t>(d[j]);
      char32_t cp;
      size_t ill = 0;
      const size_t length = sys::Utf8SequenceAt(bytes, j, &cp, &ill);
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
  std::u16string name_;
};

class Wtf8HighBytes : public HighBytes, private Utf8Runs {
 public:
  Wtf8HighBytes(const sys::CodePageTable* destination, const Utf8Kernels& kernels)
      : Utf8Runs(destination, kernels) {}

  bool ConvertsAscii() const override { return true; }

  Converted Convert(const char* d, size_t i, size_t n, size_t limit, bool, uint64_t,
                    char** out) override {
    const auto* b = reinterpret_cast<const uint8_t*>(d);
    char* o = *out;
    size_t j = i;
    for (;;) {
      j = Run(d, j, limit, &o);
      if (j >= limit) break;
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
};

// The rewriter hands over only characters that do not come back as they
// were (DoubleByteMarks), so each goes through the tables.
class CodePageHighBytes : public HighBytes {
 public:
  explicit CodePageHighBytes(const sys::CodePageTable& table) : table_(table) {}

  // Most characters of a double-byte page come back as they were and are
  // copied whole, with the ASCII around them.
  bool ConvertsAscii() const override { return false; }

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
                                             std::u16string_view source_name,
                                             const Utf8Kernels& kernels) {
  return std::make_unique<Utf8HighBytes>(strict, destination, source_name, kernels);
}

std::unique_ptr<HighBytes> MakeWtf8HighBytes(const sys::CodePageTable* destination,
                                             const Utf8Kernels& kernels) {
  return std::make_unique<Wtf8HighBytes>(destination, kernels);
}

std::unique_ptr<HighBytes> MakeCodePageHighBytes(const sys::CodePageTable& table) {
  return std::make_unique<CodePageHighBytes>(table);
}

}  // namespace linesubst
