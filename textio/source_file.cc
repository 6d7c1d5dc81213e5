#include "textio/source_file.h"

#include <algorithm>

#include "failure/failure.h"
#include "failure/message_text.h"
#include "textio/source_decoder.h"

namespace linesubst {

SourceFile::SourceFile(std::u16string_view name, const TEncoding& default_encoding) {
  sys::SystemError error;
  if (!file_.Open(name, &error)) {
    Raise<EFOpenError>(
        FormatText(u"Cannot open file \"%s\". %s", {sys::FullPathName(name), error.text}));
  }
  size_ = file_.Size();
  if (size_ < 0) Raise<EReadError>(u"Stream read error");
  if (size_ >= kMaxSourceSize) Raise<ERangeError>(u"Range check error");
  first_.resize(static_cast<size_t>(std::min<int64_t>(size_, kReadBytes)));
  ReadInto(first_.data(), first_.size());
  signature_size_ = TEncoding::GetBufferEncoding(first_, &encoding_, default_encoding);
  first_.erase(0, signature_size_);
}

bool SourceFile::Read(std::string* chunk) {
  if (!first_.empty()) {
    chunk->swap(first_);
    first_.clear();
    first_.shrink_to_fit();
    return true;
  }
  const int64_t left = size_ - done_;
  if (left <= 0) {
    chunk->clear();
    return false;
  }
  const size_t want =
      left < static_cast<int64_t>(kReadBytes) ? static_cast<size_t>(left) : kReadBytes;
  // A chunk of the same size as the last one is not filled with zeros first.
  chunk->resize(want);
  ReadInto(chunk->data(), want);
  return true;
}

void SourceFile::ReadInto(char* buffer, size_t count) {
  for (size_t got = 0; got < count;) {
    const int64_t n = file_.Read(buffer + got, count - got);
    if (n <= 0) Raise<EReadError>(u"Stream read error");
    got += static_cast<size_t>(n);
  }
  done_ += static_cast<int64_t>(count);
}

void RaiseInvalidUtf8(std::u16string_view name, uint64_t offset) {
  Raise<EEncodingError>(FormatText(u"Cannot read file \"%s\". Invalid UTF-8 at byte %s",
                                   {sys::FullPathName(name), DecimalText(offset)}));
}

void ReadToEnd(std::u16string_view name, const TEncoding& default_encoding) {
  SourceFile source(name, default_encoding);
  // Only UTF-8 can be refused; decoding is how it is checked.
  SourceDecoder decoder(source.encoding(), source.signature_size());
  std::u16string text;
  uint64_t bad = 0;
  std::string chunk;
  while (source.Read(&chunk)) {
    text.clear();
    if (!decoder.Feed(chunk, &text, &bad)) RaiseInvalidUtf8(name, bad);
  }
  if (!decoder.Finish(&text, &bad)) RaiseInvalidUtf8(name, bad);
}

}  // namespace linesubst
