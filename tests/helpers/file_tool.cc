// Test helper for the Windows build: does to a file what another program or
// a user would.
//
//   file_tool.exe hold <file>           opens it without sharing, prints
//                                       "held", and keeps it open until its
//                                       standard input ends
//   file_tool.exe attributes <file> rhs sets read-only, hidden and/or system
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wcscmp(argv[1], L"hold") == 0) {
    const HANDLE h = CreateFileW(argv[2], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 2;
    std::printf("held\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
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
  std::fwprintf(stderr, L"usage: file_tool hold <file> | attributes <file> rhs\n");
  return 2;
}
