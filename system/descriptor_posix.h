// What the POSIX services share for working with descriptors: the
// system's text for an error number, opening, reading links, writing whole,
// and a descriptor that closes itself. Part of the POSIX
// side of the system's services; nothing outside it includes this header.
#ifndef LINESUBST_SYSTEM_DESCRIPTOR_POSIX_H_
#define LINESUBST_SYSTEM_DESCRIPTOR_POSIX_H_

#include <errno.h>
#include <sys/types.h>

#include <string>

#include "system/system_error.h"

namespace linesubst::sys {

// Calls `call` again while a signal interrupts it (it fails with EINTR).
// Returns what the last call returned, errno set as it left it.
template <typename Call>
auto RetryingOnSignal(Call call) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

// A descriptor that is closed when the object goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes the descriptor held, if any, and holds `fd` instead.
  void Reset(int fd = -1);
  // Gives the descriptor up without closing it.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// The system's text for the error number `code`.
SystemError ErrorFor(int code);

// open(2) and openat(2), close-on-exec, retried while a signal interrupts
// them. Return the descriptor, or -1 with errno set.
int RetryingOpen(const std::string& path, int flags, mode_t mode);
int RetryingOpenAt(int folder_fd, const std::string& name, int flags, mode_t mode);

// The text of the link `path`, whatever its length. False, with errno set,
// when it cannot be read.
bool ReadLink(const std::string& path, std::string* target);

// Closes *fd when it is open and marks it closed.
void CloseIfOpen(int* fd);

// Writes all `count` bytes at `offset`, or, when `offset` is negative, where
// the file stands (a FIFO, a device). A file whose positioned writes the
// system refuses (some files of /proc) is written from its position, set to
// `offset` where it can be. Returns 0, or the error number of the failure.
int WriteAllAt(int fd, const char* data, size_t count, off_t offset);

}  // namespace linesubst::sys

#endif  // LINESUBST_SYSTEM_DESCRIPTOR_POSIX_H_
