// Files: the existence test, reading a source, creating a destination, and
// the names and texts that failures show.
//
// No call here raises; each reports failure through its result and, where
// the caller needs it for a message, the system's text for the error.
#ifndef LINESUBST_SYSTEM_FILE_H_
#define LINESUBST_SYSTEM_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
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

// A new version of a file that keeps being the same file: the destination
// holds its old content or its new content, never a part, whatever happens
// on the way, and it keeps its owner, access rights, links and kind.
//
// Begin() checks that the file could be written and makes a new file for
// the content, Write() adds to it, Flush() makes it durable and Replace()
// puts it in place. It takes one of three roads, chosen by what the
// destination is:
// - a regular file whose identity a rename keeps (the common case), or none
//   yet: the new file is made beside it, gets its owner, mode, access
//   control list and extended attributes, and takes its place in one atomic
//   rename; a link stays a link and its final target is replaced;
// - a regular file a rename would not keep (more than one link, an owner or
//   access list that cannot be carried over, a folder that cannot take the
//   new file, a file mounted on its own): the complete new content is kept
//   aside first, space for it is reserved, and then it is copied into the
//   file itself;
// - a device or a FIFO: it is written as it is, after the new content is
//   complete, and never replaced.
// Until Replace() begins, Abandon() or the destructor leaves the destination
// untouched, and the new file, which has no name while it is written where
// the system allows, disappears, also when the process is killed.
class FileReplacement {
 public:
  FileReplacement();
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Fails, changing nothing on disk, where writing the file `name` would
  // fail: an empty name, a missing folder, a folder or a socket by that name,
  // a file that may not be written (read-only, immutable, on a read-only
  // mount, without permission; on Windows also hidden, system, or held open
  // by another process). Links are followed by the system, under its rules.
  // On failure returns false and fills *error.
  bool Begin(std::u16string_view name, SystemError* error);

  // One write request for `count` bytes of the new content. Returns how many
  // were written; 0 when the request failed.
  size_t Write(const void* data, size_t count);

  // Makes the new content durable. Returns false when the system reports a
  // failure.
  bool Flush();

  enum class Outcome {
    kDone,
    kCreateFailed,  // the new file could not take the destination's place;
                    // the destination is as it was
    kWriteFailed,   // writing into the destination failed; see kept_copy()
  };

  // Puts the new content in place. On failure fills *error.
  Outcome Replace(SystemError* error);

  // After kWriteFailed: where the complete new content was kept, or empty
  // when the destination was not changed and nothing was kept.
  const std::u16string& kept_copy() const;

  // Removes the new file, if any, and leaves the destination as it is. Safe
  // to call more than once.
  void Abandon();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace linesubst::sys

#endif  // LINESUBST_SYSTEM_FILE_H_
