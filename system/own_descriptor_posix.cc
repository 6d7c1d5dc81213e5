#include "system/own_descriptor_posix.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "system/own_file_posix.h"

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

// Whether `folder` lists this process's descriptors.
bool IsDescriptorFolder(const std::string& folder) {
  const std::string own = "/proc/" + std::to_string(getpid());
  if (folder == "/dev/fd" || folder == "/proc/self/fd" || folder == "/proc/thread-self/fd" ||
      folder == own + "/fd") {
    return true;
  }
  // Any other name that leads there, as the system resolves it.
  char* resolved = realpath(folder.c_str(), nullptr);
  if (resolved == nullptr) return false;
  const std::string real(resolved);
  free(resolved);
  // The program has one thread, whose ID is the process's.
  return real == own + "/fd" || real == own + "/task/" + std::to_string(getpid()) + "/fd";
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
    if (number >= 0 && IsDescriptorFolder(folder)) return number;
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
