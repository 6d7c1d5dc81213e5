#include "system/file_replacement.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include "system/descriptor_posix.h"
#include "system/file_replacement_posix/in_place_write.h"
#include "system/file_replacement_posix/own_descriptor.h"
#include "system/file_replacement_posix/own_file.h"
#include "system/native_name_posix.h"
#include "system/portable/utf.h"

namespace linesubst::sys {
namespace {

// How much of the new content may be written before the disk is asked to
// start writing it.
constexpr uint64_t kWriteBehind = 8 << 20;

// The inode flags a new file takes over from the old one: how it is stored,
// flushed, dumped and timed. Not those the file system keeps for itself
// (extents, inline data, verity) nor those a file the program may write
// cannot have (immutable, append-only).
constexpr int kCarriedFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL |
                              FS_NOATIME_FL | FS_NOCOMP_FL | FS_JOURNAL_DATA_FL | FS_NOTAIL_FL;

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool ProtectedSymlinks() {
  const UniqueFd setting(RetryingOpen("/proc/sys/fs/protected_symlinks", O_RDONLY, 0));
  if (!setting.valid()) return true;
  char c = '1';
  const bool read_one = RetryingOnSignal([&] { return read(setting.get(), &c, 1); }) == 1;
  return !read_one || c != '0';
}

// Follows the links of a name that leads nowhere yet, to the name of the file
// a plain create would make. Refuses, as the system does when it protects
// links, to follow a link in a sticky folder that anyone may write to when
// neither the user nor the folder's owner owns the link.
bool FollowDanglingLinks(std::string path, std::string* target, int* error) {
  const bool protect = ProtectedSymlinks();
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *target = path;
      return true;
    }
    struct stat folder;
    if (protect && stat(DirectoryOf(path).c_str(), &folder) == 0 &&
        (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH) && st.st_uid != geteuid() &&
        st.st_uid != folder.st_uid) {
      *error = EACCES;
      return false;
    }
    std::string link;
    if (!ReadLink(path, &link)) {
      *error = errno;
      return false;
    }
    path = link[0] == '/' ? link : DirectoryOf(path) + "/" + link;
  }
  *error = ELOOP;
  return false;
}

// The name of the file open as `fd`, links resolved by the system (through
// /proc, or, without it, by following `path`). Checked against the file
// itself afterwards, so a wrong answer costs only the atomic write.
std::string FinalPathOf(int fd, const std::string& path) {
  std::string final_path;
  if (ReadLink("/proc/self/fd/" + std::to_string(fd), &final_path) && !final_path.empty() &&
      final_path[0] == '/') {
    return final_path;
  }
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  final_path = resolved;
  free(resolved);
  return final_path;
}

// Opens the existing destination as a plain create would (O_CREAT without
// O_EXCL), so that the system applies every rule it has for writing an
// existing file: permissions, an immutable file, a read-only mount, its
// rules for following links and, in a sticky folder, those that keep a
// user from writing another's file or FIFO. A regular file is opened for
// reading too where that is allowed (*readable). Returns the descriptor, or
// -1 with errno set: ENOENT when nothing is there.
int OpenExisting(const std::string& path, struct stat* st, bool* readable) {
  *readable = false;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // What the name leads to, found without opening it, which would wait
    // for a FIFO's reader or another program's lease.
    struct stat kind;
    {
      const UniqueFd probe(RetryingOpen(path, O_PATH, 0));
      if (!probe.valid() || fstat(probe.get(), &kind) != 0) return -1;
    }
    if (S_ISDIR(kind.st_mode) || S_ISSOCK(kind.st_mode)) {
      errno = S_ISDIR(kind.st_mode) ? EISDIR : ENXIO;
      return -1;
    }
    int fd;
    if (S_ISREG(kind.st_mode)) {
      // Blocking: a lease another program holds on it is waited for.
      fd = RetryingOpen(path, O_RDWR | O_NOCTTY | O_CREAT, 0666);
      *readable = fd >= 0;
      if (fd < 0 && errno == EACCES) fd = RetryingOpen(path, O_WRONLY | O_NOCTTY | O_CREAT, 0666);
    } else if (S_ISFIFO(kind.st_mode)) {
      // Waits for a reader, as a plain create does.
      fd = RetryingOpen(path, O_WRONLY | O_NOCTTY | O_CREAT, 0666);
    } else {
      // A device that would wait for its line does not.
      fd = RetryingOpen(path, O_WRONLY | O_NOCTTY | O_CREAT | O_NONBLOCK, 0666);
      if (fd >= 0) fcntl(fd, F_SETFL, 0);
    }
    if (fd < 0) return -1;
    if (fstat(fd, st) == 0 && SameFile(*st, kind)) return fd;
    // Another file took the name meanwhile: look again.
    close(fd);
  }
  errno = EBUSY;
  return -1;
}

