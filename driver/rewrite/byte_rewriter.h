// The rewrite of a text worked on as bytes, without decoding it.
//
// It takes a single-byte code page that maps bytes one to one onto
// characters and back, where decoding and encoding would give back the same
// bytes: they are searched and copied as they are. And it takes every text
// whose ASCII characters are single bytes in the source and the destination
// alike (UTF-8 into UTF-8, a double-byte code page into itself) when the
// search text can match only ASCII: the ASCII bytes are searched and copied
// as they are, and the other characters converted where they need it
// (non_ascii_conversion.h).
#ifndef LINESUBST_DRIVER_REWRITE_BYTE_REWRITER_H_
#define LINESUBST_DRIVER_REWRITE_BYTE_REWRITER_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "driver/rewrite/byte_output.h"
#include "driver/rewrite/double_byte_marks.h"
#include "driver/rewrite/kernels.h"
#include "driver/rewrite/line_end_rule.h"
#include "driver/rewrite/non_ascii_conversion.h"
#include "driver/rewrite/piece.h"
#include "driver/rewrite/replace.h"
#include "driver/rewrite/rewriter.h"
#include "textio/byte_sink.h"

namespace linesubst {

// What the byte rewriter takes its text as.
struct ByteForm {
  // The character of each byte, where a byte is one; each byte compares
  // through the folded form of its character.
  std::u16string_view byte_units;
  std::string_view preamble;  // the destination's signature, written first
  std::string to_bytes;       // the replacement, encoded
  // Converts the characters that start with a byte above 0x7F; then the
  // search text must be one that matches only ASCII. Null where every byte
  // is a character that comes back as it is.
  std::unique_ptr<NonAsciiConversion> non_ascii;
  // For text in a double-byte code page: marks the characters to convert.
  std::unique_ptr<DoubleByteMarks> double_byte;
  size_t signature_size = 0;  // the bytes of the file before the first byte fed
};

class ByteRewriter : public Rewriter {
 public:
  // Rewrites into `sink` with the kernels' byte pass, scan and dense
  // replacement.
  ByteRewriter(const SearchText& search, ByteForm form, const Kernels& kernels, ByteSink* sink);

  void Feed(std::string_view bytes) override;
  void Finish() override;

 private:
  // The byte pass's steps, which read what is made here and write the
  // output.
  friend class PieceWork;

  // Pieces are worked on in blocks of this size: scanned, then rewritten
  // while still in the processor's nearest cache.
  static constexpr size_t kBlockBytes = 4096;
  // The bytes a converter is handed at a time, for the output's room.
  static constexpr size_t kStep = 4096;
  // Offsets within a piece are counted in 32 bits.
  static constexpr size_t kMaxPiece = 1 << 30;

  // Works on `data`, the bytes held back from the piece before and the new
  // ones, the text's last if `last`, with the byte pass; keeps what the
  // next piece needs and returns where the bytes it holds back start.
  size_t Work(std::string_view data, bool last);
  // Converts the bytes of `piece` from `from` to `to` to the output at
  // `out` and returns its new end; *end, if given, gets where it stopped:
  // `to`, or a character cut off by the piece's end (only when `to` is the
  // piece's size).
  char* ConvertSpan(char* out, Piece piece, size_t from, size_t to, size_t* end = nullptr);

  const BytePass& pass_;
  const ByteScan& scan_;
  const DenseReplace& dense_replace_;
  SearchText search_;
  std::unique_ptr<NonAsciiConversion> non_ascii_;
  std::unique_ptr<DoubleByteMarks> double_byte_;
  std::array<char16_t, 256> keys_;  // each byte's folded character
  bool never_matches_;
  // Whether all the text between marks goes through non_ascii_, ASCII
  // too (NonAsciiConversion::ConvertsAscii), rather than only what it marks.
  bool converts_spans_;
  // A one-byte search text and a replacement short enough for
  // DenseReplace, in text that is copied as it is.
  bool dense_;
  ByteScanSpec spec_;
  std::vector<uint64_t> word_terms_;  // the search text as words to compare, if it can be
  std::string to_bytes_;
  std::string to_padded_;        // to_bytes_ and ByteOutput::kSpare bytes more
  std::array<bool, 256> stops_;  // the bytes whose marks TakeMatches leaves to the steps

  // Masks and offsets of one block of the scan; the speed of the scan's
  // writes and reads depends on where they lie, so they start on a cache
  // line.
  alignas(64) std::array<uint64_t, kBlockBytes / 64> masks_;
  alignas(64) std::array<uint32_t, kBlockBytes + 16> marked_;

  ByteOutput output_;

  // What the work on one piece leaves the next: Work alone changes them.
  // The bytes it held back, from the start of a possible match or of a
  // character that the piece's end cut off.
  std::string held_;
  uint64_t offset_;  // the file offset of the next piece's first byte, held bytes included
  LineEndCarry line_ends_;
};

}  // namespace linesubst

#endif  // LINESUBST_DRIVER_REWRITE_BYTE_REWRITER_H_
