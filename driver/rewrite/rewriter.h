// The rewrite of a source's text as a stream: the bytes after the signature
// arrive in pieces, and each is decoded, split into lines, replaced, joined
// and encoded on its way to the destination, so memory stays small and
// constant whatever the file's size.
//
// A line is the text between two line ends (CR LF, a CR alone or an LF
// alone) as the stream meets them, so a match never spans a line end; every
// line goes out with CR LF after it, the last one too, in the destination's
// encoding after that encoding's signature. The bytes are those that
// decoding the whole text, replacing line by line and encoding the whole
// result give. The engine opens no file and asks the system for nothing by
// itself: the caller hands it the encodings, tables and kernels, and names
// the file where the text went wrong. The ANSI encoding it is handed
// converts through the code-page service (system/codepage.h), which on
// Windows is the system's own conversion. The forms of the rewrite, and
// the choice between them: choose_rewriter.h.
#ifndef LINESUBST_DRIVER_REWRITE_REWRITER_H_
#define LINESUBST_DRIVER_REWRITE_REWRITER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "driver/rewrite/kernels.h"
#include "system/portable/codepage_table.h"
#include "textio/encoding.h"

namespace linesubst {

// What a source's text is in, as its signature tells.
enum class SourceKind {
  kAnsi,     // no signature: the ANSI code page, the destination's
  kUtf8,     // EF BB BF
  kUtf16Le,  // FF FE: UTF-16, low byte first
  kUtf16Be,  // FE FF: UTF-16, high byte first
};

// What a rewrite works with.
struct RewriteParameters {
  std::u16string_view from;  // the search text
  std::u16string_view to;    // its replacement
  // What the source's text is in, and the bytes of the file before it.
  SourceKind source = SourceKind::kAnsi;
  size_t signature_size = 0;
  // The destination's encoding, its code page, and that code page's tables:
  // null for UTF-8, and for a code page the program has no tables of.
  const TEncoding* ansi = nullptr;
  uint32_t ansi_code_page = 0;
  const sys::CodePageTable* ansi_table = nullptr;
  const char16_t* upper = nullptr;  // the case folding, 65,536 entries
  // The work of one processor level: the program's is BestKernels(), a
  // test or a benchmark asks for another. Every level gives the same bytes.
  const Kernels* kernels = nullptr;
};

// The encoding of the source's text.
inline const TEncoding& SourceEncoding(const RewriteParameters& parameters) {
  switch (parameters.source) {
    case SourceKind::kUtf8:
      return TEncoding::UTF8();
    case SourceKind::kUtf16Le:
      return TEncoding::Unicode();
    case SourceKind::kUtf16Be:
      return TEncoding::BigEndianUnicode();
    case SourceKind::kAnsi:
      break;
  }
  return *parameters.ansi;
}

// What Feed and Finish throw when the source is UTF-8 after a signature
// and a sequence is not well formed: the offset in the file of its first
// byte.
struct InvalidUtf8 {
  uint64_t offset;
};

class Rewriter {
 public:
  virtual ~Rewriter() = default;
  // Takes the next bytes of the text. Throws InvalidUtf8, and what the sink
  // raises.
  virtual void Feed(std::string_view bytes) = 0;
  // Ends the text: the last line gets its line end, and everything goes
  // out. Throws as Feed does.
  virtual void Finish() = 0;
};

}  // namespace linesubst

#endif  // LINESUBST_DRIVER_REWRITE_REWRITER_H_