// Carries `from`'s inode flags over to `to`, each that `to` takes.
void CopyInodeFlags(int from, int to) {
  int old_flags = 0;
  int new_flags = 0;
  if (ioctl(from, FS_IOC_GETFLAGS, &old_flags) != 0 ||
      ioctl(to, FS_IOC_GETFLAGS, &new_flags) != 0) {
    return;
  }
  int wanted = (new_flags & ~kCarriedFlags) | (old_flags & kCarriedFlags);
  if (wanted == new_flags || ioctl(to, FS_IOC_SETFLAGS, &wanted) == 0) return;
  // Some the file system or the user may not set: one at a time.
  for (int bit = 1; bit != 0; bit = static_cast<int>(static_cast<unsigned>(bit) << 1)) {
    if ((wanted ^ new_flags) & bit) {
      int one = new_flags ^ bit;
      if (ioctl(to, FS_IOC_SETFLAGS, &one) == 0) new_flags = one;
    }
  }
}

}  // namespace

struct FileReplacement::State {
  enum class WriteMode { kAtomic, kInPlace, kDirect };
  WriteMode write_mode = WriteMode::kAtomic;
  bool existed = false;
  struct stat old {};  // the destination, when it existed
  std::string path;    // its name as given

  UniqueFd destination;   // the existing destination, open for writing
  bool readable = false;  // and for reading
  Folder folder;          // the folder its final name is in
  std::string base;       // that name
  bool folder_takes_names = true;
  Folder temporary;  // opened when it is needed

  OwnFile new_file;           // the new content
  bool replacing = false;     // Replace() has begun: the names are its own
  uint64_t written = 0;       // bytes written into new_file
  uint64_t written_back = 0;  // of them, those already sent to the disk
  SystemError write_error;

  ~State() { Close(); }

  void Close() {
    new_file.Close();
    destination.Reset();
    CloseIfOpen(&folder.fd);
    CloseIfOpen(&temporary.fd);
  }

  // Begin()'s work; on failure fills *error.
  bool Begin(std::u16string_view name, SystemError* error) {
    if (name.empty()) return Refuse(ENOENT, error);
    path = NativeName(name);
    const int own = OwnDescriptorNamed(path);
    if (const int code = own >= 0 ? OpenDescriptor(own) : OpenNamed()) return Refuse(code, error);
    // What waits for a device, a FIFO or a descriptor needs no name.
    if (write_mode == WriteMode::kDirect) return MakeNewFileAside(true, error);
    if (const int code = OpenFolder()) return Refuse(code, error);
    ChooseWriteMode();
    return MakeNewFile(error);
  }

  static bool Refuse(int code, SystemError* error) {
    *error = ErrorFor(code);
    return false;
  }

  // One of the program's own descriptors, which the one who started it set
  // up: written through as it is, at its offset and in its append mode, and
  // the file behind it never replaced. Returns 0 or the error number.
  int OpenDescriptor(int own) {
    destination.Reset(fcntl(own, F_DUPFD_CLOEXEC, 3));
    if (!destination.valid()) return errno;
    const int flags = fcntl(destination.get(), F_GETFL);
    if (flags < 0) return errno;
    // A folder is open for reading only.
    if ((flags & O_ACCMODE) == O_RDONLY) return EBADF;
    if (fstat(destination.get(), &old) != 0) return errno;
    existed = true;
    write_mode = WriteMode::kDirect;
    return 0;
  }

  // The destination by its name: an existing file, opened as a plain create
  // opens it, and the folder and name it finally has; or, where there is
  // none, those a plain create would make, links followed. A device or a
  // FIFO is written directly. Returns 0 or the error number.
  int OpenNamed() {
    destination.Reset(OpenExisting(path, &old, &readable));
    std::string final_path;
    if (destination.valid()) {
      existed = true;
      if (!S_ISREG(old.st_mode)) {
        write_mode = WriteMode::kDirect;
        return 0;
      }
      final_path = FinalPathOf(destination.get(), path);
    } else if (errno == ENOENT) {
      // Nothing there yet, or a link that leads nowhere yet.
      int code = 0;
      if (!FollowDanglingLinks(path, &final_path, &code)) return code;
    } else {
      return errno;
    }
    folder.path = DirectoryOf(final_path);
    base = BaseOf(final_path);
    return 0;
  }

