// The characters of a source that are not ASCII, for the byte rewriter.
//
// The byte rewriter works on the bytes of every source whose ASCII
// characters are single bytes of the same value, in the source and in the
// destination: UTF-8 into UTF-8, and every ANSI code page into itself. When
// the search text can match nothing but ASCII, only the characters whose
// first byte is above 0x7F can need converting, and this does it, exactly
// as decoding and encoding the whole text would: UTF-8 that is not well
// formed, and characters of a code page that do not come back as they were.
// (UTF-8 for another encoding is encoded as it goes out: Wtf8EncodingSink.)
#ifndef LINESUBST_DRIVER_REWRITE_NON_ASCII_CONVERSION_H_
#define LINESUBST_DRIVER_REWRITE_NON_ASCII_CONVERSION_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "driver/rewrite/kernels/utf8_kernels.h"
#include "driver/rewrite/piece.h"
#include "system/portable/codepage_table.h"

namespace linesubst {

class NonAsciiConversion {
 public:
  // The most bytes written for one byte converted, and the room a call
  // needs past them.
  static constexpr size_t kMaxGrowth = 3;
  static constexpr size_t kSlack = 64;

  struct Converted {
    size_t end;    // the first byte not converted
    bool cut;      // the character at `end` needs bytes after the piece
    bool took_cr;  // the last character converted took a CR as its trail byte
    bool took_lf;  // ... or an LF
  };

  virtual ~NonAsciiConversion() = default;

  // Whether Convert takes ASCII too. Then the rewriter hands it all the
  // text between line ends and matches; else only the characters that
  // start with a byte above 0x7F and need converting.
  virtual bool ConvertsAscii() const = 0;

  // With ConvertsAscii(): the end of the characters of `piece` from
  // `from` that come out as they came in, so need no converting, going
  // past `to` only to finish one; less than `to` where one does not, or
  // where one is cut off by the piece's end.
  virtual size_t SameUntil(Piece piece, size_t from, size_t to) const;

  // Converts the characters of `piece` from `from` that start before
  // `limit` (at most the piece's size), going past it only to finish one
  // (without ConvertsAscii(), the byte at `from` is above 0x7F and it stops
  // at the first character that starts with a byte below 0x80); appends the
  // destination's bytes at *out (room for kMaxGrowth bytes a byte and
  // kSlack more). Throws InvalidUtf8 for UTF-8 checked strictly that is not
  // well formed.
  virtual Converted Convert(Piece piece, size_t from, size_t limit, char** out) = 0;
};

// UTF-8 into UTF-8, ASCII too. With `strict`, a sequence that is not well
// formed throws InvalidUtf8; otherwise it becomes U+FFFD.
std::unique_ptr<NonAsciiConversion> MakeUtf8Conversion(bool strict, const Utf8Kernels& kernels);

// A code page, single-byte or double-byte, into itself, through the tables:
// for the characters DoubleByteMarks finds that do not come back as they
// were.
std::unique_ptr<NonAsciiConversion> MakeCodePageConversion(const sys::CodePageTable& table);

}  // namespace linesubst

#endif  // LINESUBST_DRIVER_REWRITE_NON_ASCII_CONVERSION_H_
