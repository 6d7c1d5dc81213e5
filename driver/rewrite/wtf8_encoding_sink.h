// The last step of rewriting UTF-8 and UTF-16 text: the rewriter works on
// UTF-8, and this sink, in front of the destination's, makes the
// destination's encoding of it in bulk, many bytes a step (utf8_kernels.h).
//
// It takes UTF-8 in which unpaired surrogates are kept (the form Utf16ToWtf8
// makes; well-formed UTF-8 is a part of it) and passes on, in order: into a
// code page, each UTF-16 unit through the table (a character above U+FFFF
// as its two units, as the code page's own conversion takes them); into
// UTF-8, the text as it is but each unpaired surrogate as U+FFFD, and a
// high surrogate followed by a low one as the character they make together,
// as encoding the whole text would. A write may cut a character anywhere;
// Finish() passes on what is held back.
#ifndef LINESUBST_DRIVER_REWRITE_WTF8_ENCODING_SINK_H_
#define LINESUBST_DRIVER_REWRITE_WTF8_ENCODING_SINK_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "driver/rewrite/kernels/utf8_kernels.h"
#include "system/portable/codepage_table.h"
#include "textio/byte_sink.h"

namespace linesubst {

class Wtf8EncodingSink : public ByteSink {
 public:
  // The text is encoded and passed on in pieces of this many bytes.
  static constexpr size_t kPiece = 64 << 10;

  // Into the code page of `table`, or into UTF-8 without one; to `next`.
  Wtf8EncodingSink(const sys::CodePageTable* table, ByteSink* next, const Utf8Kernels& kernels);

  // Raises what `next` raises.
  void Write(std::string_view bytes) override;

  // Passes on what the last write left: a high surrogate that no low one
  // followed. Raises what `next` raises.
  void Finish();

 private:
  // The length of the start of `text` that can be passed on: whole
  // characters, and into UTF-8 not ending with a high surrogate, which the
  // next write may pair.
  size_t Passable(std::string_view text) const;
  // Encodes `text`, whole characters, and passes it on.
  void Encode(std::string_view text);
  // Encodes the character at d[j] of d[0, n), with the one after it where
  // the two are halves of one; returns its end.
  size_t PutCharacter(const char* d, size_t j, size_t n, char** out) const;

  const sys::CodePageTable* table_;
  ByteSink* next_;
  const Utf8Kernels& kernels_;
  // The table's U+0080 to U+00FF column for the kernel, where the code page
  // is single-byte.
  std::array<uint8_t, 128> latin_{};
  const uint8_t* latin_or_null_ = nullptr;
  std::string held_;  // what Passable() left of the last write
  std::unique_ptr<char[]> out_;
};

}  // namespace linesubst

#endif  // LINESUBST_DRIVER_REWRITE_WTF8_ENCODING_SINK_H_
