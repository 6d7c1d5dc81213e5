// The rewrite of UTF-16 text searched for a text that can match only ASCII:
// the text is turned into UTF-8 piece by piece (unpaired surrogates kept),
// where ASCII stays ASCII, and worked on as bytes.
#ifndef LINESUBST_DRIVER_REWRITE_UTF16_VIA_UTF8_REWRITER_H_
#define LINESUBST_DRIVER_REWRITE_UTF16_VIA_UTF8_REWRITER_H_

#include <memory>
#include <string>
#include <string_view>

#include "driver/rewrite/byte_rewriter.h"
#include "driver/rewrite/utf16_to_wtf8.h"

namespace linesubst {

class Utf16ViaUtf8Rewriter : public Rewriter {
 public:
  // `bytes` rewrites the UTF-8, unpaired surrogates kept, into UTF-8 of the
  // same kind (Wtf8EncodingSink encodes it after).
  Utf16ViaUtf8Rewriter(bool big_endian, const Utf16Narrow& narrow,
                       std::unique_ptr<ByteRewriter> bytes)
      : text_(big_endian, narrow), bytes_(std::move(bytes)) {}

  void Feed(std::string_view bytes) override { bytes_->Feed(text_.Feed(bytes)); }

  void Finish() override {
    bytes_->Feed(text_.Finish());
    bytes_->Finish();
  }

 private:
  Utf16ToWtf8 text_;
  std::unique_ptr<ByteRewriter> bytes_;
};

}  // namespace linesubst

#endif  // LINESUBST_DRIVER_REWRITE_UTF16_VIA_UTF8_REWRITER_H_
