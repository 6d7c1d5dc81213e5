#include "system/descriptor_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "system/portable/utf.h"

namespace linesubst::sys {
namespace {

// Reads up to `count` bytes at `offset`, or, when `offset` is negative,
// where the file stands; a file that takes no positioned reads is read from
// `offset` where it can be set there.
ssize_t ReadAt(int fd, char* buffer, size_t count, off_t offset) {
  const ssize_t n = RetryingOnSignal(
      [&] { return offset >= 0 ? pread(fd, buffer, count, offset) : read(fd, buffer, count); });
  if (n < 0 && errno == ESPIPE && offset >= 0 && lseek(fd, offset, SEEK_SET) >= 0) {
    return RetryingOnSignal([&] { return read(fd, buffer, count); });
  }
  return n;
}

}  // namespace

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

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
  return RetryingOnSignal([&] { return openat(folder_fd, name.c_str(), flags | O_CLOEXEC, mode); });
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
    const ssize_t n = RetryingOnSignal(
        [&] { return positioned ? pwrite(fd, data, count, offset) : write(fd, data, count); });
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor someone else made non-blocking (a shared pipe): it is
      // waited on, as a blocking one would be.
      struct pollfd ready = {fd, POLLOUT, 0};
      if (RetryingOnSignal([&] { return poll(&ready, 1, -1); }) >= 0) continue;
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
