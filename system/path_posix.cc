#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "system/native_name_posix.h"
#include "system/path.h"
#include "system/portable/utf.h"

namespace linesubst::sys {

bool FileExists(std::u16string_view name) {
  if (name.empty()) return false;
  struct stat st;
  if (stat(NativeName(name).c_str(), &st) == 0) return !S_ISDIR(st.st_mode);
  // Only a name that leads to nothing answers no: one that cannot exist, or
  // a link that leads nowhere or round in a loop. Any other failure (a
  // folder on the way the user may not search, an I/O error) says nothing
  // of the file, and the open that follows reports it.
  return errno != ENOENT && errno != ENOTDIR && errno != ENAMETOOLONG && errno != ELOOP;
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

}  // namespace linesubst::sys
