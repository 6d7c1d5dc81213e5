// Encoding the destination's text as it arrives in pieces.
#ifndef LINESUBST_TEXTIO_ENCODINGS_TEXT_ENCODER_H_
#define LINESUBST_TEXTIO_ENCODINGS_TEXT_ENCODER_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "textio/encodings/byte_sink.h"
#include "textio/encodings/encoding.h"

namespace linesubst {

// Encodes text that arrives in pieces in `encoding`, after the encoding's
// signature, and writes it to `sink` in pieces of about `flush_bytes`. A
// surrogate pair cut in two by the pieces is encoded as one character.
class TextEncoder {
 public:
  TextEncoder(const TEncoding& encoding, ByteSink* sink, size_t flush_bytes = 1 << 20);

  void Feed(std::u16string_view text);
  void Finish();

 private:
  void Flush(bool last);

  const TEncoding& encoding_;
  ByteSink* sink_;
  size_t flush_units_;
  std::u16string buffer_;
};

}  // namespace linesubst

#endif  // LINESUBST_TEXTIO_ENCODINGS_TEXT_ENCODER_H_
