// The destination as the run finds it when it begins, resolved once: what
// it is, the folder and the name it was opened by, and its identity. Part of
// the POSIX side of file_replacement.h; nothing outside it includes this
// header.
#ifndef LINESUBST_SYSTEM_FILE_REPLACEMENT_POSIX_DESTINATION_H_
#define LINESUBST_SYSTEM_FILE_REPLACEMENT_POSIX_DESTINATION_H_

#include <sys/stat.h>

#include <string>

#include "system/descriptor_posix.h"
#include "system/file_replacement_posix/own_file.h"

namespace linesubst::sys {

// Whether two files found are one: the same inode of the same file system.
inline bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

struct Destination {
  enum class Kind {
    kNew,         // nothing there yet: a new file is to have `base` in `folder`
    kRegular,     // a regular file, open as `fd`
    kStream,      // a FIFO or a device, written as it is and never replaced, so
                  // known by `path` alone: `fd` is open only for a FIFO that had
                  // its reader already, else OpenStream() opens it
    kDescriptor,  // one of the program's own descriptors, `fd` a copy of it
  };
  Destination() = default;
  ~Destination() { CloseIfOpen(&folder.fd); }
  Destination(const Destination&) = delete;
  Destination& operator=(const Destination&) = delete;

  Kind kind = Kind::kNew;
  std::string path;       // the name it was given
  UniqueFd fd;            // see `kind`
  bool readable = false;  // kRegular: `fd` is open for reading too
  // kNew, kRegular: the folder its final name is in, open, under an
  // absolute name; that final name (links followed, the last one's target).
  Folder folder;
  std::string base;
  struct stat identity {};  // all but kNew: the file found
  UniqueFd found;           // kStream: the file found, open by its place alone
                            // (O_PATH), for OpenStream() to open again
};

// Resolves `path` into *destination. A name of one of the program's own
// descriptors stands for that descriptor (own_descriptor.h), which must be
// open for writing (else EBADF). Any other name is followed by the system,
// under its own rules for links, to what it leads to; a folder or a socket
// is refused (EISDIR, ENXIO). A regular file's final name is found by
// following the links of its last part, each relative one from the folder it
// lies in, and must lead to that same file; it is opened there as a plain
// create opens it (O_CREAT without O_EXCL, not truncated), so that the
// system applies every rule it has for writing it: permissions, an
// immutable file, a read-only mount and, in a sticky folder, those that
// keep a user from writing another's file or FIFO; a lease another program
// holds on it is waited for. A FIFO is opened so only where its reader is
// there already: it would wait for one, and a pipeline that writes the
// source before it reads the destination would wait for the program. A
// device is only checked for writing, then opened with its content. Where
// nothing is there, the folder of the final name must be. A name that keeps
// changing while it is looked at gives EBUSY. Returns 0 or the error number.
int ResolveDestination(const std::string& path, Destination* destination);

// What the final name of a kNew or kRegular destination leads to now,
// looked at in its folder, a link there not followed; for kNew, whether it
// is still free.
struct NameNow {
  enum class State {
    kSame,      // the file that was found; for kNew, still nothing
    kReplaced,  // another file (for kNew: anything)
    kRemoved,   // nothing: the file was removed or renamed
    kUnknown,   // it could not be looked at: `error` says why
  };
  State state = State::kSame;
  int error = 0;
};
NameNow LookAtName(const Destination& destination);

// A kStream destination opened for writing where it is not open yet: the
// file found opened again (through /proc, so that no other file can take
// its place), or, without /proc, by its name. A FIFO's reader is waited
// for, as a plain create waits, and a device that would wait for its line
// does not. What opens by the name must be the file that was found: else it
// is closed again and *now says what has the name.
// Returns 0, or the error number; *now is kSame unless another file has
// the name, or none.
int OpenStream(Destination* destination, NameNow* now);

}  // namespace linesubst::sys

#endif  // LINESUBST_SYSTEM_FILE_REPLACEMENT_POSIX_DESTINATION_H_
