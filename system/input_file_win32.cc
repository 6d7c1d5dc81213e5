/*
 * Reads a file through one Win32 handle, kept in handle_ as an integer with -1 for none. Open
 * shares the file for reading only, so nobody else can open it for writing meanwhile, which is why
 * LengthKind can call a disk file's length exact and Size can report it.
 */
#include <windows.h>

#include "system/error_text_win32.h"
#include "system/input_file.h"
#include "system/service_name_win32.h"
#include "system/wait_while_held_win32.h"

namespace linesubst::sys {
namespace {

HANDLE AsHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

InputFile::~InputFile() { Close(); }

bool InputFile::Open(std::u16string_view name, SystemError* error) {
  // Any earlier file goes first, so a failed open leaves none held.
  Close();
  const HANDLE h = CreateFileWhileHeld(ServiceName(name), GENERIC_READ, FILE_SHARE_READ,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (h == INVALID_HANDLE_VALUE) {
    *error = ErrorFor(GetLastError());
    return false;
  }
  handle_ = reinterpret_cast<intptr_t>(h);
  return true;
}

InputFile::Length InputFile::LengthKind() const {
  return GetFileType(AsHandle(handle_)) == FILE_TYPE_DISK ? Length::kExact : Length::kHint;
}

// Volume serial number and file index together identify a file, so a hard link to it matches too;
// a failed query answers false.
bool InputFile::Is(std::u16string_view name) const {
  // Asking for its attributes alone meets no other handle's sharing.
  const HANDLE named = CreateFileW(ServiceName(name).c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION a, b;
  const bool same = GetFileInformationByHandle(named, &a) &&
                    GetFileInformationByHandle(AsHandle(handle_), &b) &&
                    a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                    a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  CloseHandle(named);
  return same;
}

int64_t InputFile::Size() const {
  if (LengthKind() != Length::kExact) return -1;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(AsHandle(handle_), &size)) return -1;
  return size.QuadPart;
}

int64_t InputFile::Read(void* buffer, size_t count) {
  // ReadFile counts in 32 bits: uncapped, 0x100000000 would be cast to 0 and look like end of
  // file. Larger requests come back short.
  const DWORD ask = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
  DWORD got = 0;
  if (!ReadFile(AsHandle(handle_), buffer, ask, &got, nullptr)) return -1;
  return got;
}

void InputFile::Close() {
  if (handle_ != -1) {
    CloseHandle(AsHandle(handle_));
    // Makes a second Close, such as the destructor's, do nothing.
    handle_ = -1;
  }
}

}  // namespace linesubst::sys
