// Reading a source file, or a pipe or device given as one.
//
// No call here raises; each reports failure through its result and, where
// the caller needs it for a message, the system's text for the error.
#ifndef LINESUBST_SYSTEM_INPUT_FILE_H_
#define LINESUBST_SYSTEM_INPUT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "system/system_error.h"

namespace linesubst::sys {

// A file opened for reading. Closed by Close() or the destructor.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens an existing file for reading. While it is open, other processes may
  // read it but not write or delete it (Windows; POSIX has no such lock). A
  // file another program holds so that it cannot be opened so is waited for,
  // a few seconds (Windows). On failure returns false and fills *error.
  bool Open(std::u16string_view name, SystemError* error);

  // What the length Size() tells says of what a read to the end gives.
  enum class Length {
    // Exactly that many bytes: the file is read for them, and one that ends
    // before has failed. A file on disk on Windows, where the open keeps
    // others from writing it.
    kExact,
    // At least that many, unless the file was cut short or its file system
    // failed: it is read to its end, which may come later, since others may
    // write it meanwhile, and one that ends before has failed. A file on
    // disk on POSIX.
    kAtLeast,
    // Nothing: read to its end. A pipe, a FIFO, a device, and on POSIX a
    // file of /proc, /sys and the like, which tell a length they do not
    // hold.
    kHint,
  };
  Length LengthKind() const;

  // Whether `name` leads to the file open here: the same inode of the same
  // file system, or the same file of the same volume. False when it cannot
  // be told.
  bool Is(std::u16string_view name) const;

  // The file's length as the system tells it now, or -1 when it tells none
  // (a pipe, a FIFO, a device) or cannot be asked.
  int64_t Size() const;

  // Reads up to `count` bytes. Returns how many were read, 0 at the end of the
  // file, or -1 on failure.
  int64_t Read(void* buffer, size_t count);

  void Close();

 private:
  intptr_t handle_ = -1;
};

}  // namespace linesubst::sys

#endif  // LINESUBST_SYSTEM_INPUT_FILE_H_
