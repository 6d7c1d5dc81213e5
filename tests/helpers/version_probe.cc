// Test helper for the Windows build: prints an executable's version strings
// and its application manifest, as Windows would read them.
//
//   version_probe.exe <file>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The first call only measures. A length of -1 makes both calls include the terminating null, so
// the buffer has room for it and printing through c_str() stops there.
void Print(const char* key, const wchar_t* value) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, value, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, value, -1, out.data(), n, nullptr, nullptr);
  std::printf("%s=%s\n", key, out.c_str());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(argv[1], &ignored);
  if (size == 0) return 3;
  std::vector<char> info(size);
  if (!GetFileVersionInfoW(argv[1], 0, size, info.data())) return 3;
  for (const wchar_t* key :
       {L"FileDescription", L"FileVersion", L"ProductName", L"ProductVersion", L"LegalCopyright"}) {
    // The path names a single language and code-page block. Strings stored only under another
    // block are not found, and their keys print no line.
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
    wchar_t* value = nullptr;
    UINT length = 0;
    // On success value points into info rather than to a copy, so info must stay alive and
    // unchanged until the value is printed.
    if (VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length)) {
      const int n = WideCharToMultiByte(CP_UTF8, 0, key, -1, nullptr, 0, nullptr, nullptr);
      std::string name(static_cast<size_t>(n), '\0');
      WideCharToMultiByte(CP_UTF8, 0, key, -1, name.data(), n, nullptr, nullptr);
      Print(name.c_str(), value);
    }
  }
  // Loading as a data file maps the resources without running any of the executable's code.
  const HMODULE module = LoadLibraryExW(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE);
  const HRSRC manifest =
      module ? FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)) : nullptr;
  if (manifest != nullptr) {
    const char* text = static_cast<const char*>(LockResource(LoadResource(module, manifest)));
    // A resource need not end in a null, so its size limits how much is printed.
    std::printf("manifest=%.*s\n", static_cast<int>(SizeofResource(module, manifest)), text);
  }
  return 0;
}
