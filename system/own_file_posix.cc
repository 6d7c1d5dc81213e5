#include "system/own_file_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include "system/portable/utf.h"

namespace linesubst::sys {
namespace {

std::string RandomLetters() {
  static std::mt19937_64 random(std::random_device{}());
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string letters;
  for (int k = 0; k < 8; ++k) letters += kLetters[random() % 36];
  return letters;
}

// The letters that the names of one run share, so that its copies are found
// together.
const std::string& RunLetters() {
  static const std::string letters = RandomLetters();
  return letters;
}

// The name of a file named from the start, until it is complete.
constexpr char kPartPrefix[] = ".linesubst-part-";

std::string ProcessFdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

ssize_t ReadAt(int fd, char* buffer, size_t count, off_t offset) {
  ssize_t n;
  do {
    n = offset >= 0 ? pread(fd, buffer, count, offset) : read(fd, buffer, count);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && errno == ESPIPE && offset >= 0 && lseek(fd, offset, SEEK_SET) >= 0) {
    do {
      n = read(fd, buffer, count);
    } while (n < 0 && errno == EINTR);
  }
  return n;
}

}  // namespace

SystemError ErrorFor(int code) {
  SystemError error;
  // The program never calls setlocale, so strerror answers in English ASCII.
  error.text = DecodeUtf8Lenient(strerror(code));
  TrimSystemText(&error.text);
  return error;
}

int RetryingOpen(const std::string& path, int flags, mode_t mode) {
  return RetryingOpenAt(AT_FDCWD, path, flags, mode);
}

int RetryingOpenAt(int folder_fd, const std::string& name, int flags, mode_t mode) {
  int fd;
  do {
    fd = openat(folder_fd, name.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool ReadLink(const std::string& path, std::string* target) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return false;
    if (static_cast<size_t>(n) < buffer.size()) {
      target->assign(buffer.data(), static_cast<size_t>(n));
      return true;
    }
    // It may have been cut: again, with room to spare.
    buffer.resize(buffer.size() * 2);
  }
}

void CloseIfOpen(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

int WriteAllAt(int fd, const char* data, size_t count, off_t offset) {
  bool positioned = offset >= 0;
  while (count > 0) {
    const ssize_t n = positioned ? pwrite(fd, data, count, offset) : write(fd, data, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor someone else made non-blocking (a shared pipe): it is
      // waited on, as a blocking one would be.
      struct pollfd ready = {fd, POLLOUT, 0};
      if (poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
      return errno;
    }
    if (n < 0 && errno == ESPIPE && positioned) {
      // The file takes writes only where it stands.
      if (lseek(fd, offset, SEEK_SET) < 0 && errno != ESPIPE) return errno;
      positioned = false;
      continue;
    }
    if (n < 0) return errno;
    if (n == 0) return EIO;
    data += n;
    count -= static_cast<size_t>(n);
    if (offset >= 0) offset += n;
  }
  return 0;
}

int ByteCopier::Copy(int from, off_t from_offset, int64_t length, int to, off_t to_offset,
                     bool* read_failed) {
  *read_failed = false;
  while (length != 0) {
    const size_t ask = length < 0 || static_cast<uint64_t>(length) > buffer_.size()
                           ? buffer_.size()
                           : static_cast<size_t>(length);
    const ssize_t n = ReadAt(from, buffer_.data(), ask, from_offset);
    if (n < 0 || (n == 0 && length > 0)) {
      *read_failed = true;
      return n < 0 ? errno : EIO;  // a file cut short under the program
    }
    if (n == 0) break;
    const int code = WriteAllAt(to, buffer_.data(), static_cast<size_t>(n), to_offset);
    if (code != 0) return code;
    from_offset += n;
    if (to_offset >= 0) to_offset += n;
    if (length > 0) length -= n;
  }
  return 0;
}

int FlushFile(int fd) {
  if (fsync(fd) == 0 || errno == EINVAL || errno == EROFS || errno == ENOTSUP) return 0;
  return errno;
}

bool OpenTemporaryFolder(Folder* folder, int* error) {
  if (folder->fd >= 0) return true;
  const char* tmp = std::getenv("TMPDIR");
  folder->path = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
  folder->fd = RetryingOpen(folder->path, O_RDONLY | O_DIRECTORY, 0);
  if (folder->fd < 0) {
    *error = errno;
    return false;
  }
  // A copy must be removable once it is not needed.
  if (!FolderTakesNames(*folder)) {
    CloseIfOpen(&folder->fd);
    *error = EPERM;
    return false;
  }
  return true;
}

bool FolderTakesNames(const Folder& folder) {
  int flags = 0;
  // A folder whose flags cannot be read (no flags on its file system, or
  // open only by its path) gives no reason against it.
  if (ioctl(folder.fd, FS_IOC_GETFLAGS, &flags) != 0) return true;
  return (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) == 0;
}

OwnFile::~OwnFile() { Close(); }

void OwnFile::Close() { CloseIfOpen(&fd_); }

void OwnFile::Swap(OwnFile* other) {
  std::swap(folder_, other->folder_);
  std::swap(content_, other->content_);
  std::swap(fd_, other->fd_);
  std::swap(name_, other->name_);
  std::swap(by_path_, other->by_path_);
}

std::string OwnFile::ContentPrefix() const {
  return content_ == Content::kNew ? ".linesubst-new-" : ".linesubst-old-";
}

std::string OwnFile::path() const {
  return folder_.path + (folder_.path.back() == '/' ? "" : "/") + name_;
}

bool OwnFile::Make(const Folder& folder, Content content, mode_t mode, bool nameless, int* error) {
  Close();
  folder_ = folder;
  content_ = content;
  name_.clear();
  fd_ = RetryingOpenAt(folder.fd, ".", O_TMPFILE | O_RDWR, mode);
  if (fd_ >= 0) {
    if (nameless) return true;
    // Whether the system will give the file a name later: a link to "."
    // fails with EEXIST exactly when the file itself may be linked, and
    // makes nothing. By its descriptor where that is allowed, else through
    // /proc; where neither is, the file is named from the start.
    if (linkat(fd_, "", folder.fd, ".", AT_EMPTY_PATH) != 0 && errno == EEXIST) {
      by_path_ = false;
      return true;
    }
    if (linkat(AT_FDCWD, ProcessFdPath(fd_).c_str(), folder.fd, ".", AT_SYMLINK_FOLLOW) != 0 &&
        errno == EEXIST) {
      by_path_ = true;
      return true;
    }
    Close();
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    *error = errno;
    return false;
  }
  // Named until it is complete as a part, so that a kill never leaves what
  // looks like a whole copy.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate =
        kPartPrefix + std::string(attempt == 0 ? RunLetters() : RandomLetters());
    fd_ = RetryingOpenAt(folder.fd, candidate, O_CREAT | O_EXCL | O_RDWR, mode);
    if (fd_ >= 0) {
      name_ = candidate;
      if (nameless && !RemoveName(error)) {
        Close();
        return false;
      }
      return true;
    }
    if (errno != EEXIST) break;
  }
  *error = errno;
  return false;
}

bool OwnFile::Name(int* error) {
  if (named() && name_.rfind(ContentPrefix(), 0) == 0) return true;
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (NameAs(ContentPrefix() + (attempt == 0 ? RunLetters() : RandomLetters()), error)) {
      return true;
    }
    if (*error != EEXIST) return false;
  }
  return false;
}

bool OwnFile::NameAs(const std::string& name, int* error) {
  int result;
  if (named()) {
    result = renameat2(folder_.fd, name_.c_str(), folder_.fd, name.c_str(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file system that cannot refuse to replace: the name must be free.
      struct stat st;
      if (fstatat(folder_.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
      } else if (errno == ENOENT) {
        result = renameat(folder_.fd, name_.c_str(), folder_.fd, name.c_str());
      }
    }
  } else if (by_path_) {
    result =
        linkat(AT_FDCWD, ProcessFdPath(fd_).c_str(), folder_.fd, name.c_str(), AT_SYMLINK_FOLLOW);
  } else {
    result = linkat(fd_, "", folder_.fd, name.c_str(), AT_EMPTY_PATH);
  }
  if (result != 0) {
    *error = errno;
    return false;
  }
  name_ = name;
  return true;
}

int OwnFile::FlushFolder() const {
  // A folder open only by its path, or on a file system that flushes no
  // folders, cannot be flushed; its names are made all the same.
  if (fsync(folder_.fd) == 0 || errno == EBADF || errno == EINVAL) return 0;
  return errno;
}

bool OwnFile::MakePrivate(int* error) {
  if (fchown(fd_, geteuid(), getegid()) != 0) {
    *error = errno;
    return false;
  }
  for (const std::string& name : AttributeNames(fd_)) {
    // An access list must go; a label the system keeps (security.selinux)
    // may stay.
    if (fremovexattr(fd_, name.c_str()) != 0 && errno != ENODATA && name.rfind("system.", 0) == 0) {
      *error = errno;
      return false;
    }
  }
  struct stat st;
  if (fchmod(fd_, 0600) != 0 || fstat(fd_, &st) != 0) {
    *error = errno;
    return false;
  }
  if (st.st_uid != geteuid() || (st.st_mode & 07777) != 0600) {
    *error = EPERM;
    return false;
  }
  return true;
}

bool OwnFile::RemoveName(int* error) {
  if (!named()) return true;
  if (unlinkat(folder_.fd, name_.c_str(), 0) != 0 && errno != ENOENT) {
    *error = errno;
    return false;
  }
  name_.clear();
  return true;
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

}  // namespace linesubst::sys
