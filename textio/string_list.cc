/*
 * Holds a decoded text with the spans of its lines and converts it from and to bytes. Loading a
 * file goes through LoadFromBytes, which decodes what follows the signature and stores text, spans
 * and encoding only once that succeeds. Encodings are kept as pointers, so one given to the
 * constructor must outlive the list.
 */
#include "textio/string_list.h"


namespace linesubst {

TStringList::TStringList() : TStringList(TEncoding::ANSI()) {}

TStringList::TStringList(const TEncoding& default_encoding)
    : default_encoding_(&default_encoding), encoding_(default_encoding_) {}

void TStringList::SetLines(std::u16string text, std::vector<LineSpan> lines) {
  text_ = std::move(text);
  lines_ = std::move(lines);
}

void TStringList::LoadFromFile(std::u16string_view name) {
  SourceFile file(name);
  std::string bytes;
  file.Read(static_cast<size_t>(file.size()), &bytes);
  file.Close();
  LoadFromBytes(bytes, name);
}

void TStringList::LoadFromBytes(std::string_view bytes, std::u16string_view name) {
  const TEncoding* found;
  const size_t skip = TEncoding::GetBufferEncoding(bytes, &found, *default_encoding_);
  std::u16string text;
  size_t invalid_at = 0;
  if (!found->Decode(bytes.substr(skip), &text, &invalid_at)) {
    // The offset counts from the start of the input: 3 bytes skipped and an error at 5 give 8.
    RaiseInvalidUtf8(name, skip + invalid_at);
  }
  encoding_ = found;
  std::vector<LineSpan> lines = SplitLines(text);
  SetLines(std::move(text), std::move(lines));
}

std::string TStringList::SaveToBytes(const TEncoding* encoding) const {
  // Null selects the default, not the encoding found by the last load.
  if (encoding == nullptr) encoding = default_encoding_;
  std::string bytes(WriteBOM() ? encoding->GetPreamble() : std::string_view());
  bytes += encoding->GetBytes(Text());
  return bytes;
}

void TStringList::SaveToFile(std::u16string_view name, const TEncoding* encoding) const {
  DestinationFile file;
  sys::SystemError error;
  if (!file.Begin(name, &error)) DestinationFile::RaiseCreateError(name, error);
  file.Write(SaveToBytes(encoding));
  file.Commit();
}

}  // namespace linesubst
