/*
 * Makes wide strings of names, judging length by the full path, since a short relative name can
 * stand for a long one.
 */
#include "system/service_name_win32.h"

#include <windows.h>

#include "system/path.h"

namespace linesubst::sys {

std::wstring Terminated(std::u16string_view s) {
  return std::wstring(reinterpret_cast<const wchar_t*>(s.data()), s.size());
}

std::wstring LongPath(const std::u16string& full) {
  std::wstring path = Terminated(full);
  // MAX_PATH is 260, so prefixing starts at 248 units; paths already prefixed stay unchanged.
  if (path.size() < MAX_PATH - 12 || path.rfind(L"\\\\?\\", 0) == 0 ||
      path.rfind(L"\\\\.\\", 0) == 0) {
    return path;
  }
  // \\server\share becomes \\?\UNC\server\share.
  if (path.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + path.substr(2);
  return L"\\\\?\\" + path;
}

std::wstring ServiceName(std::u16string_view name) {
  const std::u16string full = FullPathName(name);
  return full.size() < MAX_PATH - 12 ? Terminated(name) : LongPath(full);
}

}  // namespace linesubst::sys
