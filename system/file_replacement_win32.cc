#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <cwchar>
#include <utility>
#include <vector>

#include "system/error_text_win32.h"
#include "system/file_replacement.h"
#include "system/handles_win32.h"
#include "system/path.h"
#include "system/service_name_win32.h"
#include "system/wait_while_held_win32.h"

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

// The name the file behind `h` was finally opened by, links followed, as a
// full path without the \\?\ prefix; empty when the system cannot tell.
std::u16string FinalName(HANDLE h) {
  std::vector<wchar_t> final_path(32768);
  const DWORD length =
      GetFinalPathNameByHandleW(h, final_path.data(), static_cast<DWORD>(final_path.size()), 0);
  if (length == 0 || length >= final_path.size()) return std::u16string();
  std::u16string name(reinterpret_cast<const char16_t*>(final_path.data()), length);
  if (name.rfind(u"\\\\?\\UNC\\", 0) == 0) return u"\\\\" + name.substr(8);
  if (name.rfind(u"\\\\?\\", 0) == 0) return name.substr(4);
  return name;
}

// Whether nothing has the name `path`: its folder lists no entry by it.
bool NameIsFree(const std::wstring& path) {
  WIN32_FIND_DATAW data;
  const UniqueFindHandle find(FindFirstFileW(path.c_str(), &data));
  return !find.valid() && GetLastError() == ERROR_FILE_NOT_FOUND;
}

}  // namespace

