/*
 * Reads a source in bounded pieces and writes a destination through a replacement file, turning
 * system failures into exceptions. The source's size is fixed at the open, and reads count up to
 * it. On the destination side the order is Begin, any number of Write calls, then Commit, which
 * alone puts the new content in place.
 */
#include "textio/files.h"

#include "failure/failure.h"

namespace linesubst {

SourceFile::SourceFile(std::u16string_view name) {
  sys::SystemError error;
  if (!file_.Open(name, &error)) {
    Raise<EFOpenError>(FormatText(u"Cannot open file \"%s\". %s",
                                  {sys::FullPathName(name), error.text}));
  }
  size_ = file_.Size();
  if (size_ < 0) Raise<EReadError>(u"Stream read error");
  if (size_ >= kMaxSourceSize) Raise<ERangeError>(u"Range check error");
}

bool SourceFile::Read(size_t max, std::string* chunk) {
  // With a size of 10 and a max of 4, calls give 4, 4 and 2 bytes, then false. A max of 0 returns
  // true with an empty chunk while bytes are left, so a loop needs a positive max.
  const int64_t left = size_ - done_;
  if (left <= 0) {
    chunk->clear();
    return false;
  }
  const size_t want = static_cast<uint64_t>(left) < max ? static_cast<size_t>(left) : max;
  chunk->resize(want);
  for (size_t got = 0; got < want;) {
    const int64_t n = file_.Read(chunk->data() + got, want - got);
    // Zero here means that the file ended before the size taken at the open.
    if (n <= 0) Raise<EReadError>(u"Stream read error");
    got += static_cast<size_t>(n);
  }
  done_ += static_cast<int64_t>(want);
  return true;
}

void RaiseInvalidUtf8(std::u16string_view name, uint64_t offset) {
  Raise<EEncodingError>(FormatText(u"Cannot read file \"%s\". Invalid UTF-8 at byte %s",
                                   {sys::FullPathName(name), DecimalText(offset)}));
}

bool DestinationFile::Begin(std::u16string_view name, sys::SystemError* error) {
  name_ = name;
  return file_.Begin(name, error);
}

void DestinationFile::Write(std::string_view bytes) {
  // A zero from this first call is not yet a failure; only a zero inside the loop raises.
  size_t written = file_.Write(bytes.data(), bytes.size());
  while (written < bytes.size()) {
    const size_t n = file_.Write(bytes.data() + written, bytes.size() - written);
    if (n == 0) Raise<EWriteError>(u"Stream write error");
    written += n;
  }
}

void DestinationFile::Commit() {
  // Flushing comes first, so that content which failed to reach the disk never replaces the old
  // file.
  if (!file_.Flush()) Raise<EWriteError>(u"Stream write error");
  sys::SystemError error;
  if (!file_.Replace(&error)) RaiseCreateError(name_, error);
}

void DestinationFile::RaiseCreateError(std::u16string_view name,
                                       const sys::SystemError& error) {
  Raise<EFCreateError>(
      FormatText(u"Cannot create file \"%s\". %s", {sys::FullPathName(name), error.text}));
}

}  // namespace linesubst
