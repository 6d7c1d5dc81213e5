// The rewrite of a source's text as a stream: the bytes after the signature
// arrive in pieces, and each is decoded, split into lines, replaced, joined
// and encoded on its way to the destination, so memory stays small and
// constant whatever the file's size.
//
// This is how the program carries out the line list (TStringList) that
// reading and writing share: the lines LoadFromFile would make are the text
// between line ends as the stream meets them; ReplaceAllIgnoreCase applies
// within each, so a match never spans a line end; SaveToFile's CR LF after
// every line and its ANSI encoding are applied as each piece goes out. The
// result is byte for byte what the whole-buffer form gives
// (tests/reference), with memory that does not grow with the file. The
// forms of the rewrite, and the choice between them: choose_rewriter.h.
#ifndef LINESUBST_DRIVER_REWRITE_REWRITER_H_
#define LINESUBST_DRIVER_REWRITE_REWRITER_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "driver/rewrite/kernels/processor.h"
#include "textio/encoding.h"

namespace linesubst {

// What a rewrite works with.
struct RewriteParameters {
  std::u16string_view from;         // the search text
  std::u16string_view to;           // its replacement
  const TEncoding* source;          // the encoding the source's signature names, or ansi
  size_t signature_size = 0;        // bytes of the file before the text
  const TEncoding* ansi;            // the destination's encoding
  const char16_t* upper;            // the case folding (sys::UpperCaseTable)
  std::u16string_view source_name;  // names the source in a failure's message
  // The processor level whose kernels do the work: the best this processor
  // has, unless a test asks for another. Every level gives the same bytes.
  VectorPath path = BestVectorPath();
};

class Rewriter {
 public:
  virtual ~Rewriter() = default;
  // Takes the next bytes of the text. Raises EEncodingError naming the source
  // and the byte's offset in the file when the source is UTF-8 and a sequence
  // is not well formed.
  virtual void Feed(std::string_view bytes) = 0;
  // Ends the text: the last line gets its line end, and everything goes out.
  virtual void Finish() = 0;
};

}  // namespace linesubst

#endif  // LINESUBST_DRIVER_REWRITE_REWRITER_H_
