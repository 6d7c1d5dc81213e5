#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <cwchar>
#include <vector>

#include "system/error_text_win32.h"
#include "system/file_replacement.h"
#include "system/path.h"
#include "system/service_name_win32.h"

namespace linesubst::sys {
namespace {

// The attributes a new file takes over from the old one: those not refused
// before (read-only, hidden, system) and not the system's own to set.
constexpr DWORD kCarriedAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                                     FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_TEMPORARY;

bool WriteAll(HANDLE h, const char* data, size_t count) {
  while (count > 0) {
    const DWORD ask = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
    DWORD written = 0;
    if (!WriteFile(h, data, ask, &written, nullptr) || written == 0) return false;
    data += written;
    count -= written;
  }
  return true;
}

bool MarkForDeletion(HANDLE h, bool remove) {
  FILE_DISPOSITION_INFO info;
  info.DeleteFile = remove ? TRUE : FALSE;
  return SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info) != 0;
}

}  // namespace

struct FileReplacement::State {
  enum class WriteMode { kAtomic, kDirect };
  WriteMode write_mode = WriteMode::kAtomic;
  std::u16string target;                      // the file finally replaced, links resolved
  bool existed = false;                       // and whether it was there
  BY_HANDLE_FILE_INFORMATION old_file{};      // its volume and file ID, when it was
  HANDLE destination = INVALID_HANDLE_VALUE;  // a device, written as it is
  HANDLE new_file = INVALID_HANDLE_VALUE;     // marked for deletion until it is renamed
  std::u16string new_path;
  std::vector<std::u16string> streams;  // the old file's named streams, as ":name"
  SystemError write_error;
  bool aside = false;  // the new file is in the temporary folder

  ~State() {
    if (new_file != INVALID_HANDLE_VALUE) CloseHandle(new_file);
    if (destination != INVALID_HANDLE_VALUE) CloseHandle(destination);
  }

