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
  // The folder the failure concerns, when it is not the file the message
  // names (the temporary folder, where a copy could not be made); else empty.
  std::u16string folder;
  // What of the old file a new one could not keep, when that is the failure
  // (Windows): its owner, or its named stream `stream` (":name").
  enum class Unkept { kNothing, kOwner, kStream };
  Unkept unkept = Unkept::kNothing;
  std::u16string stream;
};

// Removes trailing U+0000..U+0020 and "." from *text, in any mix.
void TrimSystemText(std::u16string* text);

// True when `name` denotes an existing file that is not a directory, links
// followed to their final target. A directory, a link to one, a dangling link
// and a name that does not exist answer false. Leaves nothing open. POSIX: a
// name that cannot be looked at for another reason (a folder on its way the
// user may not search, an I/O error) answers true, so that the open that
// follows fails with the system's reason rather than the run ending as if
// there were no source; a name too long to exist, or a link that loops,
// answers false.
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

// What a failed step of FileReplacement did and left, for the report.
struct ReplaceFailure {
  // What could not be done.
  enum class Step {
    kCreate,             // the new file could not take the destination's place
    kReplacedMeanwhile,  // another program put a file in the destination's place
    kReadOld,            // the destination's old content could not be read
    kKeepOld,            // its old content could not be kept in a copy in error.folder
    kKeepNew,            // the new content could not be kept in a copy in error.folder
    kReserve,            // the space for the new content could not be made sure of
    kWrite,              // writing into the destination failed
    kPrivileges,         // its set-user-ID and set-group-ID bits or its file
                         // capabilities, which the write took away, could not be
                         // set again
    kRemoveCopies,       // a copy could not be removed
  };
  // What the destination holds now.
  enum class Destination {
    kUnchanged,    // its old content, untouched
    kRestored,     // its old content, written back after a failed write
    kPartWritten,  // part old, part new: the copies below hold both
    kNewContent,   // the complete new content
    kStream,       // a device or a FIFO: whatever reached it
  };
  Step step = Step::kWrite;
  Destination destination = Destination::kUnchanged;
  SystemError error;          // why; error.folder names the folder a copy could not go to
  SystemError beside_error;   // for a copy: why it could not go beside the destination
                              // first, with that folder; else empty
  SystemError removal_error;  // why the copies below stay, when they should have gone
  std::u16string old_copy;    // where the complete old content is kept, or empty
  std::u16string new_copy;    // where the complete new content is kept, or empty
  std::u16string stray_copy;  // a copy left incomplete that could not be removed, or empty
};

// A new version of a file that keeps being the same file: it keeps its owner,
// access rights, links and kind, and at every moment its complete old
// content is in it or in a named, flushed copy.
//
// Begin() checks that the file could be written and makes a new file for
// the content, Write() adds to it, Flush() makes it durable and Replace()
// puts it in place. It takes one of three roads, chosen by what the
// destination is:
// - a regular file whose identity a rename keeps (the common case), or none
//   yet: the new file is made beside it, gets its owner, mode, access
//   control list, extended attributes and inode flags (POSIX; on Windows its
//   owner, access list, attributes and named streams), and takes its place
//   in one atomic step, once the name is found to lead still to the file
//   that was opened, or to nothing (POSIX: an exchange of the two names,
//   and a look at what it took out; Windows: a rename right after the
//   check); a link stays a link and its final target is replaced; a file
//   that did not exist gets what a plain create gives;
// - a regular file a rename would not keep (POSIX: more than one link, an
//   owner or access list that cannot be carried over, a folder that cannot
//   take or give up a name, a file mounted on its own): written in place.
//   Before its first byte changes, its complete old content and the complete
//   new content are each kept in a named, flushed copy that only the running
//   user may read and write, beside it where its folder allows, else in the
//   temporary folder, and the space for the new content is made sure of. A
//   failed write puts the old content back where it can; the copies are
//   removed once they are not needed, and stay where a kill leaves them;
// - a device or a FIFO: it is written as it is, after the new content is
//   complete, and never replaced; the new content waits in a file of the
//   temporary folder that has no name.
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
  // mount, without permission; a file or FIFO of another user that the
  // system protects in a sticky folder; on Windows also hidden, system, or
  // held open by another process, one whose access list or named streams
  // cannot be read, or one whose owner a new file cannot be given, for
  // which error->unkept says kOwner). Links are followed by the system,
  // under its rules. Where the new content must wait in the temporary
  // folder and cannot, error->folder names it. On failure returns false and
  // fills *error.
  bool Begin(std::u16string_view name, SystemError* error);

  // One write request for `count` bytes of the new content. Returns how many
  // were written; 0 when the request failed (see write_error()).
  size_t Write(const void* data, size_t count);

  // Makes the new content durable. Returns false when the system reports a
  // failure (see write_error()).
  bool Flush();

  // Why the last Write() or Flush() failed; its folder names the temporary
  // folder when the new content was waiting there, and is empty when it was
  // beside the destination.
  const SystemError& write_error() const;

  enum class Outcome {
    kDone,
    kCreateFailed,  // the new file could not take the destination's place
                    // (kCreate; on Windows also when a named stream could
                    // not be copied to it, which error.unkept and
                    // error.stream say), or another program put a file there
                    // during the run (kReplacedMeanwhile), which is left
                    // alone; the destination is as it was
    kWriteFailed,   // writing the destination failed; see *failure
  };

  // Puts the new content in place. On failure fills *failure.
  Outcome Replace(ReplaceFailure* failure);

  // Removes the new file, if any, and leaves the destination as it is. Safe
  // to call more than once; the destructor calls it too. Returns the name of
  // a new file that the system would not remove (one that had to be named
  // from the start), else empty.
  std::u16string Abandon();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace linesubst::sys

#endif  // LINESUBST_SYSTEM_FILE_H_
