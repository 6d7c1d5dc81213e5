#include "tests/reference/string_list.h"

#include "textio/destination_file.h"
#include "textio/invalid_utf8.h"
#include "textio/source_file.h"

namespace linesubst {

TStringList::TStringList() : TStringList(TEncoding::ANSI()) {}

// encoding_ copies default_encoding_, which works because the class declares default_encoding_
// first; members are initialised in declaration order.
TStringList::TStringList(const TEncoding& default_encoding)
    : default_encoding_(&default_encoding), encoding_(default_encoding_) {}

void TStringList::SetLines(std::u16string text, std::vector<LineSpan> lines) {
  text_ = std::move(text);
  lines_ = std::move(lines);
}

void TStringList::LoadFromFile(std::u16string_view name) {
  SourceFile file(name);
  file.ReadSignature(*default_encoding_);
  std::string bytes;
  for (std::string chunk; file.Read(&chunk);) bytes += chunk;
  file.Close();
  LoadText(file.encoding(), file.signature_size(), bytes, name);
}

void TStringList::LoadFromBytes(std::string_view bytes, std::u16string_view name) {
  const TEncoding* found;
  const size_t skip = TEncoding::GetBufferEncoding(bytes, &found, *default_encoding_);
  LoadText(*found, skip, bytes.substr(skip), name);
}

void TStringList::LoadText(const TEncoding& encoding, size_t signature_size, std::string_view bytes,
                           std::u16string_view name) {
  std::u16string text;
  size_t invalid_at = 0;
  if (!encoding.Decode(bytes, &text, &invalid_at)) {
    // The decoder counts from after the signature, so its size is added to give the offset in the
    // file: 3 signature bytes and a bad byte at 5 report 8.
    RaiseInvalidUtf8(name, signature_size + invalid_at);
  }
  // Set only once decoding has succeeded, so invalid input leaves the earlier lines and encoding
  // in place.
  encoding_ = &encoding;
  // Spans are offsets, not pointers, so they stay valid when the text is moved.
  std::vector<LineSpan> lines = SplitLines(text);
  SetLines(std::move(text), std::move(lines));
}

std::string TStringList::SaveToBytes(const TEncoding* encoding) const {
  if (encoding == nullptr) encoding = default_encoding_;
  std::string bytes(WriteBOM() ? encoding->GetPreamble() : std::string_view());
  bytes += encoding->GetBytes(Text());
  return bytes;
}

void TStringList::SaveToFile(std::u16string_view name, const TEncoding* encoding) const {
  DestinationFile file;
  sys::BeginFailure error;
  if (!file.Begin(name, &error)) DestinationFile::RaiseCreateError(name, error);
  file.Write(SaveToBytes(encoding));
  file.Commit();
}

}  // namespace linesubst
