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

FileReplacement::~FileReplacement() { Abandon(); }

namespace {

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Follows `path` through symbolic links to the name of what it finally
// denotes, which need not exist. Fails only for a loop of links.
bool FinalTarget(std::string path, std::string* target) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *target = path;
      return true;
    }
    std::vector<char> buffer(
        static_cast<size_t>(st.st_size) + 1 > 256 ? static_cast<size_t>(st.st_size) + 1 : 256);
    const ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0 || static_cast<size_t>(n) >= buffer.size()) {
      *target = path;
      return true;
    }
    const std::string link(buffer.data(), static_cast<size_t>(n));
    path = link[0] == '/' ? link : DirectoryOf(path) + "/" + link;
  }
  return false;
}

mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace

bool FileReplacement::Begin(std::u16string_view name, SystemError* error) {
  Abandon();
  if (name.empty()) {
    *error = ErrorFor(ENOENT);
    return false;
  }
  std::string target;
  if (!FinalTarget(NativeName(name), &target)) {
    *error = ErrorFor(ELOOP);
    return false;
  }
  struct stat st;
  existed_ = stat(target.c_str(), &st) == 0;
  if (existed_) {
    if (S_ISDIR(st.st_mode)) {
      *error = ErrorFor(EISDIR);
      return false;
    }
    // Asking for write access changes nothing, and the system then applies
    // every rule that would stop a write: permissions, an immutable file, a
    // read-only mount.
    const int probe = RetryingOpen(target, O_WRONLY | O_NOCTTY | O_NONBLOCK, 0);
    if (probe < 0) {
      *error = ErrorFor(errno);
      return false;
    }
    close(probe);
    mode_ = st.st_mode & 07777;
    uid_ = st.st_uid;
    gid_ = st.st_gid;
  } else if (errno != ENOENT) {
    *error = ErrorFor(errno);
    return false;
  }
  const size_t slash = target.rfind('/');
  std::string temp = DirectoryOf(target) + "/." +
                     (slash == std::string::npos ? target : target.substr(slash + 1)) +
                     ".linesubst-XXXXXX";
  // mkostemp creates the file exclusively and readable by the user alone.
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = ErrorFor(errno);
    return false;
  }
  handle_ = fd;
  temp_name_ = DecodeUtf8Escaped(temp);
  target_name_ = DecodeUtf8Escaped(target);
  return true;
}

size_t FileReplacement::Write(const void* data, size_t count) {
  const size_t ask = count > 0x40000000u ? 0x40000000u : count;
  ssize_t n;
  do {
    n = write(static_cast<int>(handle_), data, ask);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? 0 : static_cast<size_t>(n);
}

bool FileReplacement::Flush() {
  const int fd = static_cast<int>(handle_);
  if (existed_) {
    // The owner may be kept only where the user may give files away; the
    // group and the mode bits still follow.
    if (fchown(fd, uid_, gid_) != 0) {
      (void)!fchown(fd, static_cast<uid_t>(-1), gid_);
    }
    if (fchmod(fd, static_cast<mode_t>(mode_)) != 0) return false;
  } else if (fchmod(fd, 0666 & ~CurrentUmask()) != 0) {
    return false;
  }
  return fsync(fd) == 0;
}

bool FileReplacement::Replace(SystemError* error) {
  const int fd = static_cast<int>(handle_);
  handle_ = -1;
  const std::string target = EncodeUtf8Escaped(target_name_);
  if (close(fd) != 0 || rename(EncodeUtf8Escaped(temp_name_).c_str(), target.c_str()) != 0) {
    *error = ErrorFor(errno);
    Abandon();
    return false;
  }
  temp_name_.clear();
  // The new name is durable only once the folder itself is.
  const int dir = RetryingOpen(DirectoryOf(target), O_RDONLY | O_DIRECTORY, 0);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

void FileReplacement::Abandon() {
  if (handle_ != -1) {
    close(static_cast<int>(handle_));
    handle_ = -1;
  }
  if (!temp_name_.empty()) {
    unlink(EncodeUtf8Escaped(temp_name_).c_str());
    temp_name_.clear();
  }
}

}  // namespace linesubst::sys
