#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "system/file.h"
#include "system/utf.h"

namespace linesubst::sys {
namespace {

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

OutputFile::~OutputFile() { Close(); }

bool OutputFile::Create(std::u16string_view name, SystemError* error) {
  Close();
  if (name.empty()) {
    *error = ErrorFor(ENOENT);
    return false;
  }
  const int fd = RetryingOpen(NativeName(name), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) {
    *error = ErrorFor(errno);
    return false;
  }
  handle_ = fd;
  return true;
}

size_t OutputFile::Write(const void* data, size_t count) {
  const size_t ask = count > 0x40000000u ? 0x40000000u : count;
  ssize_t n;
  do {
    n = write(static_cast<int>(handle_), data, ask);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? 0 : static_cast<size_t>(n);
}

void OutputFile::Close() {
  if (handle_ != -1) {
    close(static_cast<int>(handle_));
    handle_ = -1;
  }
}

}  // namespace linesubst::sys