struct FileReplacement::State {
  enum class WriteMode { kAtomic, kDirect };
  WriteMode write_mode = WriteMode::kAtomic;
  std::u16string target;                  // the file finally replaced, links resolved
  bool existed = false;                   // and whether it was there
  BY_HANDLE_FILE_INFORMATION old_file{};  // its volume and file ID, when it was
  UniqueHandle destination;               // a device, written as it is
  UniqueHandle new_file;                  // marked for deletion until it is renamed
  std::u16string new_path;
  std::vector<std::u16string> streams;  // the old file's named streams, as ":name"
  WriteFailure write_failure;
  bool aside = false;  // the new file is in the temporary folder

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
      new_file.Reset(CreateFileW(LongPath(new_path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                 0, security, CREATE_NEW, attributes, nullptr));
      if (new_file.valid()) {
        if (MarkForDeletion(new_file.get(), true)) return true;
        *error = GetLastError();
        new_file.Reset();
        DeleteFileW(LongPath(new_path).c_str());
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
    write_failure = WriteFailure();
    if (aside) {
      write_failure.error = ErrorFor(code);
      write_failure.temporary_folder = NewFileFolder();
    }
  }

  std::u16string NewFileFolder() const {
    return new_path.substr(0, new_path.find_last_of(u'\\') + 1);
  }

  // Opens the old file's named streams for reading, in the order of
  // `streams`, into *from. Returns ERROR_SUCCESS, or the error, with the
  // stream that could not be opened in *failure.
  DWORD OpenStreams(std::vector<UniqueHandle>* from, ReplaceFailure* failure) const {
    for (const std::u16string& stream : streams) {
      from->emplace_back(CreateFileWhileHeld(LongPath(target + stream), GENERIC_READ,
                                             FILE_SHARE_READ, OPEN_EXISTING, 0));
      if (!from->back().valid()) return StreamNotKept(GetLastError(), stream, failure);
    }
    return ERROR_SUCCESS;
  }

  // Copies the old file's named streams, opened in `from`, to the new file,
  // each flushed. Done while the new file has no mark for deletion: a file
  // marked so cannot be opened again, not even for one of its streams.
  // Returns ERROR_SUCCESS, or the error, with the stream that could not be
  // copied in *failure.
  DWORD CopyStreams(const std::vector<UniqueHandle>& from, ReplaceFailure* failure) {
    std::vector<char> buffer(64 << 10);
    for (size_t i = 0; i < streams.size(); ++i) {
      DWORD code = ERROR_SUCCESS;
      UniqueHandle to(CreateFileW(LongPath(new_path + streams[i]).c_str(), GENERIC_WRITE, 0,
                                  nullptr, CREATE_ALWAYS, 0, nullptr));
      if (!to.valid()) code = GetLastError();
      for (DWORD got = 1; code == ERROR_SUCCESS && got > 0;) {
        if (!ReadFile(from[i].get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got,
                      nullptr) ||
            (got > 0 && !WriteAll(to.get(), buffer.data(), got))) {
          code = GetLastError();
        }
      }
      if (code == ERROR_SUCCESS && !FlushFileBuffers(to.get())) code = GetLastError();
      // The stream is complete only once it is closed.
      if (to.valid() && !CloseHandle(to.Release()) && code == ERROR_SUCCESS) {
        code = GetLastError();
      }
      if (code != ERROR_SUCCESS) return StreamNotKept(code, streams[i], failure);
    }
    return ERROR_SUCCESS;
  }

  static DWORD StreamNotKept(DWORD code, const std::u16string& stream, ReplaceFailure* failure) {
    failure->error = ErrorFor(code);
    failure->unkept = Unkept::kStream;
    failure->stream = stream;
    return code;
  }

  // Whether the destination's name still leads to the file that was opened,
  // or, for one that was not there, still to nothing. Returns
  // ERROR_SUCCESS, ERROR_ALREADY_EXISTS when another file has its place, or
  // the error that kept it from being looked at.
  DWORD CheckPlace() const {
    const UniqueHandle named(
        CreateFileW(LongPath(target).c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!named.valid()) {
      const DWORD code = GetLastError();
      if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
        // Gone: whatever comes next in its place is another program's.
        return existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS;
      }
      return code;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(named.get(), &info)) return GetLastError();
    const bool same = existed && info.dwVolumeSerialNumber == old_file.dwVolumeSerialNumber &&
                      info.nFileIndexHigh == old_file.nFileIndexHigh &&
                      info.nFileIndexLow == old_file.nFileIndexLow;
    return same ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS;
  }

  // Puts the new file in the destination's place: the old file's streams
  // opened, the new file's mark for deletion cleared, the streams copied,
  // the place looked at, and the new file renamed into it by its own handle.
  // False, with *failure filled, when a step fails. Killed from the
  // clearing of the mark to the rename, the program leaves the new file
  // under its own name; while it waits for another program that holds the
  // destination, the new file is marked again.
  bool TakePlace(ReplaceFailure* failure) {
    failure->step = ReplaceFailure::Step::kCreate;
    std::vector<UniqueHandle> from;
    if (OpenStreams(&from, failure) != ERROR_SUCCESS) return false;
    if (!MarkForDeletion(new_file.get(), false)) {
      failure->error = ErrorFor(GetLastError());
      return false;
    }
    if (CopyStreams(from, failure) != ERROR_SUCCESS) return false;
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
    // Another program holding the destination refuses the rename; the place
    // is looked at again before each attempt, as a file may be saved there
    // while the program waits.
    bool marked = false;
    DWORD code = WaitWhileHeld(
        [&] {
          if (marked && !MarkForDeletion(new_file.get(), false)) return GetLastError();
          marked = false;
          DWORD result = CheckPlace();
          if (result == ERROR_SUCCESS &&
              !SetFileInformationByHandle(new_file.get(), FileRenameInfo, rename,
                                          static_cast<DWORD>(buffer.size()))) {
            result = GetLastError();
          }
          if (result != ERROR_SUCCESS) marked = MarkForDeletion(new_file.get(), true);
          return result;
        },
        Held::kSharingOrAccessRefused);
    if (code == ERROR_SUCCESS) {
      FlushFileBuffers(new_file.get());
      return true;
    }
    if (code == ERROR_FILE_EXISTS) code = ERROR_ALREADY_EXISTS;
    if (code == ERROR_ALREADY_EXISTS) {
      failure->step = ReplaceFailure::Step::kReplacedMeanwhile;
    } else {
      failure->error = ErrorFor(code);
    }
    return false;
  }

  // Start()'s work; on failure fills *error.
  bool Begin(std::u16string_view name, BeginFailure* error) {
    const std::u16string full = FullPathName(name);
    if (name.empty() || full.empty()) return Refuse(ERROR_PATH_NOT_FOUND, error);
    target = full;
    const std::wstring path = LongPath(full);
    // A device (NUL, CON, a \\.\ name) is written as it is.
    UniqueHandle device(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr));
    if (device.valid() && GetFileType(device.get()) != FILE_TYPE_DISK) {
      return BeginDirect(std::move(device), error);
    }
    device.Reset();
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      if (GetLastError() != ERROR_FILE_NOT_FOUND) return Refuse(GetLastError(), error);
      // Wine shows a link to a file that is not there as nothing at all:
      // only its folder's entry tells that the name is taken.
      if (!NameIsFree(path)) return BeginAtLinkTarget(path, error);
      return MakeNewFileBeside(nullptr, FILE_ATTRIBUTE_NORMAL, error);
    }
    // Windows refuses to overwrite these; Wine's creation and rename do not,
    // so the rule is applied here.
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                      FILE_ATTRIBUTE_SYSTEM)) {
      return Refuse(ERROR_ACCESS_DENIED, error);
    }
    OldSecurity security;
    if (const DWORD code = ReadOldFile(path, &security)) {
      if (code == ERROR_FILE_NOT_FOUND && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return BeginAtLinkTarget(path, error);
      }
      return Refuse(code, error);
    }
    if (const DWORD code = ListStreams()) return Refuse(code, error);
    const DWORD carried = old_file.dwFileAttributes & kCarriedAttributes;
    return MakeNewFileBeside(&security.attributes, carried ? carried : FILE_ATTRIBUTE_NORMAL,
                             error);
  }

  static bool Refuse(DWORD code, BeginFailure* error) {
    error->error = ErrorFor(code);
    return false;
  }

  // A link to a file that is not there: the new file takes the place a
  // plain create would make it in, the link's final target, which the
  // system finds by following the links under its own rules; the link
  // stays a link. To learn that place, the target is made for a moment,
  // without sharing and marked for deletion, and it is gone again before
  // the new file is made beside it. An exclusive create follows a link on
  // Windows; Wine's does not (a Unix exclusive create), where a create that
  // would also open a file found there does, and what it made is marked for
  // deletion at once.
  bool BeginAtLinkTarget(const std::wstring& path, BeginFailure* error) {
    constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE | DELETE;
    UniqueHandle made(CreateFileW(path.c_str(), kAccess, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!made.valid() && GetLastError() == ERROR_FILE_EXISTS) {
      made.Reset(CreateFileW(path.c_str(), kAccess, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                             nullptr));
      // Wine tells that a file was there also where it made one. A file
      // with content is another program's, made there meanwhile, and not
      // the program's to remove.
      LARGE_INTEGER size{};
      if (made.valid() && (!GetFileSizeEx(made.get(), &size) || size.QuadPart != 0)) {
        made.Reset();
        return Refuse(ERROR_ALREADY_EXISTS, error);
      }
      if (made.valid() && !MarkForDeletion(made.get(), true)) {
        const DWORD code = GetLastError();
        const std::u16string made_name = FinalName(made.get());
        made.Reset();
        if (!made_name.empty()) DeleteFileW(LongPath(made_name).c_str());
        return Refuse(code, error);
      }
    }
    if (!made.valid()) return Refuse(GetLastError(), error);
    target = FinalName(made.get());
    const DWORD code = GetLastError();
    made.Reset();
    if (target.empty()) return Refuse(code, error);
    return MakeNewFileBeside(nullptr, FILE_ATTRIBUTE_NORMAL, error);
  }

  // A device: the new content waits in the temporary folder.
  bool BeginDirect(UniqueHandle device, BeginFailure* error) {
    write_mode = WriteMode::kDirect;
    destination = std::move(device);
    aside = true;
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    if (n == 0 || n > MAX_PATH) return Refuse(GetLastError(), error);
    const std::u16string folder(reinterpret_cast<const char16_t*>(temp), n);
    DWORD code = 0;
    if (MakeNewFile(folder, nullptr, FILE_ATTRIBUTE_NORMAL, &code)) return true;
    Refuse(code, error);
    error->temporary_folder = folder;
    return false;
  }

  // The old file's owner and access list, protected from its folder's
  // inheritance where it was, as the new file is to be made with them.
  struct OldSecurity {
    LocalMemory<PSECURITY_DESCRIPTOR> descriptor;  // the old file's; `absolute` points into it
    SECURITY_DESCRIPTOR absolute;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &absolute, FALSE};
  };

  // Opens the existing destination without sharing, which is asked again
  // for a few seconds while another process holds it and then fails,
  // changing nothing, and reads what the new file takes from it: what it
  // finally is, links followed (`target`), its owner and access list
  // (*security; without them the new file would get its folder's inherited
  // list, which may grant more), and its volume, file ID and attributes
  // (`old_file`), so that another file put in its place is told from it
  // before the rename. Returns ERROR_SUCCESS or the error.
  DWORD ReadOldFile(const std::wstring& path, OldSecurity* security) {
    const UniqueHandle old(CreateFileWhileHeld(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING,
                                               FILE_ATTRIBUTE_NORMAL));
    if (!old.valid()) return GetLastError();
    if (std::u16string final_name = FinalName(old.get()); !final_name.empty()) {
      target = std::move(final_name);
    }
    PSID owner = nullptr;
    PACL dacl = nullptr;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    const DWORD read = GetSecurityInfo(
        old.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION, &owner,
        nullptr, &dacl, nullptr, security->descriptor.Receive());
    if (read != ERROR_SUCCESS) return read;
    if (!InitializeSecurityDescriptor(&security->absolute, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorOwner(&security->absolute, owner, FALSE) ||
        !SetSecurityDescriptorDacl(&security->absolute, dacl != nullptr, dacl, FALSE) ||
        !GetSecurityDescriptorControl(security->descriptor.get(), &control, &revision) ||
        ((control & SE_DACL_PROTECTED) &&
         !SetSecurityDescriptorControl(&security->absolute, SE_DACL_PROTECTED,
                                       SE_DACL_PROTECTED))) {
      return GetLastError();
    }
    existed = true;
    if (!GetFileInformationByHandle(old.get(), &old_file)) return GetLastError();
    return ERROR_SUCCESS;
  }

  // The old file's named streams, as ":name", into `streams`. Returns
  // ERROR_SUCCESS, or the error that kept them from being listed: streams
  // that cannot be listed could not be kept.
  DWORD ListStreams() {
    WIN32_FIND_STREAM_DATA stream;
    UniqueFindHandle find;
    const DWORD code = WaitWhileHeld([&] {
      find.Reset(FindFirstStreamW(LongPath(target).c_str(), FindStreamInfoStandard, &stream, 0));
      return find.valid() ? ERROR_SUCCESS : GetLastError();
    });
    if (!find.valid()) {
      // These say that there are none, or that the file system has none.
      const bool none = code == ERROR_HANDLE_EOF || code == ERROR_INVALID_PARAMETER ||
                        code == ERROR_INVALID_FUNCTION || code == ERROR_NOT_SUPPORTED;
      return none ? ERROR_SUCCESS : code;
    }
    do {
      const std::u16string stream_name(reinterpret_cast<const char16_t*>(stream.cStreamName));
      if (stream_name != u"::$DATA") {
        streams.push_back(stream_name.substr(0, stream_name.rfind(u":$DATA")));
      }
    } while (FindNextStreamW(find.get(), &stream));
    return ERROR_SUCCESS;
  }

  // The new file beside the destination. On failure fills *error.
  bool MakeNewFileBeside(SECURITY_ATTRIBUTES* security, DWORD attributes, BeginFailure* error) {
    const size_t slash = target.find_last_of(u'\\');
    DWORD code = 0;
    if (MakeNewFile(target.substr(0, slash + 1), security, attributes, &code)) return true;
    Refuse(code, error);
    if (code == ERROR_INVALID_OWNER) error->unkept = Unkept::kOwner;
    return false;
  }
};

