// Test helper for the Windows build: does to a file what another program or
// a user would.
//
//   file_tool.exe hold <file> [<share> [<ms>]]
//                                       opens it for reading and writing,
//                                       sharing it as <share> says (any of
//                                       r, w and d: read, write, delete; -
//                                       for none, the default), prints
//                                       "held", and keeps it open for <ms>
//                                       milliseconds, or until its standard
//                                       input ends
//   file_tool.exe attributes <file> rhs sets read-only, hidden and/or system
//   file_tool.exe sddl <file> [<sddl>]  sets the access list given in SDDL,
//                                       then prints the owner and access list
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <cwchar>
#include <vector>

int wmain(int argc, wchar_t** argv) {
  if (argc >= 3 && argc <= 5 && std::wcscmp(argv[1], L"hold") == 0) {
    DWORD share = 0;
    for (const wchar_t* c = argc >= 4 ? argv[3] : L""; *c; ++c) {
      if (*c == L'r') share |= FILE_SHARE_READ;
      if (*c == L'w') share |= FILE_SHARE_WRITE;
      if (*c == L'd') share |= FILE_SHARE_DELETE;
    }
    const HANDLE h = CreateFileW(argv[2], GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 2;
    std::printf("held\n");
    std::fflush(stdout);
    const DWORD milliseconds = argc == 5 ? std::wcstoul(argv[4], nullptr, 10) : 0;
    if (milliseconds > 0) {
      Sleep(milliseconds);
    } else {
      while (std::getchar() != EOF) {
      }
    }
    CloseHandle(h);
    return 0;
  }
  if (argc == 4 && std::wcscmp(argv[1], L"attributes") == 0) {
    DWORD attributes = 0;
    for (const wchar_t* c = argv[3]; *c; ++c) {
      if (*c == L'r') attributes |= FILE_ATTRIBUTE_READONLY;
      if (*c == L'h') attributes |= FILE_ATTRIBUTE_HIDDEN;
      if (*c == L's') attributes |= FILE_ATTRIBUTE_SYSTEM;
    }
    if (!SetFileAttributesW(argv[2], attributes ? attributes : FILE_ATTRIBUTE_NORMAL)) return 2;
    return GetFileAttributesW(argv[2]) & attributes ? 0 : 3;
  }
  if ((argc == 3 || argc == 4) && std::wcscmp(argv[1], L"sddl") == 0) {
    if (argc == 4) {
      PSECURITY_DESCRIPTOR sd = nullptr;
      if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(argv[3], SDDL_REVISION_1, &sd,
                                                                nullptr) ||
          !SetFileSecurityW(argv[2], DACL_SECURITY_INFORMATION, sd)) {
        return 3;
      }
      LocalFree(sd);
    }
    const SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD size = 0;
    GetFileSecurityW(argv[2], what, nullptr, 0, &size);
    std::vector<char> sd(size);
    wchar_t* text = nullptr;
    if (size == 0 || !GetFileSecurityW(argv[2], what, sd.data(), size, &size) ||
        !ConvertSecurityDescriptorToStringSecurityDescriptorW(sd.data(), SDDL_REVISION_1, what,
                                                              &text, nullptr)) {
      return 3;
    }
    std::wprintf(L"%ls\n", text);
    LocalFree(text);
    return 0;
  }
  std::fwprintf(stderr,
                L"usage: file_tool hold <file> [<share> [<ms>]] | attributes <file> rhs | "
                L"sddl <file> [<sddl>]\n");
  return 2;
}
