#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "system/input_file.h"
#include "system/native_name_posix.h"
#include "system/own_file_posix.h"

namespace linesubst::sys {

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

bool InputFile::LengthIsExact() const { return false; }

int64_t InputFile::Size() const {
  struct stat st;
  if (fstat(static_cast<int>(handle_), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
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

}  // namespace linesubst::sys
