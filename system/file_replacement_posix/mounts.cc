#include "system/file_replacement_posix/mounts.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "system/descriptor_posix.h"
#include "system/file_replacement_posix/destination.h"

namespace linesubst::sys {
namespace {

// The whole text of a file of /proc, which tells no length.
bool ReadAll(const char* path, std::string* text) {
  const UniqueFd fd(RetryingOpen(path, O_RDONLY, 0));
  if (!fd.valid()) return false;
  char buffer[4096];
  for (;;) {
    const ssize_t n = RetryingOnSignal([&] { return read(fd.get(), buffer, sizeof buffer); });
    if (n < 0) return false;
    if (n == 0) return true;
    text->append(buffer, static_cast<size_t>(n));
  }
}

// The fields of one line, split at spaces, each as mountinfo escapes it
// (a space, a tab, a line end and a backslash as \ooo) made plain again.
std::vector<std::string> Fields(std::string_view line) {
  std::vector<std::string> fields(1);
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ') {
      fields.emplace_back();
    } else if (c == '\\' && i + 3 < line.size() && line[i + 1] >= '0' && line[i + 1] <= '3') {
      fields.back() += static_cast<char>((line[i + 1] - '0') * 64 + (line[i + 2] - '0') * 8 +
                                         (line[i + 3] - '0'));
      i += 3;
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// The mount the folder open as `folder_fd` is on, as /proc tells it.
std::string MountOf(int folder_fd) {
  std::string info;
  if (!ReadAll(("/proc/self/fdinfo/" + std::to_string(folder_fd)).c_str(), &info)) return "";
  const size_t at = info.find("mnt_id:");
  if (at == std::string::npos) return "";
  const size_t start = info.find_first_not_of(" \t", at + 7);
  return info.substr(start, info.find('\n', start) - start);
}

}  // namespace

bool MountedOnAName(const struct stat& file, int folder_fd) {
  std::string table;
  if (!ReadAll("/proc/self/mountinfo", &table)) return false;
  // The numbers of the file's file system: its own, and the one its mount
  // shows (a file system of subvolumes gives each its own).
  const std::string own =
      std::to_string(major(file.st_dev)) + ":" + std::to_string(minor(file.st_dev));
  const std::string folder_mount = MountOf(folder_fd);
  std::string shown;
  std::vector<std::vector<std::string>> lines;
  for (size_t start = 0; start < table.size();) {
    size_t end = table.find('\n', start);
    if (end == std::string::npos) end = table.size();
    lines.push_back(Fields(std::string_view(table).substr(start, end - start)));
    if (lines.back().size() > 4 && lines.back()[0] == folder_mount) shown = lines.back()[2];
    start = end + 1;
  }
  for (const std::vector<std::string>& fields : lines) {
    // A mount of a whole file system shows its root, a folder; only a mount
    // of a part of one can show a file.
    if (fields.size() <= 4 || fields[3] == "/" || (fields[2] != own && fields[2] != shown)) {
      continue;
    }
    struct stat point;
    if (fstatat(AT_FDCWD, fields[4].c_str(), &point, AT_NO_AUTOMOUNT) == 0 &&
        S_ISREG(point.st_mode) && SameFile(point, file)) {
      return true;
    }
  }
  return false;
}

}  // namespace linesubst::sys
