#include "system/file_replacement_posix/own_file.h"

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

#include "system/file_replacement_posix/identity.h"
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

}  // namespace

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

void OwnFile::Close() { fd_.Reset(); }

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
  fd_.Reset(RetryingOpenAt(folder.fd, ".", O_TMPFILE | O_RDWR, mode));
  if (fd_.valid()) {
    if (nameless) return true;
    // Whether the system will give the file a name later: a link to "."
    // fails with EEXIST exactly when the file itself may be linked, and
    // makes nothing. By its descriptor where that is allowed, else through
    // /proc; where neither is, the file is named from the start.
    if (linkat(fd_.get(), "", folder.fd, ".", AT_EMPTY_PATH) != 0 && errno == EEXIST) {
      by_path_ = false;
      return true;
    }
    if (linkat(AT_FDCWD, ProcessFdPath(fd_.get()).c_str(), folder.fd, ".", AT_SYMLINK_FOLLOW) !=
            0 &&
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
    fd_.Reset(RetryingOpenAt(folder.fd, candidate, O_CREAT | O_EXCL | O_RDWR, mode));
    if (fd_.valid()) {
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
    result = linkat(AT_FDCWD, ProcessFdPath(fd_.get()).c_str(), folder_.fd, name.c_str(),
                    AT_SYMLINK_FOLLOW);
  } else {
    result = linkat(fd_.get(), "", folder_.fd, name.c_str(), AT_EMPTY_PATH);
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
  if (fchown(fd_.get(), geteuid(), getegid()) != 0) {
    *error = errno;
    return false;
  }
  for (const std::string& name : AttributeNames(fd_.get())) {
    // An access list must go; a label the system keeps (security.selinux)
    // may stay.
    if (fremovexattr(fd_.get(), name.c_str()) != 0 && errno != ENODATA &&
        name.rfind("system.", 0) == 0) {
      *error = errno;
      return false;
    }
  }
  struct stat st;
  if (fchmod(fd_.get(), 0600) != 0 || fstat(fd_.get(), &st) != 0) {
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
  for (int attempt = 0; unlinkat(folder_.fd, name_.c_str(), 0) != 0 && errno != ENOENT;) {
    if (++attempt == 2) {
      *error = errno;
      return false;
    }
  }
  name_.clear();
  return true;
}

}  // namespace linesubst::sys
