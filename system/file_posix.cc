#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "system/file.h"
#include "system/utf.h"

namespace linesubst::sys {
namespace {

// How much of the new content may be written before the disk is asked to
// start writing it.
constexpr uint64_t kWriteBehind = 8 << 20;

// Names travel as UTF-16 with undecodable bytes escaped (see utf.h), so the
// bytes that reach the system are exactly the ones the user gave.
std::string NativeName(std::u16string_view name) { return EncodeUtf8Escaped(name); }

SystemError ErrorFor(int code) {
  SystemError error;
  // The program never calls setlocale, so strerror answers in English ASCII.
  error.text = DecodeUtf8Lenient(strerror(code));
  TrimSystemText(&error.text);
  return error;
}

int RetryingOpen(const std::string& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void CloseIfOpen(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ProcessFdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A short name for the new file, the same length whatever the destination's
// name, so that no name the destination may have is too long for it.
std::string NewFileName(const char* prefix) {
  static std::mt19937_64 random(std::random_device{}());
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = prefix;
  for (int k = 0; k < 8; ++k) name += kLetters[random() % 36];
  return name;
}

bool ProtectedSymlinks() {
  const int fd = RetryingOpen("/proc/sys/fs/protected_symlinks", O_RDONLY, 0);
  if (fd < 0) return true;
  char c = '1';
  const bool read_one = read(fd, &c, 1) == 1;
  close(fd);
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
    std::vector<char> buffer(static_cast<size_t>(st.st_size) + 256);
    const ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0 || static_cast<size_t>(n) >= buffer.size()) {
      *error = n < 0 ? errno : ENAMETOOLONG;
      return false;
    }
    const std::string link(buffer.data(), static_cast<size_t>(n));
    path = link[0] == '/' ? link : DirectoryOf(path) + "/" + link;
  }
  *error = ELOOP;
  return false;
}

// The name of the file open as `fd`, links resolved by the system. Checked
// against the file itself afterwards, so a wrong answer costs only the
// atomic road.
std::string FinalPathOf(int fd, const std::string& fallback) {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = readlink(ProcessFdPath(fd).c_str(), buffer.data(), buffer.size());
    if (n < 0) return fallback;
    if (static_cast<size_t>(n) < buffer.size()) {
      const std::string path(buffer.data(), static_cast<size_t>(n));
      return path.empty() || path[0] != '/' ? fallback : path;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// A new file for the content in the folder `dir_fd` (or `dir` when that is
// not open): without a name where the file system allows it, so that it
// disappears with the process; else with a short new name, in *name.
int MakeNewFile(int dir_fd, const std::string& dir, mode_t mode, std::string* name) {
  name->clear();
  const std::string where = dir_fd >= 0 ? ProcessFdPath(dir_fd) : dir;
  int fd;
  do {
    fd = open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = NewFileName(".linesubst-");
    fd = dir_fd >= 0
             ? openat(dir_fd, candidate.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, mode)
             : RetryingOpen(dir + "/" + candidate, O_CREAT | O_EXCL | O_RDWR, mode);
    if (fd >= 0) {
      *name = candidate;
      return fd;
    }
    if (errno != EEXIST && errno != EINTR) return -1;
  }
  return -1;
}

std::string TemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
}

std::vector<std::string> AttributeNames(int fd) {
  std::vector<std::string> names;
  const ssize_t size = flistxattr(fd, nullptr, 0);
  if (size <= 0) return names;
  std::vector<char> list(static_cast<size_t>(size));
  const ssize_t got = flistxattr(fd, list.data(), list.size());
  for (ssize_t at = 0; at < got;) {
    names.emplace_back(list.data() + at);
    at += static_cast<ssize_t>(names.back().size()) + 1;
  }
  return names;
}

bool WriteAll(int fd, const char* data, size_t count, off_t offset, bool positioned) {
  while (count > 0) {
    const ssize_t n = positioned ? pwrite(fd, data, count, offset) : write(fd, data, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    count -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

}  // namespace

bool FileExists(std::u16string_view name) {
  if (name.empty()) return false;
  struct stat st;
  if (stat(NativeName(name).c_str(), &st) != 0) return false;
  return !S_ISDIR(st.st_mode);
}

std::u16string FullPathName(std::u16string_view name) {
  if (name.empty()) return std::u16string();
  std::string path = NativeName(name);
  if (path[0] != '/') {
    std::vector<char> cwd(4096);
    while (getcwd(cwd.data(), cwd.size()) == nullptr) {
      if (errno != ERANGE) return std::u16string();
      cwd.resize(cwd.size() * 2);
    }
    path = std::string(cwd.data()) + "/" + path;
  }
  // Lexical normalisation: empty and "." parts go, ".." takes the part before.
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string result;
  for (const std::string& part : parts) result += "/" + part;
  if (result.empty()) result = "/";
  return DecodeUtf8Escaped(result);
}

InputFile::~InputFile() { Close(); }

bool InputFile::Open(std::u16string_view name, SystemError* error) {
  Close();
  const int fd = RetryingOpen(NativeName(name), O_RDONLY, 0);
  if (fd < 0) {
    *error = ErrorFor(errno);
    return false;
  }
  handle_ = fd;
  return true;
}

bool InputFile::IsRegular() const {
  struct stat st;
  return fstat(static_cast<int>(handle_), &st) == 0 && S_ISREG(st.st_mode);
}

int64_t InputFile::Size() const {
  struct stat st;
  if (fstat(static_cast<int>(handle_), &st) != 0) return -1;
  return st.st_size;
}

int64_t InputFile::Read(void* buffer, size_t count) {
  const size_t ask = count > 0x40000000u ? 0x40000000u : count;
  ssize_t n;
  do {
    n = read(static_cast<int>(handle_), buffer, ask);
  } while (n < 0 && errno == EINTR);
  return n;
}

void InputFile::Close() {
  if (handle_ != -1) {
    close(static_cast<int>(handle_));
    handle_ = -1;
  }
}

struct FileReplacement::State {
  enum class Road { kAtomic, kInPlace, kDirect };
  Road road = Road::kAtomic;
  bool existed = false;
  struct stat old {};  // the destination, when it existed

  int destination_fd = -1;  // the existing destination, open for writing
  int folder_fd = -1;       // the destination's folder (the atomic road)
  std::string folder;       // its name
  std::string base;         // the destination's name in it

  int new_fd = -1;            // the new content
  uint64_t written = 0;       // bytes written into new_fd
  uint64_t written_back = 0;  // of them, those already sent to the disk
  int new_folder_fd = -1;     // the new file's folder, when it is not folder_fd
  std::string new_folder;     // its name
  std::string new_name;       // the new file's name there; empty while it has none
  std::u16string kept_copy;   // after a failed copy: the complete new content

  ~State() { Close(); }

  int NewFolderFd() const { return new_folder_fd >= 0 ? new_folder_fd : folder_fd; }

  void Close() {
    CloseIfOpen(&new_fd);
    CloseIfOpen(&destination_fd);
    CloseIfOpen(&folder_fd);
    CloseIfOpen(&new_folder_fd);
  }

  // Makes the new file in the temporary folder: the content is kept aside
  // there while the destination is written in place.
  bool MakeNewFileAside(int* error) {
    new_folder = TemporaryFolder();
    new_folder_fd = RetryingOpen(new_folder, O_RDONLY | O_DIRECTORY, 0);
    new_fd = MakeNewFile(new_folder_fd, new_folder, 0600, &new_name);
    if (new_fd < 0) *error = errno;
    return new_fd >= 0;
  }

  // Gives the new file what the old one has: owner, group, extended
  // attributes (its access control list among them) and mode. False when
  // any of it cannot be given, since a file with wider access must not take
  // the old one's place.
  bool CopyIdentity() {
    if (fchown(new_fd, old.st_uid, old.st_gid) != 0) return false;
    const std::vector<std::string> wanted = AttributeNames(destination_fd);
    for (const std::string& name : AttributeNames(new_fd)) {
      bool keep = false;
      for (const std::string& w : wanted) keep |= w == name;
      if (!keep && fremovexattr(new_fd, name.c_str()) != 0) return false;
    }
    for (const std::string& name : wanted) {
      const ssize_t size = fgetxattr(destination_fd, name.c_str(), nullptr, 0);
      if (size < 0) return false;
      std::vector<char> value(static_cast<size_t>(size) + 1);
      const ssize_t got = fgetxattr(destination_fd, name.c_str(), value.data(), value.size());
      if (got < 0 ||
          fsetxattr(new_fd, name.c_str(), value.data(), static_cast<size_t>(got), 0) != 0) {
        return false;
      }
    }
    if (fchmod(new_fd, old.st_mode & 07777) != 0) return false;
    struct stat now;
    return fstat(new_fd, &now) == 0 && now.st_mode == old.st_mode && now.st_uid == old.st_uid &&
           now.st_gid == old.st_gid;
  }

  // Gives the new file a name in its folder, for the rename, or to keep it
  // where the user can find it.
  bool NameNewFile(const char* prefix) {
    if (!new_name.empty()) return true;
    const int dir = NewFolderFd();
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string candidate = NewFileName(prefix);
      if (linkat(AT_FDCWD, ProcessFdPath(new_fd).c_str(), dir, candidate.c_str(),
                 AT_SYMLINK_FOLLOW) == 0 ||
          linkat(new_fd, "", dir, candidate.c_str(), AT_EMPTY_PATH) == 0) {
        new_name = candidate;
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }

  void RemoveNewFileName() {
    if (!new_name.empty()) unlinkat(NewFolderFd(), new_name.c_str(), 0);
    new_name.clear();
  }

  // The in-place and direct roads: the complete new content goes into the
  // destination itself.
  Outcome CopyIntoDestination(SystemError* error) {
    struct stat st;
    if (fstat(new_fd, &st) != 0) {
      *error = ErrorFor(errno);
      return Outcome::kWriteFailed;
    }
    const bool regular = road == Road::kInPlace;
    // The space comes first: a full disk leaves the destination untouched.
    if (regular && st.st_size > 0 &&
        fallocate(destination_fd, FALLOC_FL_KEEP_SIZE, 0, st.st_size) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS && errno != EINVAL) {
      *error = ErrorFor(errno);
      return Outcome::kWriteFailed;
    }
    // From here the destination changes: the complete new content keeps a
    // name until it is safely in.
    NameNewFile(regular ? ".linesubst-new-" : "linesubst-new-");
    kept_copy =
        new_name.empty()
            ? u""
            : DecodeUtf8Escaped((new_folder_fd >= 0 ? new_folder : folder) + "/" + new_name);
    std::vector<char> buffer(256 << 10);
    off_t at = 0;
    for (;;) {
      const ssize_t n = pread(new_fd, buffer.data(), buffer.size(), at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || !WriteAll(destination_fd, buffer.data(), static_cast<size_t>(n), at, regular)) {
        *error = ErrorFor(n < 0 ? errno : (errno ? errno : EIO));
        return Outcome::kWriteFailed;
      }
      if (n == 0) break;
      at += n;
    }
    if (regular && (ftruncate(destination_fd, st.st_size) != 0 || fsync(destination_fd) != 0)) {
      *error = ErrorFor(errno);
      return Outcome::kWriteFailed;
    }
    // A device or a pipe may not know how to flush; that is no failure.
    if (!regular && fsync(destination_fd) != 0 && errno != EINVAL && errno != EROFS &&
        errno != ENOTSUP) {
      *error = ErrorFor(errno);
      return Outcome::kWriteFailed;
    }
    RemoveNewFileName();
    kept_copy.clear();
    return Outcome::kDone;
  }
};

FileReplacement::FileReplacement() = default;

FileReplacement::~FileReplacement() { Abandon(); }

bool FileReplacement::Begin(std::u16string_view name, SystemError* error) {
  Abandon();
  state_ = std::make_unique<State>();
  State& s = *state_;
  const auto fail = [&](int code) {
    *error = ErrorFor(code);
    state_.reset();
    return false;
  };
  if (name.empty()) return fail(ENOENT);
  const std::string path = NativeName(name);
  // Opening for writing changes nothing, and the system then applies every
  // rule that would stop a write (permissions, an immutable file, a
  // read-only mount) and its rules for following links. A FIFO without a
  // reader, or a socket, cannot be written.
  s.destination_fd = RetryingOpen(path, O_WRONLY | O_NOCTTY | O_NONBLOCK, 0);
  if (s.destination_fd >= 0) {
    if (fstat(s.destination_fd, &s.old) != 0) return fail(errno);
    fcntl(s.destination_fd, F_SETFL, 0);
    s.existed = true;
    if (!S_ISREG(s.old.st_mode)) {
      // A device or a FIFO: written as it is, never replaced.
      s.road = State::Road::kDirect;
      int code = 0;
      return s.MakeNewFileAside(&code) || fail(code);
    }
    const std::string final_path = FinalPathOf(s.destination_fd, path);
    s.folder = DirectoryOf(final_path);
    s.base = BaseOf(final_path);
  } else if (errno == ENOENT) {
    // Nothing there yet, or a link that leads nowhere yet.
    std::string target;
    int code = 0;
    if (!FollowDanglingLinks(path, &target, &code)) return fail(code);
    s.folder = DirectoryOf(target);
    s.base = BaseOf(target);
  } else {
    return fail(errno);
  }

  s.folder_fd = RetryingOpen(s.folder, O_RDONLY | O_DIRECTORY, 0);
  if (s.folder_fd < 0) s.folder_fd = RetryingOpen(s.folder, O_PATH | O_DIRECTORY, 0);
  if (s.folder_fd < 0) return fail(errno);
  if (s.existed) {
    // The name must lead to the file that was opened, on the folder's own
    // file system, and be its only name: else a rename would replace
    // something else, or not the file its other names show.
    struct stat named, folder;
    if (fstatat(s.folder_fd, s.base.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameFile(named, s.old) || fstat(s.folder_fd, &folder) != 0 ||
        folder.st_dev != s.old.st_dev || s.old.st_nlink > 1) {
      s.road = State::Road::kInPlace;
    }
  }
  if (s.road == State::Road::kAtomic) {
    // A new destination gets what a plain create gives it: the mode less the
    // umask, or the folder's default access list.
    s.new_fd = MakeNewFile(s.folder_fd, s.folder, s.existed ? 0600 : 0666, &s.new_name);
    if (s.new_fd >= 0) return true;
    if (!s.existed) return fail(errno);
    // The folder refuses the new file; the file itself may still be written.
    s.road = State::Road::kInPlace;
  }
  int code = 0;
  return s.MakeNewFileAside(&code) || fail(code);
}

size_t FileReplacement::Write(const void* data, size_t count) {
  State& s = *state_;
  const size_t ask = count > 0x40000000u ? 0x40000000u : count;
  ssize_t n;
  do {
    n = write(s.new_fd, data, ask);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return 0;
  // The disk starts writing what is written, stretch by stretch, while the
  // rest is worked on, so that Flush() waits only for the last stretch. It
  // is only a start: Flush() still makes it all durable, and reports what
  // fails.
  s.written += static_cast<uint64_t>(n);
  if (s.written - s.written_back >= kWriteBehind) {
    sync_file_range(s.new_fd, static_cast<off_t>(s.written_back),
                    static_cast<off_t>(s.written - s.written_back), SYNC_FILE_RANGE_WRITE);
    s.written_back = s.written;
  }
  return static_cast<size_t>(n);
}

bool FileReplacement::Flush() {
  State& s = *state_;
  if (s.road == State::Road::kAtomic && s.existed && !s.CopyIdentity()) {
    // The new file would not be the same file: the content goes into the
    // old one instead, from where it is now.
    s.road = State::Road::kInPlace;
  }
  return fsync(s.new_fd) == 0;
}

FileReplacement::Outcome FileReplacement::Replace(SystemError* error) {
  State& s = *state_;
  if (s.road == State::Road::kAtomic) {
    struct stat named;
    if (s.existed && (fstatat(s.folder_fd, s.base.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
                      !SameFile(named, s.old))) {
      // Someone put another file there meanwhile: write the one that was
      // checked.
      s.road = State::Road::kInPlace;
    } else if (!s.NameNewFile(".linesubst-")) {
      s.road = State::Road::kInPlace;
    } else if (renameat(s.folder_fd, s.new_name.c_str(), s.folder_fd, s.base.c_str()) == 0) {
      s.new_name.clear();
      // The new name is durable only once the folder itself is.
      fsync(s.folder_fd);
      Abandon();
      return Outcome::kDone;
    } else if (s.existed && (errno == EBUSY || errno == EXDEV || errno == EPERM)) {
      s.RemoveNewFileName();
      s.road = State::Road::kInPlace;
    } else {
      *error = ErrorFor(errno);
      Abandon();
      return Outcome::kCreateFailed;
    }
  }
  const Outcome outcome = s.CopyIntoDestination(error);
  if (outcome == Outcome::kDone || s.kept_copy.empty()) {
    Abandon();
  } else {
    // The complete new content stays where kept_copy() says.
    s.new_name.clear();
    s.Close();
  }
  return outcome;
}

const std::u16string& FileReplacement::kept_copy() const {
  static const std::u16string kNone;
  return state_ ? state_->kept_copy : kNone;
}

void FileReplacement::Abandon() {
  if (!state_) return;
  state_->RemoveNewFileName();
  state_->Close();
  if (state_->kept_copy.empty()) state_.reset();
}

}  // namespace linesubst::sys