  // Opens the folder of the final name. Returns 0 or the error number.
  int OpenFolder() {
    folder.fd = RetryingOpen(folder.path, O_RDONLY | O_DIRECTORY, 0);
    if (folder.fd < 0) folder.fd = RetryingOpen(folder.path, O_PATH | O_DIRECTORY, 0);
    if (folder.fd < 0) return errno;
    folder_takes_names = FolderTakesNames(folder);
    return 0;
  }

  // An existing file is written in place where a rename would not keep it:
  // the name must lead to the file that was opened, on the folder's own
  // file system, and be its only name, in a folder that may give it up;
  // else a rename would replace something else, or not the file its other
  // names show, or fail.
  void ChooseWriteMode() {
    if (!existed) return;
    struct stat folder_now;
    if (NameLost() || fstat(folder.fd, &folder_now) != 0 || folder_now.st_dev != old.st_dev ||
        old.st_nlink > 1 || !folder_takes_names) {
      write_mode = WriteMode::kInPlace;
    }
  }

  // The new file, in the folder for the atomic write, else where the
  // in-place write keeps it. On failure fills *error.
  bool MakeNewFile(SystemError* error) {
    if (write_mode == WriteMode::kAtomic) {
      int code = 0;
      // A new destination gets what a plain create gives it: the mode less
      // the umask, or the folder's default access list.
      if (new_file.Make(folder, OwnFile::Content::kNew, existed ? 0600 : 0666, false, &code)) {
        return true;
      }
      if (!existed) return Refuse(code, error);
      // The folder refuses the new file; the file itself may still be written.
      write_mode = WriteMode::kInPlace;
    }
    return MakeNewFileForInPlace(error);
  }

  // The new file when the destination is written in place: beside it where
  // its folder takes names, else in the temporary folder. On failure fills
  // *error, with the temporary folder's name.
  bool MakeNewFileForInPlace(SystemError* error) {
    int code = 0;
    if (folder_takes_names && new_file.Make(folder, OwnFile::Content::kNew, 0600, false, &code)) {
      return true;
    }
    return MakeNewFileAside(false, error);
  }

  // The new file in the temporary folder; `nameless` when it never needs a
  // name.
  bool MakeNewFileAside(bool nameless, SystemError* error) {
    int code = 0;
    if (OpenTemporaryFolder(&temporary, &code) &&
        new_file.Make(temporary, OwnFile::Content::kNew, 0600, nameless, &code)) {
      return true;
    }
    *error = ErrorFor(code);
    error->folder = DecodeUtf8Escaped(temporary.path);
    return false;
  }

  bool NewFileAside() const { return temporary.fd >= 0 && new_file.folder().fd == temporary.fd; }

  // Written in place, the destination needs room only for its growth: where
  // the new content finds no more room beside it, it moves to the temporary
  // folder with what is written of it. False where it cannot, and the
  // write's failure stands.
  bool MoveNewFileAside() {
    if (write_mode != WriteMode::kInPlace || NewFileAside()) return false;
    const int failed = errno;
    OwnFile moved;
    int code = 0;
    bool read_failed;
    if (OpenTemporaryFolder(&temporary, &code) &&
        moved.Make(temporary, OwnFile::Content::kNew, 0600, false, &code) &&
        ByteCopier().Copy(new_file.fd(), 0, static_cast<int64_t>(written), moved.fd(), 0,
                          &read_failed) == 0 &&
        lseek(moved.fd(), static_cast<off_t>(written), SEEK_SET) >= 0 &&
        new_file.RemoveName(&code)) {
      new_file.Swap(&moved);
      written_back = 0;
      return true;
    }
    moved.RemoveName(&code);
    errno = failed;
    return false;
  }

  void RecordWriteError(int code) {
    write_error = ErrorFor(code);
    write_error.folder = NewFileAside() ? DecodeUtf8Escaped(temporary.path) : u"";
  }

  // Gives the new file what the old one has: owner, group, extended
  // attributes (its access control list among them), mode and inode flags.
  // False when any of the first four cannot be given, since a file with
  // wider access must not take the old one's place.
  bool CopyIdentity() {
    const int fd = new_file.fd();
    if (fchown(fd, old.st_uid, old.st_gid) != 0) return false;
    const std::vector<std::string> wanted = AttributeNames(destination.get());
    for (const std::string& name : AttributeNames(fd)) {
      bool keep = false;
      for (const std::string& w : wanted) keep |= w == name;
      if (!keep && fremovexattr(fd, name.c_str()) != 0) return false;
    }
    for (const std::string& name : wanted) {
      const ssize_t size = fgetxattr(destination.get(), name.c_str(), nullptr, 0);
      if (size < 0) return false;
      std::vector<char> value(static_cast<size_t>(size) + 1);
      const ssize_t got = fgetxattr(destination.get(), name.c_str(), value.data(), value.size());
      if (got < 0 || fsetxattr(fd, name.c_str(), value.data(), static_cast<size_t>(got), 0) != 0) {
        return false;
      }
    }
    if (fchmod(fd, old.st_mode & 07777) != 0) return false;
    CopyInodeFlags(destination.get(), fd);
    struct stat now;
    return fstat(fd, &now) == 0 && now.st_mode == old.st_mode && now.st_uid == old.st_uid &&
           now.st_gid == old.st_gid;
  }

