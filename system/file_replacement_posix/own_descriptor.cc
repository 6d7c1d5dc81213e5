#include "system/file_replacement_posix/own_descriptor.h"

#include <linux/magic.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <string_view>

#include "system/file_replacement_posix/own_file.h"

namespace linesubst::sys {
namespace {

// The folder part of `path` without trailing slashes, "." for none.
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  while (slash > 0 && path[slash - 1] == '/') --slash;
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A descriptor number as /proc writes it: decimal digits, no sign, no
// leading zero.
int DescriptorNumber(std::string_view text) {
  if (text.empty() || text.size() > 9 || (text[0] == '0' && text.size() > 1)) return -1;
  int n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Whether `folder` lists this process's descriptors, `number` among them.
bool IsDescriptorFolder(const std::string& folder, const std::string& path, int number) {
  const std::string pid = std::to_string(getpid());
  const std::string own = "/proc/" + pid;
  if (folder == "/dev/fd" || folder == "/proc/self/fd" || folder == "/proc/thread-self/fd" ||
      folder == own + "/fd") {
    return true;
  }
  // Any other name that leads there, as the system resolves it. The program
  // has one thread, whose ID is the process's.
  char* resolved = realpath(folder.c_str(), nullptr);
  if (resolved == nullptr) return false;
  const std::string real(resolved);
  free(resolved);
  if (real == own + "/fd" || real == own + "/task/" + pid + "/fd") return true;
  // The same folder in another mount of /proc. That mount may show another
  // tree of processes, where the same number is another process: its
  // "self" must be this process, and the entry must lead to the
  // descriptor's own file.
  std::string root;
  for (const std::string& tail : {"/" + pid + "/fd", "/" + pid + "/task/" + pid + "/fd"}) {
    if (EndsWith(real, tail)) root = real.substr(0, real.size() - tail.size());
  }
  struct statfs fs;
  struct stat named, open;
  std::string self;
  return !root.empty() && statfs(real.c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC &&
         ReadLink(root + "/self", &self) && self == pid && stat(path.c_str(), &named) == 0 &&
         fstat(number, &open) == 0 && named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

}  // namespace

int OwnDescriptorNamed(const std::string& path) {
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    const std::string folder = FolderOf(at);
    const std::string base = at.substr(at.rfind('/') == std::string::npos ? 0 : at.rfind('/') + 1);
    if (folder == "/dev") {
      if (base == "stdin") return 0;
      if (base == "stdout") return 1;
      if (base == "stderr") return 2;
    }
    const int number = DescriptorNumber(base);
    if (number >= 0 && IsDescriptorFolder(folder, at, number)) return number;
    // A link in a descriptor folder leads to the file behind the descriptor,
    // which is why the folder is looked at before the link is followed.
    struct stat st;
    std::string link;
    if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || !ReadLink(at, &link) ||
        link.empty()) {
      return -1;
    }
    at = link[0] == '/' ? link : folder + "/" + link;
  }
  return -1;
}

}  // namespace linesubst::sys
