#include "system/descriptor_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "system/portable/utf.h"

namespace linesubst::sys {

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

}  // namespace linesubst::sys
