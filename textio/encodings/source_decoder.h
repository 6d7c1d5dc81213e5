// Decoding a source's text chunk by chunk, with the same result as decoding
// it whole.
#ifndef LINESUBST_TEXTIO_ENCODINGS_SOURCE_DECODER_H_
#define LINESUBST_TEXTIO_ENCODINGS_SOURCE_DECODER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "textio/encodings/encoding.h"

namespace linesubst {

// Turns the bytes after a source's signature, fed in chunks of any size, into
// its text in `encoding`: a character cut off by a chunk's end waits for the
// next chunk.
class SourceDecoder {
 public:
  // `signature_size` bytes of the file come before the first byte fed; it
  // only serves to count offsets from the start of the file.
  SourceDecoder(const TEncoding& encoding, size_t signature_size);

  // Appends the text of the next `bytes` to *text. Returns false when the
  // encoding is UTF-8 and a sequence is not well formed; *invalid_at is then
  // that sequence's offset from the start of the file.
  bool Feed(std::string_view bytes, std::u16string* text, uint64_t* invalid_at);

  // Ends the text: appends what is held. Returns false as Feed does, also for
  // a UTF-8 sequence that the end cut off.
  bool Finish(std::u16string* text, uint64_t* invalid_at);

 private:
  bool Decode(std::string_view bytes, bool last, std::u16string* text, uint64_t* invalid_at);

  const TEncoding& encoding_;
  std::string held_;       // a character cut off by the last chunk's end
  uint64_t consumed_ = 0;  // bytes of the file decoded so far, signature included
  std::u16string piece_;   // reused for each chunk's text
};

}  // namespace linesubst

#endif  // LINESUBST_TEXTIO_ENCODINGS_SOURCE_DECODER_H_
