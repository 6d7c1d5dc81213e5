#include "textio/string_list.h"

#include "failure/failure.h"
#include "system/file.h"

namespace linesubst {
namespace {

std::u16string Decimal(uint64_t value) {
  std::u16string digits;
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value != 0);
  return digits;
}

// Writes exactly `count` bytes or raises. A partial write goes on from where
// it stopped; a block the system refuses outright is asked for twice before
// the run gives up.
void WriteBuffer(sys::FileReplacement& file, const char* data, size_t count) {
  size_t written = file.Write(data, count);
  while (written < count) {
    const size_t n = file.Write(data + written, count - written);
    if (n == 0) Raise<EWriteError>(u"Stream write error");
    written += n;
  }
}

}  // namespace

TStringList::TStringList()
    : default_encoding_(&TEncoding::ANSI()), encoding_(default_encoding_) {}

void TStringList::SetLines(std::u16string text, std::vector<LineSpan> lines) {
  text_ = std::move(text);
  lines_ = std::move(lines);
}

void TStringList::LoadFromFile(std::u16string_view name) {
  sys::InputFile file;
  sys::SystemError error;
  if (!file.Open(name, &error)) {
    Raise<EFOpenError>(FormatText(u"Cannot open file \"%s\". %s",
                                  {sys::FullPathName(name), error.text}));
  }
  const int64_t size = file.Size();
  if (size < 0) Raise<EReadError>(u"Stream read error");
  if (size >= kMaxSourceSize) Raise<ERangeError>(u"Range check error");
  std::string bytes(static_cast<size_t>(size), '\0');
  for (size_t done = 0; done < bytes.size();) {
    const int64_t n = file.Read(bytes.data() + done, bytes.size() - done);
    if (n <= 0) Raise<EReadError>(u"Stream read error");
    done += static_cast<size_t>(n);
  }
  file.Close();
  LoadFromBytes(bytes, name);
}

void TStringList::LoadFromBytes(std::string_view bytes, std::u16string_view name) {
  const TEncoding* found;
  const size_t skip = TEncoding::GetBufferEncoding(bytes, &found, *default_encoding_);
  std::u16string text;
  size_t invalid_at = 0;
  if (!found->Decode(bytes.substr(skip), &text, &invalid_at)) {
    Raise<EEncodingError>(FormatText(u"Cannot read file \"%s\". Invalid UTF-8 at byte %s",
                                     {sys::FullPathName(name), Decimal(skip + invalid_at)}));
  }
  encoding_ = found;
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
  if (encoding == nullptr) encoding = default_encoding_;
  // The new content goes to a file of its own, which takes the destination's
  // place only once it is complete and on disk. Any failure on the way,
  // running out of memory included, removes it through the destructor and
  // leaves the destination as it was.
  sys::FileReplacement file;
  sys::SystemError error;
  if (!file.Begin(name, &error)) {
    Raise<EFCreateError>(FormatText(u"Cannot create file \"%s\". %s",
                                    {sys::FullPathName(name), error.text}));
  }
  const std::string body = encoding->GetBytes(Text());
  const std::string_view preamble = WriteBOM() ? encoding->GetPreamble() : "";
  if (!preamble.empty()) WriteBuffer(file, preamble.data(), preamble.size());
  WriteBuffer(file, body.data(), body.size());
  if (!file.Flush()) Raise<EWriteError>(u"Stream write error");
  if (!file.Replace(&error)) {
    Raise<EFCreateError>(FormatText(u"Cannot create file \"%s\". %s",
                                    {sys::FullPathName(name), error.text}));
  }
}

}  // namespace linesubst