  // A file that disappears when its handle closes, also when the process
  // is ended, until its deletion is cancelled.
  bool MakeNewFile(const std::u16string& folder, SECURITY_ATTRIBUTES* security, DWORD attributes,
                   DWORD* error) {
    static unsigned counter = GetTickCount();
    for (int attempt = 0; attempt < 100; ++attempt) {
      wchar_t suffix[32];
      swprintf(suffix, 32, L"~ls%08x.tmp", (GetCurrentProcessId() << 16) ^ counter++);
      new_path = folder + reinterpret_cast<const char16_t*>(suffix);
      // Another owner may be given only with the right to restore files:
      // without it the creation fails (ERROR_INVALID_OWNER), and no file
      // owned by the user, who could change its access list, is made.
      new_file = CreateFileW(LongPath(new_path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                             security, CREATE_NEW, attributes, nullptr);
      if (new_file != INVALID_HANDLE_VALUE) {
        if (MarkForDeletion(new_file, true)) return true;
        *error = GetLastError();
        CloseHandle(new_file);
        DeleteFileW(LongPath(new_path).c_str());
        new_file = INVALID_HANDLE_VALUE;
        return false;
      }
      if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    *error = GetLastError();
    return false;
  }

  // Beside the destination a failed write is the stream's own failure, told
  // without the system's words; the temporary folder is named with them,
  // since the user did not name it.
  void RecordWriteError(DWORD code) {
    write_error = SystemError();
    if (aside) write_error = TemporaryFolderError(code);
  }

  SystemError TemporaryFolderError(DWORD code) const {
    SystemError error = ErrorFor(code);
    error.folder = new_path.substr(0, new_path.find_last_of(u'\\') + 1);
    return error;
  }

  // Copies the old file's named streams to the new file, each flushed.
  // Done while the new file has no mark for deletion: a file marked so
  // cannot be opened again, not even for one of its streams. Returns
  // ERROR_SUCCESS, or the error, with the stream that could not be copied
  // in *error.
  DWORD CopyStreams(SystemError* error) {
    std::vector<char> buffer(64 << 10);
    for (const std::u16string& stream : streams) {
      DWORD code = ERROR_SUCCESS;
      const HANDLE from = CreateFileW(LongPath(target + stream).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      HANDLE to = INVALID_HANDLE_VALUE;
      if (from == INVALID_HANDLE_VALUE) {
        code = GetLastError();
      } else {
        to = CreateFileW(LongPath(new_path + stream).c_str(), GENERIC_WRITE, 0, nullptr,
                         CREATE_ALWAYS, 0, nullptr);
        if (to == INVALID_HANDLE_VALUE) code = GetLastError();
      }
      for (DWORD got = 1; code == ERROR_SUCCESS && got > 0;) {
        if (!ReadFile(from, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) ||
            (got > 0 && !WriteAll(to, buffer.data(), got))) {
          code = GetLastError();
        }
      }
      if (code == ERROR_SUCCESS && !FlushFileBuffers(to)) code = GetLastError();
      if (to != INVALID_HANDLE_VALUE && !CloseHandle(to) && code == ERROR_SUCCESS) {
        code = GetLastError();
      }
      if (from != INVALID_HANDLE_VALUE) CloseHandle(from);
      if (code != ERROR_SUCCESS) {
        *error = ErrorFor(code);
        error->unkept = SystemError::Unkept::kStream;
        error->stream = stream;
        return code;
      }
    }
    return ERROR_SUCCESS;
  }

  // Whether the destination's name still leads to the file that was opened,
  // or, for one that was not there, still to nothing. Returns
  // ERROR_SUCCESS, ERROR_ALREADY_EXISTS when another file has its place, or
  // the error that kept it from being looked at.
  DWORD CheckPlace() const {
    const HANDLE h =
        CreateFileW(LongPath(target).c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
        // Gone: whatever comes next in its place is another program's.
        return existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS;
      }
      return code;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(h, &info) != 0;
    const DWORD code = known ? ERROR_SUCCESS : GetLastError();
    CloseHandle(h);
    if (!known) return code;
    const bool same = existed && info.dwVolumeSerialNumber == old_file.dwVolumeSerialNumber &&
                      info.nFileIndexHigh == old_file.nFileIndexHigh &&
                      info.nFileIndexLow == old_file.nFileIndexLow;
    return same ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS;
  }

  // Puts the new file in the destination's place: its mark for deletion
  // cleared, the old file's streams copied, the place looked at, and the
  // new file renamed into it by its own handle. False, with *failure
  // filled, when a step fails; the new file has no mark for deletion then.
  // Killed from the clearing of the mark to the rename, the program leaves
  // the new file under its own name.
  bool TakePlace(ReplaceFailure* failure) {
    failure->step = ReplaceFailure::Step::kCreate;
    if (!MarkForDeletion(new_file, false)) {
      failure->error = ErrorFor(GetLastError());
      return false;
    }
    if (CopyStreams(&failure->error) != ERROR_SUCCESS) return false;
    DWORD code = CheckPlace();
    if (code == ERROR_SUCCESS) {
      const std::wstring long_target = LongPath(target);
      const std::wstring to =
          L"\\??\\" + long_target.substr(long_target.rfind(L"\\\\?\\", 0) == 0 ? 4 : 0);
      std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t));
      auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
      // A destination that was not there never takes the place of a file
      // another program has made since.
      rename->ReplaceIfExists = existed ? TRUE : FALSE;
      rename->RootDirectory = nullptr;
      rename->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
      to.copy(rename->FileName, to.size());
      if (SetFileInformationByHandle(new_file, FileRenameInfo, rename,
                                     static_cast<DWORD>(buffer.size()))) {
        FlushFileBuffers(new_file);
        return true;
      }
      code = GetLastError();
      if (code == ERROR_FILE_EXISTS) code = ERROR_ALREADY_EXISTS;
    }
    if (code == ERROR_ALREADY_EXISTS) {
      failure->step = ReplaceFailure::Step::kReplacedMeanwhile;
    } else {
      failure->error = ErrorFor(code);
    }
    return false;
  }
};

FileReplacement::FileReplacement() = default;

FileReplacement::~FileReplacement() { Abandon(); }

bool FileReplacement::Begin(std::u16string_view name, SystemError* error) {
  Abandon();
  state_ = std::make_unique<State>();
  State& s = *state_;
  const auto fail = [&](DWORD code) {
    *error = ErrorFor(code);
    state_.reset();
    return false;
  };
  const std::u16string full = FullPathName(name);
  if (name.empty() || full.empty()) return fail(ERROR_PATH_NOT_FOUND);
  const std::wstring path = LongPath(full);

  // A device (NUL, CON, a \\.\ name) is written as it is.
  const HANDLE probe = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
  if (probe != INVALID_HANDLE_VALUE && GetFileType(probe) != FILE_TYPE_DISK) {
    s.write_mode = State::WriteMode::kDirect;
    s.destination = probe;
    s.aside = true;
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    if (n == 0 || n > MAX_PATH) return fail(GetLastError());
    const std::u16string folder(reinterpret_cast<const char16_t*>(temp), n);
    DWORD code = 0;
    if (s.MakeNewFile(folder, nullptr, FILE_ATTRIBUTE_NORMAL, &code)) return true;
    *error = ErrorFor(code);
    error->folder = folder;
    state_.reset();
    return false;
  }
  if (probe != INVALID_HANDLE_VALUE) CloseHandle(probe);

  const DWORD attributes = GetFileAttributesW(path.c_str());
  const bool existed = attributes != INVALID_FILE_ATTRIBUTES;
  PSECURITY_DESCRIPTOR descriptor = nullptr;  // the old file's; `absolute` points into it
  SECURITY_DESCRIPTOR absolute;
  SECURITY_ATTRIBUTES security{sizeof security, nullptr, FALSE};
  DWORD new_attributes = FILE_ATTRIBUTE_NORMAL;
  s.target = full;
  if (existed) {
    // Windows refuses to overwrite these; Wine's creation and rename do not,
    // so the rule is applied here.
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                      FILE_ATTRIBUTE_SYSTEM)) {
      return fail(ERROR_ACCESS_DENIED);
    }
    // Opening without sharing fails while another process holds the file,
    // and changes nothing. What it finally is, links followed, is what the
    // new file replaces, with the same access list and attributes.
    const HANDLE old = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (old == INVALID_HANDLE_VALUE) return fail(GetLastError());
    std::vector<wchar_t> final_path(32768);
    const DWORD length =
        GetFinalPathNameByHandleW(old, final_path.data(), static_cast<DWORD>(final_path.size()), 0);
    if (length > 0 && length < final_path.size()) {
      s.target.assign(reinterpret_cast<const char16_t*>(final_path.data()), length);
      if (s.target.rfind(u"\\\\?\\UNC\\", 0) == 0) {
        s.target = u"\\\\" + s.target.substr(8);
      } else if (s.target.rfind(u"\\\\?\\", 0) == 0) {
        s.target = s.target.substr(4);
      }
    }
    // The old file's owner and access list, protected from its folder's
    // inheritance where it was. Without them the new file would get its
    // folder's inherited list, which may grant more: no new file then.
    PSID owner = nullptr;
    PACL dacl = nullptr;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    const DWORD read =
        GetSecurityInfo(old, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION,
                        &owner, nullptr, &dacl, nullptr, &descriptor);
    if (read != ERROR_SUCCESS ||
        !InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorOwner(&absolute, owner, FALSE) ||
        !SetSecurityDescriptorDacl(&absolute, dacl != nullptr, dacl, FALSE) ||
        !GetSecurityDescriptorControl(descriptor, &control, &revision) ||
        ((control & SE_DACL_PROTECTED) &&
         !SetSecurityDescriptorControl(&absolute, SE_DACL_PROTECTED, SE_DACL_PROTECTED))) {
      const DWORD code = read != ERROR_SUCCESS ? read : GetLastError();
      CloseHandle(old);
      if (descriptor != nullptr) LocalFree(descriptor);
      return fail(code);
    }
    security.lpSecurityDescriptor = &absolute;
    // What it is (its volume and file ID), so that another file put in its
    // place is told from it before the rename.
    s.existed = true;
    if (!GetFileInformationByHandle(old, &s.old_file)) {
      const DWORD code = GetLastError();
      CloseHandle(old);
      LocalFree(descriptor);
      return fail(code);
    }
    if (s.old_file.dwFileAttributes & kCarriedAttributes) {
      new_attributes = s.old_file.dwFileAttributes & kCarriedAttributes;
    }
    CloseHandle(old);
    WIN32_FIND_STREAM_DATA stream;
    const HANDLE find =
        FindFirstStreamW(LongPath(s.target).c_str(), FindStreamInfoStandard, &stream, 0);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::u16string stream_name(reinterpret_cast<const char16_t*>(stream.cStreamName));
        if (stream_name != u"::$DATA") {
          s.streams.push_back(stream_name.substr(0, stream_name.rfind(u":$DATA")));
        }
      } while (FindNextStreamW(find, &stream));
      FindClose(find);
    } else if (const DWORD code = GetLastError();
               code != ERROR_HANDLE_EOF && code != ERROR_INVALID_PARAMETER &&
               code != ERROR_INVALID_FUNCTION && code != ERROR_NOT_SUPPORTED) {
      // Streams that cannot be listed could not be kept. The codes above
      // say that there are none, or that the file system has none.
      LocalFree(descriptor);
      return fail(code);
    }
  } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
    return fail(GetLastError());
  }
  const size_t slash = s.target.find_last_of(u'\\');
  DWORD code = 0;
  const bool made = s.MakeNewFile(s.target.substr(0, slash + 1),
                                  security.lpSecurityDescriptor != nullptr ? &security : nullptr,
                                  new_attributes, &code);
  if (descriptor != nullptr) LocalFree(descriptor);
  if (made) return true;
  fail(code);
  if (code == ERROR_INVALID_OWNER) error->unkept = SystemError::Unkept::kOwner;
  return false;
}

