// The last step of rewriting UTF-8 and UTF-16 text: the rewriter works on
// UTF-8, and this sink, in front of the destination's, makes the
// destination's encoding of it in bulk, many bytes a step (utf8_kernels.h).
//
// It takes UTF-8 in which unpaired surrogates are kept (the form Utf16ToWtf8
// makes; well-formed UTF-8 is a part of it) and passes on, in order: into a
// code page, each UTF-16 unit through the table (a character above U+FFFF
// as its two units, as the code page's own conversion takes them); into
// UTF-8, the text as it is but each unpaired surrogate as U+FFFD. A write
// may cut a character anywhere; the text written in all ends on a whole
// one.
#ifndef LINESUBST_TEXTIO_WTF8_ENCODING_SINK_H_
#define LINESUBST_TEXTIO_WTF8_ENCODING_SINK_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "system/codepage_table.h"
#include "textio/byte_sink.h"
#include "textio/utf8_kernels.h"

namespace linesubst {

class Wtf8EncodingSink : public ByteSink {
 public:
  // Into the code page of `table`, or into UTF-8 without one; to `next`.
  Wtf8EncodingSink(const sys::CodePageTable* table, ByteSink* next, const Utf8Kernels& kernels);

  // Raises what `next` raises.
  void Write(std::string_view bytes) override;

 private:
  // Encodes `text`, whole characters, and passes it on.
  void Pass(std::string_view text);
  // Encodes the character at d[j] by itself; returns its end.
  size_t PutCharacter(const char* d, size_t j, char** out) const;

  const sys::CodePageTable* table_;
  ByteSink* next_;
  const Utf8Kernels& kernels_;
  // The table's U+0080 to U+00FF column for the kernel, where the code page
  // is single-byte.
  std::array<uint8_t, 128> latin_{};
  const uint8_t* latin_or_null_ = nullptr;
  std::string held_;  // the start of a character the last write cut off
  std::unique_ptr<char[]> out_;
};

}  // namespace linesubst

#endif  // LINESUBST_TEXTIO_WTF8_ENCODING_SINK_H_
