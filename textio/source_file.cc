#include "textio/source_file.h"

#include "failure/failure.h"
#include "failure/message_text.h"
#include "system/path.h"
#include "textio/invalid_utf8.h"
#include "textio/source_decoder.h"

namespace linesubst {

SourceFile::SourceFile(std::u16string_view name) : name_(name) { Reopen(); }

void SourceFile::Reopen() {
  sys::SystemError error;
  if (!file_.Open(name_, &error)) {
    Raise<EFOpenError>(
        FormatText(u"Cannot open file \"%s\". %s", {sys::FullPathName(name_), error.text}));
  }
  length_ = file_.LengthKind();
  size_ = file_.Size();
  if (length_ != sys::InputFile::Length::kHint && size_ < 0) {
    Raise<EReadError>(u"Stream read error");
  }
  // A file that tells a length past the bound is refused before any of it
  // is read; what the others hold is counted as it comes.
  if (size_ >= kMaxSourceSize) Raise<ERangeError>(u"Range check error");
}

void SourceFile::ReadSignature(const TEncoding& default_encoding) {
  ReadChunk(&first_);
  signature_size_ = TEncoding::GetBufferEncoding(first_, &encoding_, default_encoding);
  first_.erase(0, signature_size_);
  has_first_ = true;
}

bool SourceFile::Read(std::string* chunk) {
  if (has_first_) {
    has_first_ = false;
    chunk->swap(first_);
    first_.clear();
    first_.shrink_to_fit();
    return !chunk->empty() || ReadChunk(chunk);
  }
  return ReadChunk(chunk);
}

bool SourceFile::ReadChunk(std::string* chunk) {
  if (length_ == sys::InputFile::Length::kExact) {
    // Exactly the size taken at the open is read.
    const int64_t left = size_ - done_;
    const size_t want = left <= 0                                 ? 0
                        : left < static_cast<int64_t>(kReadBytes) ? static_cast<size_t>(left)
                                                                  : kReadBytes;
    // A chunk of the same size as the last one is not filled with zeros first.
    chunk->resize(want);
    if (ReadUpTo(chunk->data(), want) != want) Raise<EReadError>(u"Stream read error");
    return want != 0;
  }
  // Any other file is read until it ends, and counted.
  chunk->resize(kReadBytes);
  chunk->resize(ReadUpTo(chunk->data(), kReadBytes));
  if (done_ >= kMaxSourceSize) Raise<ERangeError>(u"Range check error");
  // An end before the length told at the open: cut short under the reader,
  // or a file system that failed. Either way the text is not whole.
  if (chunk->empty() && length_ == sys::InputFile::Length::kAtLeast && done_ < size_) {
    Raise<EReadError>(u"Stream read error");
  }
  return !chunk->empty();
}

size_t SourceFile::ReadUpTo(char* buffer, size_t count) {
  size_t got = 0;
  while (got < count) {
    const int64_t n = file_.Read(buffer + got, count - got);
    if (n < 0) Raise<EReadError>(u"Stream read error");
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  done_ += static_cast<int64_t>(got);
  return got;
}

void ReadToEnd(std::u16string_view name, const TEncoding& default_encoding) {
  SourceFile source(name);
  source.ReadSignature(default_encoding);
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