size_t FileReplacement::Write(const void* data, size_t count) {
  State& s = *state_;
  const DWORD ask = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
  DWORD written = 0;
  if (WriteFile(s.new_file, data, ask, &written, nullptr) && written > 0) return written;
  s.RecordWriteError(written == 0 && GetLastError() == ERROR_SUCCESS ? ERROR_WRITE_FAULT
                                                                     : GetLastError());
  return 0;
}

bool FileReplacement::Flush() {
  State& s = *state_;
  if (FlushFileBuffers(s.new_file)) return true;
  s.RecordWriteError(GetLastError());
  return false;
}

const SystemError& FileReplacement::write_error() const { return state_->write_error; }

FileReplacement::Outcome FileReplacement::Replace(ReplaceFailure* failure) {
  State& s = *state_;
  if (s.write_mode == State::WriteMode::kDirect) {
    // The new content is complete: now it goes to the device.
    LARGE_INTEGER start{};
    bool read = SetFilePointerEx(s.new_file, start, nullptr, FILE_BEGIN) != 0;
    bool written = true;
    char buffer[64 << 10];
    DWORD got = 0;
    while (read && written &&
           (read = ReadFile(s.new_file, buffer, sizeof buffer, &got, nullptr) != 0) && got > 0) {
      written = WriteAll(s.destination, buffer, got);
    }
    const DWORD code = GetLastError();
    if (read && written) {
      Abandon();
      return Outcome::kDone;
    }
    failure->step = ReplaceFailure::Step::kWrite;
    failure->destination = ReplaceFailure::Destination::kStream;
    // The device refused it: no fault of the temporary folder's.
    failure->error = written && s.aside ? s.TemporaryFolderError(code) : ErrorFor(code);
    Abandon();
    return Outcome::kWriteFailed;
  }
  if (s.TakePlace(failure)) {
    CloseHandle(s.new_file);
    s.new_file = INVALID_HANDLE_VALUE;
    Abandon();
    return Outcome::kDone;
  }
  if (!MarkForDeletion(s.new_file, true)) {
    failure->removal_error = ErrorFor(GetLastError());
    failure->new_copy = s.new_path;
  }
  Abandon();
  return Outcome::kCreateFailed;
}

std::u16string FileReplacement::Abandon() {
  // The new file goes with its handle: it is marked for deletion until it
  // takes the destination's place.
  state_.reset();
  return std::u16string();
}

}  // namespace linesubst::sys