FileReplacement::State* FileReplacement::Start(std::u16string_view name, BeginFailure* failure) {
  auto state = std::make_unique<State>();
  return state->Begin(name, failure) ? state.release() : nullptr;
}

void FileReplacement::StateDeleter::operator()(State* state) const { delete state; }

size_t FileReplacement::Write(const void* data, size_t count) {
  State& s = *state_;
  const DWORD ask = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
  DWORD written = 0;
  if (WriteFile(s.new_file.get(), data, ask, &written, nullptr) && written > 0) return written;
  s.RecordWriteError(written == 0 && GetLastError() == ERROR_SUCCESS ? ERROR_WRITE_FAULT
                                                                     : GetLastError());
  return 0;
}

bool FileReplacement::Flush() {
  State& s = *state_;
  if (FlushFileBuffers(s.new_file.get())) return true;
  s.RecordWriteError(GetLastError());
  return false;
}

const WriteFailure& FileReplacement::write_failure() const { return state_->write_failure; }

FileReplacement::Outcome FileReplacement::Replace(ReplaceFailure* failure) {
  State& s = *state_;
  if (s.write_mode == State::WriteMode::kDirect) {
    // The new content is complete: now it goes to the device.
    LARGE_INTEGER start{};
    bool read = SetFilePointerEx(s.new_file.get(), start, nullptr, FILE_BEGIN) != 0;
    bool written = true;
    char buffer[64 << 10];
    DWORD got = 0;
    while (read && written &&
           (read = ReadFile(s.new_file.get(), buffer, sizeof buffer, &got, nullptr) != 0) &&
           got > 0) {
      written = WriteAll(s.destination.get(), buffer, got);
    }
    const DWORD code = GetLastError();
    if (read && written) {
      Abandon();
      return Outcome::kDone;
    }
    failure->step = ReplaceFailure::Step::kWrite;
    failure->destination = ReplaceFailure::Destination::kStream;
    failure->error = ErrorFor(code);
    // The device refused it: no fault of the temporary folder's.
    if (written && s.aside) failure->folder = s.NewFileFolder();
    Abandon();
    return Outcome::kWriteFailed;
  }
  if (s.TakePlace(failure)) {
    s.new_file.Reset();
    Abandon();
    return Outcome::kDone;
  }
  if (!MarkForDeletion(s.new_file.get(), true)) {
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
