#include "textio/encodings/text_encoder.h"

#include "system/portable/utf.h"

namespace linesubst {

TextEncoder::TextEncoder(const TEncoding& encoding, ByteSink* sink, size_t flush_bytes)
    : encoding_(encoding), sink_(sink), flush_units_(flush_bytes / 2 + 1) {
  const std::string_view preamble = encoding.GetPreamble();
  if (!preamble.empty()) sink_->Write(preamble);
}

void TextEncoder::Feed(std::u16string_view text) {
  buffer_.append(text);
  if (buffer_.size() >= flush_units_) Flush(false);
}

void TextEncoder::Finish() { Flush(true); }

void TextEncoder::Flush(bool last) {
  // A high surrogate at the end waits for its partner, so that the pair is
  // encoded as one character.
  size_t take = buffer_.size();
  if (!last && take > 0 && sys::IsHighSurrogate(buffer_[take - 1])) --take;
  if (take == 0) return;
  const std::string bytes = encoding_.GetBytes(std::u16string_view(buffer_).substr(0, take));
  buffer_.erase(0, take);
  if (!bytes.empty()) sink_->Write(bytes);
}

}  // namespace linesubst
