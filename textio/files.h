// The source and destination files, as streams of bytes, with the failures
// their problems raise.
#ifndef LINESUBST_TEXTIO_FILES_H_
#define LINESUBST_TEXTIO_FILES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "system/file.h"
#include "textio/stream.h"

namespace linesubst {

// Sources of this many bytes or more are refused before any byte is read.
constexpr int64_t kMaxSourceSize = 2147483640;

// The source, open for reading while the object lives (others may read it
// meanwhile, but on Windows not write or delete it).
class SourceFile {
 public:
  // Opens `name` and takes its size. Raises EFOpenError when it cannot be
  // opened (the message names its full path and the system's reason) and
  // ERangeError "Range check error" when it holds kMaxSourceSize bytes or
  // more.
  explicit SourceFile(std::u16string_view name);

  // The size taken at the open; exactly this many bytes are read.
  int64_t size() const { return size_; }

  // Replaces *chunk with the next min(max, bytes left) bytes. Returns false
  // when none are left. Raises EReadError "Stream read error" when a read
  // fails or the file ends early.
  bool Read(size_t max, std::string* chunk);

  void Close() { file_.Close(); }

 private:
  sys::InputFile file_;
  int64_t size_ = 0;
  int64_t done_ = 0;
};

// Raises EEncodingError for a source `name` whose UTF-8, after its
// signature, is not well formed from byte `offset` of the file on.
[[noreturn]] void RaiseInvalidUtf8(std::u16string_view name, uint64_t offset);

// The destination: bytes written to it go to a new file, which replaces the
// destination on Commit(). Until then, and after any failure, the
// destination is as it was.
class DestinationFile : public ByteSink {
 public:
  // Checks that `name` can be written and creates the new file; false, with
  // the system's reason, when it cannot (sys::FileReplacement::Begin).
  bool Begin(std::u16string_view name, sys::SystemError* error);

  // Writes every byte or raises EWriteError "Stream write error". A block the
  // system refuses outright is asked for twice before that.
  void Write(std::string_view bytes) override;

  // Makes the new content durable and puts it in place. Raises EWriteError
  // when flushing fails and EFCreateError when the replacement fails.
  void Commit();

  // Raises the EFCreateError for `name` with the system's reason.
  [[noreturn]] static void RaiseCreateError(std::u16string_view name,
                                            const sys::SystemError& error);

 private:
  sys::FileReplacement file_;
  std::u16string name_;
};

}  // namespace linesubst

#endif  // LINESUBST_TEXTIO_FILES_H_
