// The encodings of text files: the ANSI code page, UTF-8, and UTF-16 with
// either byte order.
//
// One instance of each serves the whole process. Decoding and encoding are
// pure functions over memory apart from the ANSI code page's conversion,
// which is the system's.
//
// The classes and the operations that the program's behaviour is told in
// keep the names of the class library it follows, which is why they look
// unlike the rest of the code: a T before a class's name (TEncoding,
// TMBCSEncoding), and GetPreamble, GetBytes, GetBufferEncoding, ANSI and
// the like in that library's mixed case.
#ifndef LINESUBST_TEXTIO_ENCODING_H_
#define LINESUBST_TEXTIO_ENCODING_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace linesubst {

class TMBCSEncoding;

class TEncoding {
 public:
  virtual ~TEncoding() = default;

  // The byte order mark written before text in this encoding; may be empty.
  virtual std::string_view GetPreamble() const = 0;

  // Decodes `bytes` into *text. Returns false, with *invalid_at set to the
  // offset of the first byte that cannot be decoded, only for encodings that
  // refuse bad input (UTF-8); the others turn every byte into characters.
  virtual bool Decode(std::string_view bytes, std::u16string* text, size_t* invalid_at) const = 0;

  // Encodes `text`. Never fails: a character that the encoding lacks becomes
  // a substitute.
  virtual std::string GetBytes(std::u16string_view text) const = 0;

  // The length of the longest prefix of `bytes` that ends on a character
  // boundary, given that `bytes` starts on one: all of it, less a character
  // at the end that more bytes could still complete. Lets a text be decoded
  // chunk by chunk with the result of decoding it whole.
  virtual size_t CompletePrefix(std::string_view bytes) const = 0;

  // The shared instances. ANSI() makes the ANSI encoding on first use and
  // raises EEncodingError "Invalid code page" when the system cannot convert
  // with its ANSI code page; a later call tries again.
  static const TMBCSEncoding& ANSI();
  static const TEncoding& UTF8();
  static const TEncoding& Unicode();           // UTF-16, low byte first
  static const TEncoding& BigEndianUnicode();  // UTF-16, high byte first

  // Recognises a signature at the start of `buffer`: EF BB BF (UTF-8), FF FE
  // (UTF-16 low byte first), FE FF (UTF-16 high byte first), tested in that
  // order. Sets *encoding to the one found, or to `default_encoding` when
  // none matches, and returns the number of signature bytes to skip.
  static size_t GetBufferEncoding(std::string_view buffer, const TEncoding** encoding,
                                  const TEncoding& default_encoding);
};

// An encoding for a code page of the system, converted with no flags.
class TMBCSEncoding : public TEncoding {
 public:
  // Raises EEncodingError "Invalid code page" when the system does not know
  // `code_page`.
  explicit TMBCSEncoding(uint32_t code_page);

  uint32_t CodePage() const { return code_page_; }
  std::string_view GetPreamble() const override;
  bool Decode(std::string_view bytes, std::u16string* text, size_t* invalid_at) const override;
  std::string GetBytes(std::u16string_view text) const override;
  size_t CompletePrefix(std::string_view bytes) const override;

 private:
  uint32_t code_page_;
};

// The signature of a code page's encoding: FF FE for 1200, FE FF for 1201,
// EF BB BF for 65001, none for the others.
std::string_view PreambleForCodePage(uint32_t code_page);

}  // namespace linesubst

#endif  // LINESUBST_TEXTIO_ENCODING_H_