  // Why the name no longer leads to the file that was opened, if it does
  // not: another file is there, or nothing.
  std::optional<ReplaceFailure::Step> NameLost() const {
    struct stat named;
    if (fstatat(folder.fd, base.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
      return errno == ENOENT ? ReplaceFailure::Step::kRemovedMeanwhile
                             : ReplaceFailure::Step::kReplacedMeanwhile;
    }
    if (SameFile(named, old)) return std::nullopt;
    return ReplaceFailure::Step::kReplacedMeanwhile;
  }

  // Direct writing: the complete new content goes to the device or FIFO.
  Outcome WriteDirect(ReplaceFailure* failure) {
    bool read_failed;
    int code = ByteCopier().Copy(new_file.fd(), 0, -1, destination.get(), -1, &read_failed);
    if (code == 0) code = FlushFile(destination.get());
    if (code == 0) return Outcome::kDone;
    failure->step = ReplaceFailure::Step::kWrite;
    failure->destination = ReplaceFailure::Destination::kStream;
    failure->error = ErrorFor(code);
    if (read_failed) failure->error.folder = DecodeUtf8Escaped(temporary.path);
    return Outcome::kWriteFailed;
  }

  // The atomic write. Returns its outcome, or nothing where a rename cannot
  // keep the file, which is then to be written in place.
  std::optional<Outcome> Rename(ReplaceFailure* failure) {
    using Step = ReplaceFailure::Step;
    int code = 0;
    if (!existed) {
      // Linked under its name, never renamed: whatever another program put
      // there meanwhile stays.
      if (new_file.NameAs(base, &code)) {
        new_file.ForgetName();
        // The new name is durable only once the folder itself is; it is
        // made, and the content in it, however that ends.
        new_file.FlushFolder();
        return Outcome::kDone;
      }
      return Failed(code == EEXIST ? Step::kReplacedMeanwhile : Step::kCreate, code, failure);
    }
    // Whatever another program put in its place meanwhile stays.
    if (const std::optional<Step> lost = NameLost()) return Failed(*lost, 0, failure);
    // A folder that takes no new name (a full folder): in place, then.
    if (!new_file.Name(&code)) return std::nullopt;
    // The names are exchanged in one step, so that what comes out from
    // under the destination's name can be looked at before anything goes.
    if (renameat2(folder.fd, new_file.name().c_str(), folder.fd, base.c_str(), RENAME_EXCHANGE) ==
        0) {
      return Exchanged(failure);
    }
    code = errno;
    if (code == EINVAL || code == ENOSYS) {
      // A file system that cannot exchange names: a rename, right after the
      // check above.
      if (renameat(folder.fd, new_file.name().c_str(), folder.fd, base.c_str()) == 0) {
        new_file.ForgetName();
        // The new name is durable only once the folder itself is.
        fsync(folder.fd);
        return Outcome::kDone;
      }
      code = errno;
    }
    // A name the rename may not replace: in place, the named new file kept
    // as the new content's copy.
    if (code == EBUSY || code == EXDEV || code == EPERM) return std::nullopt;
    return Failed(Step::kCreate, code, failure);
  }

  // The in-place write (in_place_posix.h).
  Outcome WriteInPlace(ReplaceFailure* failure) {
    InPlaceTarget target;
    target.fd = destination.get();
    target.readable = readable;
    target.path = path;
    if (folder_takes_names) target.beside = folder;
    target.temporary = &temporary;
    return sys::WriteInPlace(target, &new_file, failure);
  }

  // After the exchange, the new file has the destination's name and the new
  // file's name holds what had the destination's. The old file: it goes.
  // Another program's, put there since the check: the names go back, and
  // the run fails, leaving that file alone.
  Outcome Exchanged(ReplaceFailure* failure) {
    struct stat out;
    if (fstatat(folder.fd, new_file.name().c_str(), &out, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(out, old)) {
      int code = 0;
      if (new_file.RemoveName(&code) || new_file.RemoveName(&code)) {
        // The new name is durable only once the folder itself is.
        fsync(folder.fd);
        return Outcome::kDone;
      }
      failure->step = ReplaceFailure::Step::kRemoveCopies;
      failure->destination = ReplaceFailure::Destination::kNewContent;
      failure->error = ErrorFor(code);
      failure->old_copy = DecodeUtf8Escaped(new_file.path());
      new_file.ForgetName();
      return Outcome::kWriteFailed;
    }
    struct stat ours;
    if (renameat2(folder.fd, new_file.name().c_str(), folder.fd, base.c_str(), RENAME_EXCHANGE) !=
            0 ||
        fstat(new_file.fd(), &ours) != 0 ||
        fstatat(folder.fd, new_file.name().c_str(), &out, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameFile(out, ours)) {
      // What the name holds now is not known to be the program's own: it
      // stays.
      new_file.ForgetName();
    }
    fsync(folder.fd);
    return Failed(ReplaceFailure::Step::kReplacedMeanwhile, 0, failure);
  }

  // The new file could not take the destination's place, which stays as it
  // was.
  Outcome Failed(ReplaceFailure::Step step, int code, ReplaceFailure* failure) {
    failure->step = step;
    failure->destination = ReplaceFailure::Destination::kUnchanged;
    failure->error = code != 0 ? ErrorFor(code) : SystemError();
    int removal = 0;
    if (!new_file.RemoveName(&removal)) {
      failure->removal_error = ErrorFor(removal);
      failure->new_copy = DecodeUtf8Escaped(new_file.path());
    }
    return Outcome::kCreateFailed;
  }
};

FileReplacement::FileReplacement() = default;

FileReplacement::~FileReplacement() { Abandon(); }

bool FileReplacement::Begin(std::u16string_view name, SystemError* error) {
  Abandon();
  state_ = std::make_unique<State>();
  if (state_->Begin(name, error)) return true;
  state_.reset();
  return false;
}

size_t FileReplacement::Write(const void* data, size_t count) {
  State& s = *state_;
  const size_t ask = count > 0x40000000u ? 0x40000000u : count;
  const auto write_new = [&] {
    return RetryingOnSignal([&] { return write(s.new_file.fd(), data, ask); });
  };
  ssize_t n = write_new();
  while (n < 0 && (errno == ENOSPC || errno == EDQUOT) && s.MoveNewFileAside()) n = write_new();
  if (n <= 0) {
    s.RecordWriteError(n < 0 ? errno : EIO);
    return 0;
  }
  // The disk starts writing what is written, stretch by stretch, while the
  // rest is worked on, so that Flush() waits only for the last stretch. It
  // is only a start: Flush() still makes it all durable, and reports what
  // fails.
  s.written += static_cast<uint64_t>(n);
  if (s.written - s.written_back >= kWriteBehind) {
    sync_file_range(s.new_file.fd(), static_cast<off_t>(s.written_back),
                    static_cast<off_t>(s.written - s.written_back), SYNC_FILE_RANGE_WRITE);
    s.written_back = s.written;
  }
  return static_cast<size_t>(n);
}

bool FileReplacement::Flush() {
  State& s = *state_;
  // What waits for a device or a FIFO is never kept.
  if (s.write_mode == State::WriteMode::kDirect) return true;
  if (s.write_mode == State::WriteMode::kAtomic && s.existed && !s.CopyIdentity()) {
    // The new file would not be the same file: the content goes into the
    // old one instead, from where it is now.
    s.write_mode = State::WriteMode::kInPlace;
  }
  if (fsync(s.new_file.fd()) == 0) return true;
  s.RecordWriteError(errno);
  return false;
}

const SystemError& FileReplacement::write_error() const { return state_->write_error; }

FileReplacement::Outcome FileReplacement::Replace(ReplaceFailure* failure) {
  State& s = *state_;
  s.replacing = true;
  Outcome outcome = Outcome::kWriteFailed;
  if (s.write_mode == State::WriteMode::kDirect) {
    outcome = s.WriteDirect(failure);
  } else {
    std::optional<Outcome> renamed;
    if (s.write_mode == State::WriteMode::kAtomic) renamed = s.Rename(failure);
    outcome = renamed ? *renamed : s.WriteInPlace(failure);
  }
  Abandon();
  return outcome;
}

std::u16string FileReplacement::Abandon() {
  if (!state_) return std::u16string();
  std::u16string left;
  int code = 0;
  // Once Replace() has begun, it alone decides which names stay.
  if (!state_->replacing && !state_->new_file.RemoveName(&code)) {
    left = DecodeUtf8Escaped(state_->new_file.path());
  }
  state_.reset();
  return left;
}

}  // namespace linesubst::sys
