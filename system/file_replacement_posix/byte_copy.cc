/*
 * Copies, compares and flushes open files, reporting failures as error numbers. Copy and SameBytes
 * both read in chunks through ReadAt and advance the offsets themselves. Copy does not flush, so
 * durable content needs FlushFile after it.
 */
#include "system/file_replacement_posix/byte_copy.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>

#include "system/descriptor_posix.h"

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

int ByteCopier::Copy(int from, off_t from_offset, int64_t length, int to, off_t to_offset,
                     bool* read_failed) {
  *read_failed = false;
  while (length != 0) {
    // With 600 KiB to copy and the 256 KiB buffer, the rounds ask for 256, 256 and 88 KiB.
    const size_t ask = length < 0 || static_cast<uint64_t>(length) > buffer_.size()
                           ? buffer_.size()
                           : static_cast<size_t>(length);
    const ssize_t n = ReadAt(from, buffer_.data(), ask, from_offset);
    // A read of 0 bytes is an error only while a counted length remains; with a negative length it
    // is the normal end.
    if (n < 0 || (n == 0 && length > 0)) {
      *read_failed = true;
      return n < 0 ? errno : EIO;  // a file cut short under the program
    }
    if (n == 0) break;
    const int code = WriteAllAt(to, buffer_.data(), static_cast<size_t>(n), to_offset);
    if (code != 0) return code;
    from_offset += n;
    // A negative offset must stay negative: -1 plus 4096 would turn the next write into one at
    // 4095.
    if (to_offset >= 0) to_offset += n;
    if (length > 0) length -= n;
  }
  return 0;
}

int SameBytes(int a, int b, int64_t length, bool* same) {
  std::vector<char> left(64 << 10);
  std::vector<char> right(left.size());
  *same = true;
  for (off_t at = 0; at < length;) {
    const size_t ask = static_cast<size_t>(std::min<int64_t>(length - at, left.size()));
    const ssize_t got_a = ReadAt(a, left.data(), ask, at);
    // Skipping b when a gave nothing keeps the errno of a's failed read for the return below.
    const ssize_t got_b = got_a > 0 ? ReadAt(b, right.data(), static_cast<size_t>(got_a), at) : 0;
    if (got_a < 0 || got_b < 0) return errno;
    if (got_a == 0 || got_b != got_a ||
        !std::equal(left.begin(), left.begin() + got_a, right.begin())) {
      *same = false;
      return 0;
    }
    at += got_a;
  }
  return 0;
}

int FlushFile(int fd) {
  // These errors mean the file does not support flushing; others, such as EIO, are returned.
  if (fsync(fd) == 0 || errno == EINVAL || errno == EROFS || errno == ENOTSUP) return 0;
  return errno;
}

}  // namespace linesubst::sys
