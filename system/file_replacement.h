// Writing a destination so that it stays the same file and its old content
// is never lost.
//
// No call here raises; each reports failure through its result and, where
// the caller needs it for a message, the system's text for the error.
#ifndef LINESUBST_SYSTEM_FILE_REPLACEMENT_H_
#define LINESUBST_SYSTEM_FILE_REPLACEMENT_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "system/system_error.h"

namespace linesubst::sys {

// What a failed step of FileReplacement did and left, for the report.
struct ReplaceFailure {
  // What could not be done.
  enum class Step {
    kCreate,             // the new file could not take the destination's place
    kReplacedMeanwhile,  // another program put a file in the destination's place
    kRemovedMeanwhile,   // another program removed or renamed the destination
                         // (POSIX)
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
// puts it in place. It writes in one of three modes, chosen by what the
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
// - a device or a FIFO, or (POSIX) a name of one of the program's own open
//   descriptors (/dev/stdout, /dev/fd/N): it is written as it is, after the
//   new content is complete, and never replaced; a descriptor keeps its
//   offset and append mode. The new content waits in a file of the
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
  // held open by another process for longer than the few seconds it is
  // waited for, one whose access list or named streams cannot be read, or
  // one whose owner a new file cannot be given, for which error->unkept
  // says kOwner). Links are followed by the system,
  // under its rules; a link to a file that is not there stays a link, and
  // the new file is given the name of its final target, as a plain create
  // would make it. Where the new content must wait in the temporary folder
  // and cannot, error->folder names it. On failure returns false and fills
  // *error.
  bool Begin(std::u16string_view name, SystemError* error);

  // One write request for `count` bytes of the new content. Returns how many
  // were written; 0 when the request failed (see write_error()).
  size_t Write(const void* data, size_t count);

  // Makes the new content durable. Returns false when the system reports a
  // failure (see write_error()).
  bool Flush();

  // Why the last Write() or Flush() failed; its folder names the temporary
  // folder when the new content was waiting there, and is empty when it was
  // beside the destination. Beside the destination its text is the system's
  // reason on POSIX, and empty on Windows, where a failed write is reported
  // as the stream's own failure alone.
  const SystemError& write_error() const;

  enum class Outcome {
    kDone,
    kCreateFailed,  // the new file could not take the destination's place
                    // (kCreate; on Windows also when a named stream could
                    // not be copied to it, which error.unkept and
                    // error.stream say), or another program put a file there
                    // during the run (kReplacedMeanwhile), which is left
                    // alone, or took the destination's name away
                    // (kRemovedMeanwhile); the destination is as it was,
                    // unless `destination` says kPartWritten, when a file
                    // written in place could not be given its old content
                    // back (why: error)
    kWriteFailed,   // writing the destination failed; see *failure
  };

  // Puts the new content in place. On failure fills *failure. On Windows a
  // destination another program holds is waited for a few seconds.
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

#endif  // LINESUBST_SYSTEM_FILE_REPLACEMENT_H_
