#include <windows.h>

#include "system/handles_win32.h"
#include "system/path.h"
#include "system/service_name_win32.h"

namespace linesubst::sys {

bool FileExists(std::u16string_view name) {
  if (name.empty()) return false;
  const std::wstring path = ServiceName(name);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
        code == ERROR_INVALID_NAME) {
      return false;
    }
    // Access denied, a sharing violation and the like: the entry may still
    // be there, and its directory listing tells.
    WIN32_FIND_DATAW data;
    const UniqueFindHandle find(FindFirstFileW(path.c_str(), &data));
    return find.valid() && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  // A link to a file: only opening it follows it to its final target.
  const UniqueHandle target(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  return target.valid() || GetLastError() == ERROR_SHARING_VIOLATION;
}

std::u16string FullPathName(std::u16string_view name) {
  const std::wstring path = Terminated(name);
  std::wstring buffer(MAX_PATH, L'\0');
  DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH, buffer.data(), nullptr);
  if (n > MAX_PATH) {
    buffer.assign(n, L'\0');
    n = GetFullPathNameW(path.c_str(), n, buffer.data(), nullptr);
  }
  if (n == 0 || n > buffer.size()) return std::u16string();
  return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), n);
}

}  // namespace linesubst::sys
