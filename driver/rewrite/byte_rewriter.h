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

#include "driver/rewrite/double_byte_marks.h"
#include "driver/rewrite/kernels/kernels.h"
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
  // Rewrites into `sink` with `kernels`' scan and dense replacement.
  ByteRewriter(const SearchText& search, ByteForm form, const Kernels& kernels, ByteSink* sink);

  void Feed(std::string_view bytes) override;
  void Finish() override;

 private:
  // The output goes to the sink in pieces of this size.
  static constexpr size_t kOutputBytes = 256 << 10;
  // Pieces are worked on in blocks of this size: scanned, then rewritten
  // while still in the processor's nearest cache.
  static constexpr size_t kBlockBytes = 4096;
  // The bytes a converter is handed at a time, for the output's room.
  static constexpr size_t kStep = 4096;
  // What Append may move past the end of what it appends.
  static constexpr size_t kSpare = 128;
  // Offsets within a piece are counted in 32 bits.
  static constexpr size_t kMaxPiece = 1 << 30;

  // The work on one piece, mark by mark (byte_rewriter_pass.h), one class
  // for each processor level.
  template <Level kLevel>
  class Pass;

  // Scans and rewrites a piece: the text held back from the last piece and
  // the new bytes, or at the end only what is held. It runs process_, the
  // form of ProcessAt for the kernels' level.
  void Process(std::string_view data, bool last);
  // Process compiled for `kLevel`, in the file of that level; it runs
  // Pass<kLevel> by RunPass.
  template <Level kLevel>
  void ProcessAt(std::string_view data, bool last);
  template <Level kLevel>
  void RunPass(std::string_view data, bool last);
  // Inlined: it runs twice for every match.
  __attribute__((always_inline)) char* Append(char* out, const char* p, size_t count,
                                              const char* readable_end);
  // The line ends the destination gets where the source's are not CR LF
  // (a CR LF goes out with the text around it): an LF after a lone CR,
  // which went out with the text, or a CR LF in place of a lone LF and after
  // an open last line.
  enum class LineEnd { kLfAfterCr, kCrLf };
  // Writes `end` at `out` and returns the output's new end: every line end
  // the rewriter writes goes out here. Inlined: it runs for every lone CR
  // and LF.
  __attribute__((always_inline)) char* WriteLineEnd(char* out, LineEnd end);
  // Converts the bytes of `piece` from `from` to `to` to the output at
  // `out` and returns its new end; *end, if given, gets where it stopped:
  // `to`, or a character cut off by the piece's end (only when `to` is the
  // piece's size).
  char* ConvertSpan(char* out, Piece piece, size_t from, size_t to, size_t* end = nullptr);
  void Put(const char* p, size_t count);
  // Returns the output position, with room for `count` bytes after it.
  char* Room(char* out, size_t count);
  void Flush();

  ByteSink* sink_;
  void (ByteRewriter::*process_)(std::string_view data, bool last);
  const ByteScan& scan_;
  const DenseReplace& dense_replace_;
  SearchText search_;
  std::unique_ptr<NonAsciiConversion> non_ascii_;
  std::unique_ptr<DoubleByteMarks> double_byte_;
  uint64_t offset_;                 // the file offset of the next byte fed, held bytes included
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
  std::string to_padded_;  // to_bytes_ and 128 bytes more

  // Masks and offsets of one block of the scan; the speed of the scan's
  // writes and reads depends on where they lie, so they start on a cache
  // line.
  alignas(64) std::array<uint64_t, 4096 / 64> masks_;
  alignas(64) std::array<uint32_t, 4096 + 16> marked_;

  // The output, which goes to the sink whenever it is full: its size and
  // kSpare bytes more, for the whole moves of Append.
  std::unique_ptr<char[]> out_;
  char* out_limit_;
  char* pos_;

  std::string held_;             // the start of a possible match, cut off by a piece's end
  bool ended_with_cr_ = false;   // a CR ended the last piece; its LF, if any, comes next
  bool line_open_ = false;       // text since the last line end
  std::array<bool, 256> stops_;  // the bytes whose marks TakeMatches leaves to the steps
};

// The levels' forms of ProcessAt (byte_rewriter.cc and the files of the
// vector levels).
template <>
void ByteRewriter::ProcessAt<Level::kPlain>(std::string_view data, bool last);
template <>
void ByteRewriter::ProcessAt<Level::kAvx2>(std::string_view data, bool last);
template <>
void ByteRewriter::ProcessAt<Level::kAvx512>(std::string_view data, bool last);

}  // namespace linesubst

#endif  // LINESUBST_DRIVER_REWRITE_BYTE_REWRITER_H_
