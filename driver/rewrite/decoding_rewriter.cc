#include "driver/rewrite/decoding_rewriter.h"

namespace linesubst {

DecodingRewriter::DecodingRewriter(const RewriteParameters& parameters, ByteSink* sink)
    : decoder_(SourceEncoding(parameters), parameters.signature_size),
      replacer_(parameters.from, parameters.to, parameters.upper),
      encoder_(*parameters.ansi, sink) {}

void DecodingRewriter::Feed(std::string_view bytes) {
  // Smaller slices than the reads: each byte becomes up to two bytes of
  // UTF-16, held two or three times over on the way.
  constexpr size_t kSlice = 1 << 20;
  for (size_t at = 0; at < bytes.size(); at += kSlice) {
    uint64_t bad;
    text_.clear();
    if (!decoder_.Feed(bytes.substr(at, kSlice), &text_, &bad)) throw InvalidUtf8{bad};
    RewriteDecoded();
  }
}

void DecodingRewriter::Finish() {
  uint64_t bad;
  text_.clear();
  if (!decoder_.Finish(&text_, &bad)) throw InvalidUtf8{bad};
  RewriteDecoded();
  joined_.clear();
  ends_.Finish(&joined_);
  replaced_.clear();
  replacer_.Feed(joined_, &replaced_);
  replacer_.Finish(&replaced_);
  encoder_.Feed(replaced_);
  encoder_.Finish();
}

// The source's line ends become CR LF before the search, so that line breaks
// inside the replacement reach the destination as they stand.
void DecodingRewriter::RewriteDecoded() {
  joined_.clear();
  ends_.Feed(text_, &joined_);
  replaced_.clear();
  replacer_.Feed(joined_, &replaced_);
  encoder_.Feed(replaced_);
}

}  // namespace linesubst
