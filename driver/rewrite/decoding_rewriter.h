// The general form of the rewrite, for every source the byte rewriter
// cannot take (a search text that may match more than ASCII): the text, in
// any encoding, decoded into UTF-16 and searched there.
#ifndef LINESUBST_DRIVER_REWRITE_DECODING_REWRITER_H_
#define LINESUBST_DRIVER_REWRITE_DECODING_REWRITER_H_

#include <string>
#include <string_view>

#include "driver/rewrite/line_ends.h"
#include "driver/rewrite/replace.h"
#include "driver/rewrite/rewriter.h"
#include "textio/byte_sink.h"
#include "textio/source_decoder.h"
#include "textio/text_encoder.h"

namespace linesubst {

// Decodes each piece, makes its line ends CR LF, replaces and encodes.
class DecodingRewriter : public Rewriter {
 public:
  DecodingRewriter(const RewriteParameters& parameters, ByteSink* sink);

  void Feed(std::string_view bytes) override;
  void Finish() override;

 private:
  // Rewrites text_, the text decoded last, into the destination.
  void RewriteDecoded();

  SourceDecoder decoder_;
  LineEnds ends_;
  StreamReplacer replacer_;
  TextEncoder encoder_;
  std::u16string text_, joined_, replaced_;
};

}  // namespace linesubst

#endif  // LINESUBST_DRIVER_REWRITE_DECODING_REWRITER_H_
