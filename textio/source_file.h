// Reading the source file: opened, its encoding told from its signature, then
// its text's bytes in chunks, with the failures its problems raise.
#ifndef LINESUBST_TEXTIO_SOURCE_FILE_H_
#define LINESUBST_TEXTIO_SOURCE_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "system/input_file.h"
#include "textio/encoding.h"

namespace linesubst {

// Sources of this many bytes or more are refused.
constexpr int64_t kMaxSourceSize = 2147483640;

// The source is read in pieces of this size: small enough that a piece is
// still in the processor's cache when it is searched and written.
constexpr size_t kReadBytes = 256 << 10;

// The source, open for reading while the object lives (others may read it
// meanwhile, but on Windows not write or delete it).
class SourceFile {
 public:
  // Opens `name` and takes its size; nothing is read yet. Raises
  // EFOpenError when the file cannot be opened (the message names its full
  // path and the system's reason), ERangeError "Range check error" when it
  // tells a length of kMaxSourceSize bytes or more, and EReadError "Stream
  // read error" when a file on disk tells none.
  explicit SourceFile(std::u16string_view name);

  // Whether this is a file on disk, not a pipe, a FIFO or a device, and
  // `name` leads to it too (sys::InputFile::Is).
  bool IsOnDiskAs(std::u16string_view name) const {
    return length_ != sys::InputFile::Length::kHint && file_.Is(name);
  }

  // Closes the file and opens it again by its name, as the constructor
  // does, with its failures; only before ReadSignature().
  void Reopen();

  // Reads the first bytes: the signature (TEncoding::GetBufferEncoding)
  // names the encoding, and without one the text is in `default_encoding`.
  // Once, before encoding(), signature_size() and Read(). Raises the
  // failures of Read().
  void ReadSignature(const TEncoding& default_encoding);

  const TEncoding& encoding() const { return *encoding_; }
  // How many bytes the signature takes; the text starts after them.
  size_t signature_size() const { return signature_size_; }

  // Replaces *chunk with the next bytes of the text, at most kReadBytes of
  // them. Returns false when none are left. Raises EReadError "Stream read
  // error" when a read fails. A file whose length is exact
  // (sys::InputFile::Length) is read for exactly the size taken at the open;
  // any other is read until it ends, and raises ERangeError once
  // kMaxSourceSize bytes have come. One whose length is exact, or at least
  // what it told, raises EReadError too when it ends before that.
  bool Read(std::string* chunk);

  void Close() { file_.Close(); }

 private:
  // Replaces *chunk with the next bytes of the file, at most kReadBytes.
  bool ReadChunk(std::string* chunk);
  // Reads until `count` bytes are in or the file ends; returns how many.
  // Raises EReadError when a read fails.
  size_t ReadUpTo(char* buffer, size_t count);

  std::u16string name_;
  sys::InputFile file_;
  sys::InputFile::Length length_ = sys::InputFile::Length::kExact;
  int64_t size_ = 0;  // told at the open
  int64_t done_ = 0;
  const TEncoding* encoding_ = nullptr;
  size_t signature_size_ = 0;
  std::string first_;  // the first chunk's text, until Read() hands it over
  bool has_first_ = false;
};

// Reads the source `name` to its end, as the run does, and raises what
// reading it raises: SourceFile's failures and, for bad UTF-8 after a UTF-8
// signature, RaiseInvalidUtf8 (invalid_utf8.h).
void ReadToEnd(std::u16string_view name, const TEncoding& default_encoding);

}  // namespace linesubst

#endif  // LINESUBST_TEXTIO_SOURCE_FILE_H_
