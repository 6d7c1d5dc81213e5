// Copying the program's files whole and making them durable, for the POSIX
// side of file_replacement.h; nothing outside it includes this header.
#ifndef LINESUBST_SYSTEM_FILE_REPLACEMENT_POSIX_BYTE_COPY_H_
#define LINESUBST_SYSTEM_FILE_REPLACEMENT_POSIX_BYTE_COPY_H_

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace linesubst::sys {

// Copies bytes from one file to another, through a buffer it makes once, so
// that no copy needs memory that may not be there.
class ByteCopier {
 public:
  ByteCopier() : buffer_(256 << 10) {}

  // Copies `length` bytes of `from`, from `from_offset` (all of them to its
  // end when `length` is negative), to `to` at `to_offset` (negative: where
  // it stands). A file that takes no positioned reads or writes (a FIFO,
  // some files of /proc) is read or written where it stands, set to the
  // offset where it can be. Returns 0, or the error number; *read_failed
  // tells which side failed. A file that ends before `length` bytes have
  // come has failed with EIO: it was cut short under the program.
  int Copy(int from, off_t from_offset, int64_t length, int to, off_t to_offset, bool* read_failed);

 private:
  std::vector<char> buffer_;
};

// Whether the first `length` bytes of the files `a` and `b` are the same.
// Returns 0, or the error number of a read that failed (a file that ends
// before is not the same).
int SameBytes(int a, int b, int64_t length, bool* same);

// Makes what was written to `fd` durable. A file that cannot be flushed (a
// device, a FIFO, a file of /proc) is no failure. Returns 0 or the error
// number.
int FlushFile(int fd);

}  // namespace linesubst::sys

#endif  // LINESUBST_SYSTEM_FILE_REPLACEMENT_POSIX_BYTE_COPY_H_
