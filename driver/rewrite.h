// Rewriting a file as a stream: the source is read in chunks, and each is
// decoded, split, replaced, joined and encoded on its way to the destination,
// so memory stays small and constant whatever the file's size.
#ifndef LINESUBST_DRIVER_REWRITE_H_
#define LINESUBST_DRIVER_REWRITE_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "textio/encoding.h"
#include "textio/stream.h"

namespace linesubst {

// The source is read in pieces of this size: small enough that a piece is
// still in the processor's cache when it is searched and written.
constexpr size_t kReadBytes = 256 << 10;

// The whole rewrite of a text, fed its bytes in chunks: what the run writes
// for a source with these bytes. Chooses its road from the first bytes: a
// source without signature in a single-byte ANSI code page whose bytes
// survive a round trip is processed as bytes, without decoding; every other
// source goes through UTF-16.
class Rewriter {
 public:
  Rewriter(std::u16string_view from, std::u16string_view to, const TEncoding& ansi,
           const char16_t* upper, ByteSink* sink);
  ~Rewriter();

  // Raises EEncodingError (naming `source_name` and the byte offset) when
  // UTF-8 after a UTF-8 signature is not well formed.
  void Feed(std::string_view bytes, std::u16string_view source_name);
  void Finish(std::u16string_view source_name);

 private:
  class Road;
  class TextRoad;
  class ByteRoad;
  void Choose(const std::string& start);

  std::u16string from_, to_;
  const TEncoding& ansi_;
  const char16_t* upper_;
  ByteSink* sink_;
  std::string start_;  // the first bytes, until the signature is known
  std::unique_ptr<Road> road_;
};

// Rewrites the file `source` into `destination`: every line's matches of
// `from` replaced by `to`, lines joined with CR LF, in `ansi`. The
// destination keeps its old content until the new one is complete. Raises
// the failures of SourceFile, DestinationFile and Rewriter; when the
// destination cannot be created that is found out first, but reported after
// the whole source has been read, so that a problem with the source, which
// a run meets first, is the one reported.
void RewriteFile(std::u16string_view source, std::u16string_view destination,
                 std::u16string_view from, std::u16string_view to, const TEncoding& ansi);

// Whether `encoding` maps each byte to one UTF-16 unit and back to the same
// byte, CR and LF to themselves: then the text's bytes can be worked on
// directly.
bool IsByteTransparent(const TEncoding& encoding);

}  // namespace linesubst

#endif  // LINESUBST_DRIVER_REWRITE_H_
