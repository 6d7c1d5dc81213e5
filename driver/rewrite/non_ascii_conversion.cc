#include "driver/rewrite/non_ascii_conversion.h"

#include <cstring>

#include "driver/rewrite/rewriter.h"
#include "system/portable/utf.h"

namespace linesubst {
namespace {

// UTF-8 into UTF-8: well-formed text comes out as it came in, and only
// what is not well formed is converted.
class Utf8Conversion : public NonAsciiConversion {
 public:
  Utf8Conversion(bool strict, const Utf8Kernels& kernels) : strict_(strict), kernels_(kernels) {}

  bool ConvertsAscii() const override { return true; }

  size_t SameUntil(Piece piece, size_t from, size_t to) const override {
    const char* d = piece.data;
    const std::string_view bytes(d, piece.size);
    size_t j = from;
    while (j < to) {
      j += kernels_.two_byte_run(d + j, to - j);
      if (j >= to) break;
      char32_t cp;
      size_t ill;
      const size_t length = sys::Utf8SequenceAt(bytes, j, &cp, &ill);
      if (length == 0) break;
      j += length;  // may end past `to`
    }
    return j;
  }

  Converted Convert(Piece piece, size_t from, size_t limit, char** out) override {
    const char* d = piece.data;
    const size_t n = piece.size;
    const std::string_view bytes(d, n);
    char* o = *out;
    size_t j = from;
    // A character that starts before `limit` is finished past it, and then
    // nothing more is taken.
    while (j < limit) {
      // Most text goes in runs; what stops one is taken here by itself.
      const size_t run = kernels_.two_byte_run(d + j, limit - j);
      std::memcpy(o, d + j, run);
      o += run;
      j += run;
      if (j >= limit) break;
      const uint8_t b = static_cast<uint8_t>(d[j]);
      char32_t cp;
      size_t ill = 0;
      const size_t length = sys::Utf8SequenceAt(bytes, j, &cp, &ill);
      if (length == 0) {
        if (!piece.last && j + ill == n && b >= 0xC2 && b <= 0xF4) {
          *out = o;
          return {j, true, false, false};  // the next piece completes it
        }
        if (strict_) throw InvalidUtf8{piece.offset + j};
        o = sys::PutUtf8(0xFFFD, o);
        j += ill;
        continue;
      }
      std::memcpy(o, d + j, length);
      o += length;
      j += length;
    }
    *out = o;
    return {j, false, false, false};
  }

 private:
  bool strict_;
  const Utf8Kernels& kernels_;
};

// The rewriter hands over only characters that do not come back as they
// were (DoubleByteMarks), so each goes through the tables.
class CodePageConversion : public NonAsciiConversion {
 public:
  explicit CodePageConversion(const sys::CodePageTable& table) : table_(table) {}

  // Most characters of a double-byte page come back as they were and are
  // copied whole, with the ASCII around them.
  bool ConvertsAscii() const override { return false; }

  Converted Convert(Piece piece, size_t from, size_t limit, char** out) override {
    const auto* b = reinterpret_cast<const uint8_t*>(piece.data);
    const size_t n = piece.size;
    char* o = *out;
    size_t j = from;
    bool took_cr = false;
    bool took_lf = false;
    while (j < limit && b[j] >= 0x80) {
      took_cr = took_lf = false;
      const uint16_t* trail = table_.trail[b[j]];
      if (trail == nullptr) {
        o = sys::PutCode(table_, table_.single[b[j]], o);
        ++j;
      } else if (j + 1 == n && !piece.last) {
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

std::unique_ptr<NonAsciiConversion> MakeUtf8Conversion(bool strict, const Utf8Kernels& kernels) {
  return std::make_unique<Utf8Conversion>(strict, kernels);
}

std::unique_ptr<NonAsciiConversion> MakeCodePageConversion(const sys::CodePageTable& table) {
  return std::make_unique<CodePageConversion>(table);
}

// Out of line, so that the files that compile the byte rewriter's work for
// each processor level, which call it, share no code.
size_t NonAsciiConversion::SameUntil(Piece piece, size_t from, size_t to) const {
  (void)piece;
  (void)to;
  return from;
}

}  // namespace linesubst
