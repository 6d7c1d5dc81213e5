// The choice of the rewrite's form for a source, and the rewriter of that
// form.
//
// Every form writes the same bytes: those of the whole text decoded,
// replaced line by line and encoded (tests/reference). They differ in how
// much of the text they decode, and the choice takes the one that decodes
// least for the source's encoding, the destination's and the search text.
#ifndef LINESUBST_DRIVER_REWRITE_CHOOSE_REWRITER_H_
#define LINESUBST_DRIVER_REWRITE_CHOOSE_REWRITER_H_

#include <memory>

#include "driver/rewrite/replace.h"
#include "driver/rewrite/rewriter.h"
#include "textio/byte_sink.h"
#include "textio/encoding.h"

namespace linesubst {

enum class RewriteForm {
  // A source without signature in an ANSI code page whose every byte is a
  // character that comes back as that byte (IsByteTransparent: single-byte
  // code pages), into itself: any search text, searched and copied as
  // bytes, never decoded.
  kTransparentCodePage,
  // The forms below take a search text that can match only ASCII: they
  // search the ASCII bytes as they are, and convert the other characters
  // where they need it (non_ascii_conversion.h).
  //
  // UTF-8 into UTF-8, after a signature or as the ANSI code page 65001:
  // copied as it is once checked.
  kUtf8IntoUtf8,
  // UTF-8 worked on as bytes, the destination's encoding made of it as it
  // goes out (wtf8_encoding_sink.h): into a code page, or into UTF-8 when
  // the replacement's surrogates could pair with each other.
  kUtf8Encoded,
  // UTF-16 turned into UTF-8 as it comes in, then as kUtf8Encoded.
  kUtf16ViaUtf8,
  // A source without signature in any other ANSI code page, into itself,
  // where no character made of bytes above 0x7F can be part of a match:
  // double-byte code pages above all, the characters that do not come back
  // as they were found by double_byte_marks.h and converted by the tables.
  kCodePageAsciiSearch,
  // Every other source, whatever its encoding: decoded into UTF-16 whole,
  // searched and encoded (decoding_rewriter.h).
  kDecoded,
};

// The form that rewrites the source `parameters` describes, searched for
// `search`, its search text.
RewriteForm ChooseRewriteForm(const RewriteParameters& parameters, const SearchText& search);

// The rewriter of the form ChooseRewriteForm gives, writing to `sink`, with
// parameters.kernels, which must be given.
std::unique_ptr<Rewriter> MakeRewriter(const RewriteParameters& parameters, ByteSink* sink);

// Whether `encoding` maps each byte to one UTF-16 unit and back to the same
// byte, CR and LF to themselves: then its text's bytes can be worked on
// directly.
bool IsByteTransparent(const TEncoding& encoding);

}  // namespace linesubst

#endif  // LINESUBST_DRIVER_REWRITE_CHOOSE_REWRITER_H_
