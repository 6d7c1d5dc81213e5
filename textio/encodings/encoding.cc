#include "textio/encodings/encoding.h"

#include "failure/failure.h"
#include "failure/message_text.h"
#include "system/codepage.h"
#include "system/portable/utf.h"

namespace linesubst {
namespace {

class TUTF8Encoding : public TEncoding {
 public:
  std::string_view GetPreamble() const override { return "\xEF\xBB\xBF"; }
  bool Decode(std::string_view bytes, std::u16string* text, size_t* invalid_at) const override {
    return sys::DecodeUtf8Strict(bytes, text, invalid_at);
  }
  std::string GetBytes(std::u16string_view text) const override { return sys::EncodeUtf8(text); }
  size_t CompletePrefix(std::string_view bytes) const override {
    return sys::Utf8CompletePrefix(bytes);
  }
};

class TUnicodeEncoding : public TEncoding {
 public:
  explicit TUnicodeEncoding(bool big_endian) : big_endian_(big_endian) {}
  std::string_view GetPreamble() const override { return big_endian_ ? "\xFE\xFF" : "\xFF\xFE"; }
  bool Decode(std::string_view bytes, std::u16string* text, size_t*) const override {
    text->clear();
    sys::DecodeUtf16(bytes, big_endian_, text);
    return true;
  }
  std::string GetBytes(std::u16string_view text) const override {
    std::string out(text.size() * 2, '\0');
    for (size_t i = 0; i < text.size(); ++i) {
      const char hi = static_cast<char>(text[i] >> 8), lo = static_cast<char>(text[i]);
      out[2 * i] = big_endian_ ? hi : lo;
      out[2 * i + 1] = big_endian_ ? lo : hi;
    }
    return out;
  }
  size_t CompletePrefix(std::string_view bytes) const override { return bytes.size() & ~size_t{1}; }

 private:
  bool big_endian_;
};

bool StartsWith(std::string_view buffer, std::string_view prefix) {
  return buffer.size() >= prefix.size() && buffer.substr(0, prefix.size()) == prefix;
}

}  // namespace

TMBCSEncoding::TMBCSEncoding(uint32_t code_page)
    : code_page_(code_page == 0 ? sys::AnsiCodePage() : code_page) {
  if (!sys::IsCodePageValid(code_page_)) Raise<EEncodingError>(u"Invalid code page");
}

std::string_view TMBCSEncoding::GetPreamble() const { return PreambleForCodePage(code_page_); }

bool TMBCSEncoding::Decode(std::string_view bytes, std::u16string* text, size_t*) const {
  *text = sys::MultiByteToWide(code_page_, bytes);
  return true;
}

std::string TMBCSEncoding::GetBytes(std::u16string_view text) const {
  return sys::WideToMultiByte(code_page_, text);
}

size_t TMBCSEncoding::CompletePrefix(std::string_view bytes) const {
  return sys::CompletePrefix(code_page_, bytes);
}

std::string_view PreambleForCodePage(uint32_t code_page) {
  switch (code_page) {
    case 1200:
      return "\xFF\xFE";
    case 1201:
      return "\xFE\xFF";
    case sys::kCodePageUtf8:
      return "\xEF\xBB\xBF";
    default:
      return {};
  }
}

namespace {

const TMBCSEncoding* MakeAnsiEncoding() {
  const uint32_t code_page = sys::AnsiCodePage();
  const sys::CodePageSetting setting = sys::AnsiCodePageSetting();
  if (!sys::IsCodePageValid(code_page) && !setting.name.empty()) {
    // The user's setting is to blame, not the system: say which and what.
    Raise<EEncodingError>(
        FormatText(u"Invalid code page \"%s\" in %s", {setting.value, setting.name}));
  }
  return new TMBCSEncoding(code_page);
}

}  // namespace

const TMBCSEncoding& TEncoding::ANSI() {
  // A construction that raises leaves it unmade, and the next call tries
  // again.
  static const TMBCSEncoding* const instance = MakeAnsiEncoding();
  return *instance;
}

const TEncoding& TEncoding::UTF8() {
  static const TUTF8Encoding* instance = new TUTF8Encoding;
  return *instance;
}

const TEncoding& TEncoding::Unicode() {
  static const TUnicodeEncoding* instance = new TUnicodeEncoding(false);
  return *instance;
}

const TEncoding& TEncoding::BigEndianUnicode() {
  static const TUnicodeEncoding* instance = new TUnicodeEncoding(true);
  return *instance;
}

size_t TEncoding::GetBufferEncoding(std::string_view buffer, const TEncoding** encoding,
                                    const TEncoding& default_encoding) {
  for (const TEncoding* candidate : {&UTF8(), &Unicode(), &BigEndianUnicode()}) {
    if (StartsWith(buffer, candidate->GetPreamble())) {
      *encoding = candidate;
      return candidate->GetPreamble().size();
    }
  }
  *encoding = &default_encoding;
  return 0;
}

}  // namespace linesubst
