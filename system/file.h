// Files: the existence test, reading a source, creating a destination, and
// the names and texts that failures show.
//
// No call here raises; each reports failure through its result and, where
// the caller needs it for a message, the system's text for the error.
#ifndef LINESUBST_SYSTEM_FILE_H_
#define LINESUBST_SYSTEM_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace linesubst::sys {

// The system's description of why a call failed, with every trailing
// character from U+0000 to U+0020 and every trailing full stop removed; empty
// when the system has none.
struct SystemError {
  std::u16string text;
};

// Removes trailing U+0000..U+0020 and "." from *text, in any mix.
void TrimSystemText(std::u16string* text);

// True when `name` denotes an existing file that is not a directory, links
// followed to their final target. A directory, a link to one, a dangling link
// and a name that does not exist answer false. Leaves nothing open.
bool FileExists(std::u16string_view name);

// `name` made absolute against the current directory (POSIX: normalised
// lexically, "." and ".." removed); empty when none can be formed.
std::u16string FullPathName(std::u16string_view name);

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

  // The file's length now, or -1 when it cannot be told.
  int64_t Size() const;

  // Reads up to `count` bytes. Returns how many were read, 0 at the end of the
  // file, or -1 on failure.
  int64_t Read(void* buffer, size_t count);

  void Close();

 private:
  intptr_t handle_ = -1;
};

// A file created for writing. Closed by Close() or the destructor.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the file, or truncates an existing one to length 0, held without
  // sharing (Windows). On failure returns false, fills *error and changes
  // nothing on disk.
  bool Create(std::u16string_view name, SystemError* error);

  // One write request for `count` bytes. Returns how many were written; 0
  // when the request failed.
  size_t Write(const void* data, size_t count);

  void Close();

 private:
  intptr_t handle_ = -1;
};

}  // namespace linesubst::sys

#endif  // LINESUBST_SYSTEM_FILE_H_
