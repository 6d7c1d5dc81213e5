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
  // read it but not write or delete it (Windows; POSIX has no such lock). On
  // failure returns false and fills *error.
  bool Open(std::u16string_view name, SystemError* error);

  // Whether it is a file on disk, whose length is known. A pipe, a FIFO or a
  // device is not: it is read until it ends.
  bool IsRegular() const;

  // The file's length now, or -1 when it cannot be told.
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
