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

// A new version of a file, written beside it and put in its place only when
// complete, so that the file holds either its old or its new content, never
// a part, whatever happens on the way.
//
// Begin() checks that the file could be replaced and creates the new file,
// Write() adds to it, Flush() makes it durable and Replace() puts it in
// place in one atomic step. Until Replace() succeeds, Abandon() or the
// destructor removes the new file and leaves the old one untouched.
class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Fails, changing nothing on disk, where creating the file `name` would
  // fail: an empty name, a missing folder, a folder by that name, a file that
  // may not be written (read-only, immutable, on a read-only mount, without
  // permission; on Windows also hidden, system, or held open by another
  // process). Otherwise creates the new file, private to the user, in the
  // folder of the file that `name` finally denotes (links followed). On
  // failure returns false and fills *error.
  bool Begin(std::u16string_view name, SystemError* error);

  // One write request for `count` bytes. Returns how many were written; 0
  // when the request failed.
  size_t Write(const void* data, size_t count);

  // Gives the new file the permissions the replaced one had (a new one gets
  // the usual ones for the user) and makes its content durable. Returns false
  // when the system reports a failure.
  bool Flush();

  // Atomically puts the new file in the old one's place (a link stays a
  // link; its target is replaced). On failure returns false, fills *error and
  // removes the new file.
  bool Replace(SystemError* error);

  // Removes the new file, if any. Safe to call more than once.
  void Abandon();

 private:
  intptr_t handle_ = -1;
  std::u16string temp_name_;    // the new file
  std::u16string target_name_;  // what it replaces
  bool existed_ = false;        // whether the target existed at Begin()
  uint32_t mode_ = 0;           // POSIX: the target's mode and owner
  uint32_t uid_ = 0;
  uint32_t gid_ = 0;
};

}  // namespace linesubst::sys

#endif  // LINESUBST_SYSTEM_FILE_H_
