// The text of a file as a stream: decoding a source chunk by chunk, and
// joining lines and encoding them for the destination chunk by chunk. Both
// give exactly the result of doing the whole text at once, with memory that
// does not grow with the text.
#ifndef LINESUBST_TEXTIO_STREAM_H_
#define LINESUBST_TEXTIO_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "textio/encoding.h"

namespace linesubst {

// Bytes in memory that can change hands, so that a sink can keep them
// instead of copying them.
struct ByteBlock {
  std::unique_ptr<char[]> data;
  size_t capacity = 0;
  size_t size = 0;  // the bytes in use, from the start
};

// Where encoded bytes go.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Write(std::string_view bytes) = 0;
  // Writes the bytes of *block and leaves an empty block in its place: the
  // same memory, or other memory of any capacity (none included).
  virtual void Hand(ByteBlock* block) {
    Write(std::string_view(block->data.get(), block->size));
    block->size = 0;
  }
};

// A ByteSink that keeps everything, for tests and small texts.
class StringSink : public ByteSink {
 public:
  void Write(std::string_view bytes) override { bytes_.append(bytes); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Turns a source's bytes, fed in chunks of any size, into its text: the
// signature (EF BB BF, FF FE, FE FF) chooses the encoding, as
// TEncoding::GetBufferEncoding does for the whole file, and is not part of
// the text; without one the bytes are in `default_encoding`.
class SourceDecoder {
 public:
  explicit SourceDecoder(const TEncoding& default_encoding);

  // Appends the text of the next `bytes` to *text; a character cut off by
  // the chunk's end is completed by the next chunk. Returns false when the
  // source is UTF-8 and a sequence is not well formed; *invalid_at is then
  // that sequence's offset from the start of the source.
  bool Feed(std::string_view bytes, std::u16string* text, size_t* invalid_at);

  // Ends the source: appends what is left. Returns false as Feed does, also
  // for a UTF-8 sequence that the end cut off.
  bool Finish(std::u16string* text, size_t* invalid_at);

 private:
  bool Decode(std::string_view bytes, bool last, std::u16string* text, size_t* invalid_at);
  // Reads the signature from the bytes held so far, then decodes the rest.
  bool DecideAndDecode(bool last, std::u16string* text, size_t* invalid_at);

  const TEncoding* default_encoding_;
  const TEncoding* encoding_;
  bool decided_ = false;
  std::string pending_;    // bytes held back: the start, or a cut-off character
  uint64_t consumed_ = 0;  // bytes of the source decoded so far
};

// Makes every CR LF, lone CR and lone LF of a text that arrives in pieces a
// CR LF, and ends an unfinished last line with one: the line ends of the
// destination.
class LineEnds {
 public:
  void Feed(std::u16string_view text, std::u16string* out);
  void Finish(std::u16string* out);

 private:
  bool after_cr_ = false;   // the last unit fed was CR
  bool line_open_ = false;  // text since the last line end
};

// Encodes text that arrives in pieces in `encoding` (after its signature,
// when `write_bom`) and writes it to `sink` in pieces of about `flush_bytes`.
// A surrogate pair cut in two by the pieces is encoded as one character.
class TextEncoder {
 public:
  TextEncoder(const TEncoding& encoding, bool write_bom, ByteSink* sink,
              size_t flush_bytes = 1 << 20);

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

#endif  // LINESUBST_TEXTIO_STREAM_H_
