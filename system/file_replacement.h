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

// What of the old file a new one could not keep, when that is why it could
// not take the old one's place (Windows).
enum class Unkept {
  kNothing,
  kOwner,   // its owner
  kStream,  // one of its named streams
};

// Why Begin() failed, for the report.
struct BeginFailure {
  SystemError error;                 // the system's reason
  std::u16string temporary_folder;   // the temporary folder, when it was that
                                     // which could not hold the new content
  Unkept unkept = Unkept::kNothing;  // kOwner when that is why (Windows)
};

// Why the last Write() or Flush() failed, for the report.
struct WriteFailure {
  SystemError error;                // the system's reason; on Windows empty beside the
                                    // destination, where a failed write is reported as the
                                    // stream's own failure alone
  std::u16string temporary_folder;  // the temporary folder, when the new
                                    // content was waiting there
};

// What a failed step of Replace() did and left, for the report.
struct ReplaceFailure {
  // What could not be done.
  enum class Step {
    kCreate,             // the new file could not take the destination's place
    kReplacedMeanwhile,  // another program put a file in the destination's place
    kRemovedMeanwhile,   // another program removed or renamed the destination
                         // (POSIX)
    kLookAtName,         // what the destination's name leads to could not be
                         // looked at (POSIX)
    kReadOld,            // the destination's old content could not be read
    kKeepOld,            // its old content could not be kept in a copy in `folder`
    kKeepNew,            // the new content could not be kept in a copy in `folder`
    kReserve,            // the space for the new content could not be made sure of
    kWrite,              // writing into the destination failed
    kPrivileges,         // its set-user-ID and set-group-ID bits or its file
                         // capabilities could not be read before the write
                         // (the destination is then unchanged) or, where the
                         // write took them away, set again
    kWrittenMeanwhile,   // another program wrote into a file written in place
                         // during the write: what the write took away (set-
                         // user-ID and set-group-ID bits, file capabilities)
                         // is not set again for bytes that may be its (POSIX)
    kCarryOver,          // what another program changed in its owner, mode,
                         // attributes or names in the instant before the
                         // exchange could not be given to the new file, which
                         // has the destination's name (POSIX)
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
  SystemError error;  // why
  // The folder the step concerns where that is not the destination's own:
  // where a copy could not go (kKeepOld, kKeepNew), the temporary folder the
  // new content waited in (kWrite); else empty.
  std::u16string folder;
  Unkept unkept = Unkept::kNothing;  // kCreate on Windows: a part of the old
  std::u16string stream;             // file the new one could not keep, and
                                     // which stream (":name") for kStream
  SystemError beside_error;          // for a copy: why it could not go beside the
  std::u16string beside_folder;      // destination first, in that folder; else empty
  SystemError removal_error;         // why the copies below stay, when they should have gone
  std::u16string old_copy;           // where the complete old content is kept, or empty
  std::u16string new_copy;           // where the complete new content is kept, or empty
  std::u16string stray_copy;         // a copy left incomplete that could not be removed, or empty
};

// A new version of a file that keeps being the same file: it keeps its owner,
// access rights, links and kind, and at every moment its complete old
// content is in it or in a named, flushed copy.
//
// Begin() finds what the destination is, once, checks that it could be
// written and makes a new file for the content; Write() adds to it, Flush()
// makes it durable and Replace() puts it in place. It is written one of
// three ways, chosen from what Begin() found:
// - a regular file whose identity a rename keeps (the common case), or none
//   yet: the new file is made beside it and takes its place in one atomic
//   step, once the name is found to lead still to the file that was opened,
//   or to nothing (POSIX: an exchange of the two names, and a look at what
//   it took out; Windows: a rename right after the check). It has the old
//   file's identity: on POSIX its owner, mode, access control list,
//   extended attributes and inode flags, given just before as they are
//   then, so that what another program changed in them during the run
//   stays, and what changed in the instant before the exchange is carried
//   over; on Windows its owner, access list and attributes as Begin() found
//   them, and its named streams, copied just before. A link stays a link and
//   its final target is replaced; a file that did not exist gets what a
//   plain create gives;
// - a regular file a rename would not keep (POSIX: more than one link, an
//   owner or access list that cannot be carried over, a folder that cannot
//   take or give up a name, a file mounted on a name of its own or the source
//   of such a mount): written in place. Before its first byte changes, its
//   complete old content and the complete new content are each kept in a
//   named, flushed copy that only the running user may read and write,
//   beside it where its folder allows, else in the temporary folder, and the
//   space for the new content is made sure of. A failed write puts the old
//   content back where it can; the copies are removed once they are not
//   needed, and stay where a kill leaves them. What the write takes away
//   (set-user-ID and set-group-ID bits, file capabilities) is set again, and
//   nothing else of its identity is touched;
// - a device or a FIFO, or (POSIX) a name of one of the program's own open
//   descriptors (/dev/stdout, /dev/fd/N): it is written as it is, after the
//   new content is complete, and never replaced; a descriptor keeps its
//   offset and append mode. The new content waits in a file of the
//   temporary folder that has no name.
// The destination is known by the folder and the name it was opened by, and
// by its identity (its file system and inode, or volume and file ID): a
// destination that another program renames, removes or replaces during the
// run is never written, and the run fails. Until Replace() begins,
// Abandon() or the destructor leaves the destination untouched, and the new
// file, which has no name while it is written where the system allows,
// disappears, also when the process is killed.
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
  // one whose owner a new file cannot be given, for which failure->unkept
  // says kOwner). Links are followed by the system, under its rules; a link
  // to a file that is not there stays a link, and the new file is given the
  // name of its final target, as a plain create would make it. Where the
  // new content must wait in the temporary folder and cannot,
  // failure->temporary_folder names it. A FIFO is not waited for here: its
  // reader is waited for when the content is complete. On failure returns
  // false and fills *failure.
  bool Begin(std::u16string_view name, BeginFailure* failure);

  // One write request for `count` bytes of the new content. Returns how many
  // were written; 0 when the request failed (see write_failure()).
  size_t Write(const void* data, size_t count);

  // Makes the new content durable, and does nothing else: the destination
  // is not looked at, and the way it is written stays as Begin() chose it.
  // What waits for a device or a FIFO is never kept, and needs no flush.
  // Returns false when the system reports a failure (see write_failure()).
  bool Flush();

  // Why the last Write() or Flush() failed.
  const WriteFailure& write_failure() const;

  enum class Outcome {
    kDone,
    kCreateFailed,  // the new file could not take the destination's place
                    // (kCreate; on Windows also when a named stream could
                    // not be copied to it, which unkept and stream say),
                    // another program put a file there during the run
                    // (kReplacedMeanwhile), which is left alone, or took
                    // the destination's name away (kRemovedMeanwhile), or
                    // what the name leads to could not be looked at
                    // (kLookAtName); the destination is as it was, unless
                    // `destination` says kPartWritten, when a file written
                    // in place could not be given its old content back
                    // (why: error)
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
  // The platform's side: Start() finds the destination and makes the new
  // file, or fills *failure and answers null; the deleter ends the state,
  // leaving on disk only what Replace() decided to.
  struct StateDeleter {
    void operator()(State* state) const;
  };
  static State* Start(std::u16string_view name, BeginFailure* failure);

  std::unique_ptr<State, StateDeleter> state_;
};

}  // namespace linesubst::sys

#endif  // LINESUBST_SYSTEM_FILE_REPLACEMENT_H_
