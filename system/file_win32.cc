/*
 * Answers questions about Windows paths, reads input files and replaces a file's content through a
 * temporary file. Callers pass UTF-16 views, which are copied into terminated wide strings for
 * each system call, and failures come back as system message text. A replacement runs in order:
 * Begin checks the target and creates the temporary file beside it, Write and Flush fill it, and
 * Replace renames it over the target. Until that rename succeeds the target keeps its old content,
 * and Abandon, which the destructor also runs, removes the temporary file.
 */
#include <windows.h>

#include <cwchar>

#include "system/file.h"

namespace linesubst::sys {
namespace {

// The services want a terminated wide string.
std::wstring Terminated(std::u16string_view s) {
  return std::wstring(reinterpret_cast<const wchar_t*>(s.data()), s.size());
}

HANDLE AsHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

SystemError ErrorFor(DWORD code) {
  SystemError error;
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through this
  // argument, hence the cast of a pointer to a pointer. The memory must go back through LocalFree.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                                     FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (n != 0 && buffer != nullptr) {
    error.text.assign(reinterpret_cast<const char16_t*>(buffer), n);
  }
  if (buffer != nullptr) LocalFree(buffer);
  TrimSystemText(&error.text);
  return error;
}

}  // namespace

bool FileExists(std::u16string_view name) {
  const std::wstring path = Terminated(name);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    // These codes settle that nothing is there. A name with wildcards gives ERROR_INVALID_NAME, so
    // it ends here and does not reach FindFirstFileW, which would match it as a pattern.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
        code == ERROR_INVALID_NAME) {
      return false;
    }
    // Access denied, a sharing violation and the like: the entry may still
    // be there, and its directory listing tells.
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileW(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  // A link to a file: only opening it follows it to its final target.
  const HANDLE h =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return true;
  }
  // A sharing violation means that the link's target exists but is held open by someone else, so
  // it counts as existing.
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

std::u16string FullPathName(std::u16string_view name) {
  const std::wstring path = Terminated(name);
  std::wstring buffer(MAX_PATH, L'\0');
  // On success the result is the length without the terminator; when the buffer is too small it is
  // the size needed with it. A 300-character path gives 301, so the second call gets a buffer of
  // 301 and returns 300.
  DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH, buffer.data(), nullptr);
  if (n > MAX_PATH) {
    buffer.assign(n, L'\0');
    n = GetFullPathNameW(path.c_str(), n, buffer.data(), nullptr);
  }
  if (n == 0 || n > buffer.size()) return std::u16string();
  return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), n);
}

InputFile::~InputFile() { Close(); }

bool InputFile::Open(std::u16string_view name, SystemError* error) {
  Close();
  const HANDLE h = CreateFileW(Terminated(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = ErrorFor(GetLastError());
    return false;
  }
  handle_ = reinterpret_cast<intptr_t>(h);
  return true;
}

int64_t InputFile::Size() const {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(AsHandle(handle_), &size)) return -1;
  return size.QuadPart;
}

int64_t InputFile::Read(void* buffer, size_t count) {
  // A DWORD cannot hold every size_t, so one call moves at most 1 GiB and the caller must loop. A
  // request for 0x50000000 bytes reads 0x40000000 at most. A result of 0 is the end of the file,
  // -1 an error.
  const DWORD ask = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
  DWORD got = 0;
  if (!ReadFile(AsHandle(handle_), buffer, ask, &got, nullptr)) return -1;
  return got;
}

void InputFile::Close() {
  if (handle_ != -1) {
    CloseHandle(AsHandle(handle_));
    handle_ = -1;
  }
}

FileReplacement::~FileReplacement() { Abandon(); }

bool FileReplacement::Begin(std::u16string_view name, SystemError* error) {
  Abandon();
  const std::wstring path = Terminated(name);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // No system call may come between the attribute query and the GetLastError in the else branch,
  // which tells a new file from a path that cannot be reached.
  existed_ = attributes != INVALID_FILE_ATTRIBUTES;
  if (existed_) {
    // Windows refuses to overwrite these; Wine's creation and rename do not,
    // so the rule is applied here.
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                      FILE_ATTRIBUTE_SYSTEM)) {
      *error = ErrorFor(ERROR_ACCESS_DENIED);
      return false;
    }
    // Opening without sharing fails while another process holds the file,
    // and changes nothing.
    const HANDLE probe = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
      *error = ErrorFor(GetLastError());
      return false;
    }
    // Held without sharing, the probe would make the later rename fail.
    CloseHandle(probe);
  } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
    *error = ErrorFor(GetLastError());
    return false;
  }
  const std::u16string full = FullPathName(name);
  if (full.empty()) {
    *error = ErrorFor(ERROR_PATH_NOT_FOUND);
    return false;
  }
  // The temporary file shares the target's folder, so the rename stays on one volume. For
  // C:\a\b.txt, process 500 and counter 0, it is C:\a\~b.txt.linesubst-1f4-0.
  const size_t slash = full.find_last_of(u'\\');
  const std::u16string folder = full.substr(0, slash + 1);
  const std::u16string base = full.substr(slash + 1);
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    wchar_t suffix[32];
    swprintf(suffix, 32, L".linesubst-%lx-%x", GetCurrentProcessId(), counter++);
    std::u16string temp = folder + u"~" + base + reinterpret_cast<const char16_t*>(suffix);
    const HANDLE h = CreateFileW(Terminated(temp).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      handle_ = reinterpret_cast<intptr_t>(h);
      temp_name_ = std::move(temp);
      target_name_ = full;
      return true;
    }
    // Only a name already taken is worth another attempt with the next counter value.
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  *error = ErrorFor(GetLastError());
  return false;
}

size_t FileReplacement::Write(const void* data, size_t count) {
  const DWORD ask = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
  DWORD written = 0;
  if (!WriteFile(AsHandle(handle_), data, ask, &written, nullptr)) return 0;
  return written;
}

bool FileReplacement::Flush() { return FlushFileBuffers(AsHandle(handle_)) != 0; }

bool FileReplacement::Replace(SystemError* error) {
  // The temporary file was opened without sharing, so it must be closed before it can be renamed.
  // Flush and Write are therefore no longer possible after this.
  CloseHandle(AsHandle(handle_));
  handle_ = -1;
  // Never MOVEFILE_COPY_ALLOWED: a copy is not atomic. ReplaceFileW is not
  // atomic under Wine either.
  if (!MoveFileExW(Terminated(temp_name_).c_str(), Terminated(target_name_).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    *error = ErrorFor(GetLastError());
    // Comes after the error is fetched, since deleting the file can change the last error.
    Abandon();
    return false;
  }
  // An empty name tells Abandon that nothing is left to delete.
  temp_name_.clear();
  return true;
}

void FileReplacement::Abandon() {
  if (handle_ != -1) {
    // Closing comes first, because a file opened without delete sharing cannot be deleted while
    // its handle is open.
    CloseHandle(AsHandle(handle_));
    handle_ = -1;
  }
  if (!temp_name_.empty()) {
    DeleteFileW(Terminated(temp_name_).c_str());
    temp_name_.clear();
  }
}

}  // namespace linesubst::sys
