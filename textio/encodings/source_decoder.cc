#include "textio/encodings/source_decoder.h"

#include "textio/encodings/held_back.h"

namespace linesubst {

SourceDecoder::SourceDecoder(const TEncoding& encoding, size_t signature_size)
    : encoding_(encoding), consumed_(signature_size) {}

bool SourceDecoder::Feed(std::string_view bytes, std::u16string* text, uint64_t* invalid_at) {
  return Decode(bytes, false, text, invalid_at);
}

bool SourceDecoder::Finish(std::u16string* text, uint64_t* invalid_at) {
  return Decode({}, true, text, invalid_at);
}

bool SourceDecoder::Decode(std::string_view bytes, bool last, std::u16string* text,
                           uint64_t* invalid_at) {
  HeldBack<char> joined(&held_, bytes);
  bytes = joined.joined();
  const size_t complete = last ? bytes.size() : encoding_.CompletePrefix(bytes);
  size_t bad = 0;
  if (!encoding_.Decode(bytes.substr(0, complete), &piece_, &bad)) {
    *invalid_at = consumed_ + bad;
    return false;
  }
  consumed_ += complete;
  text->append(piece_);
  joined.Hold(complete);
  return true;
}

}  // namespace linesubst
