#include "system/file_replacement.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "system/descriptor_posix.h"
#include "system/file_replacement_posix/atomic_write.h"
#include "system/file_replacement_posix/byte_copy.h"
#include "system/file_replacement_posix/destination.h"
#include "system/file_replacement_posix/in_place_write.h"
#include "system/file_replacement_posix/own_file.h"
#include "system/file_replacement_posix/road.h"
#include "system/file_replacement_posix/stream_write.h"
#include "system/native_name_posix.h"
#include "system/portable/utf.h"

namespace linesubst::sys {
namespace {

// How much of the new content may be written before the disk is asked to
// start writing it.
constexpr uint64_t kWriteBehind = 8 << 20;

}  // namespace

struct FileReplacement::State {
  ~State() { CloseIfOpen(&temporary.fd); }

  Destination destination;
  Road road = Road::kAtomic;
  Folder temporary;           // opened when it is needed
  OwnFile new_file;           // the new content
  bool replacing = false;     // Replace() has begun: the names are its own
  uint64_t written = 0;       // bytes written into new_file
  uint64_t written_back = 0;  // of those, how many the disk was asked to write
  WriteFailure write_failure;

  // Start()'s work; on failure fills *failure.
  bool Begin(std::u16string_view name, BeginFailure* failure) {
    if (name.empty()) return Refuse(ENOENT, failure);
    if (const int code = ResolveDestination(NativeName(name), &destination)) {
      return Refuse(code, failure);
    }
    road = ChooseRoad(destination);
    return MakeNewFile(failure);
  }

  static bool Refuse(int code, BeginFailure* failure) {
    failure->error = ErrorFor(code);
    return false;
  }

  // The one way off the road chosen at the start: where a new file cannot
  // take the destination's place after all, its content goes into it.
  void FallBackToInPlace() { road = Road::kInPlace; }

  bool FolderTakesCopies() const { return FolderTakesNames(destination.folder); }

  // The new file: beside the destination for the atomic road, where the
  // in-place road keeps it, or, for a stream, in the temporary folder
  // without a name. On failure fills *failure.
  bool MakeNewFile(BeginFailure* failure) {
    if (road == Road::kStream) return MakeNewFileAside(true, failure);
    if (road == Road::kAtomic) {
      const bool existed = destination.kind != Destination::Kind::kNew;
      int code = 0;
      // A new destination gets what a plain create gives it: the mode less
      // the umask, or the folder's default access list.
      if (new_file.Make(destination.folder, OwnFile::Content::kNew, existed ? 0600 : 0666, false,
                        &code)) {
        return true;
      }
      if (!existed) return Refuse(code, failure);
      // The folder refuses the new file; the file itself may still be written.
      FallBackToInPlace();
    }
    int code = 0;
    if (FolderTakesCopies() &&
        new_file.Make(destination.folder, OwnFile::Content::kNew, 0600, false, &code)) {
      return true;
    }
    return MakeNewFileAside(false, failure);
  }

  // The new file in the temporary folder; `nameless` when it never needs a
  // name.
  bool MakeNewFileAside(bool nameless, BeginFailure* failure) {
    int code = 0;
    if (OpenTemporaryFolder(&temporary, &code) &&
        new_file.Make(temporary, OwnFile::Content::kNew, 0600, nameless, &code)) {
      return true;
    }
    Refuse(code, failure);
    failure->temporary_folder = DecodeUtf8Escaped(temporary.path);
    return false;
  }

  bool NewFileAside() const { return temporary.fd >= 0 && new_file.folder().fd == temporary.fd; }

  // Written in place, the destination needs room only for its growth: where
  // the new content finds no more room beside it, it moves to the temporary
  // folder with what is written of it. False where it cannot, and the
  // write's failure stands.
  bool MoveNewFileAside() {
    if (road != Road::kInPlace || NewFileAside()) return false;
    const int failed = errno;
    OwnFile moved;
    int code = 0;
    bool read_failed;
    if (OpenTemporaryFolder(&temporary, &code) &&
        moved.Make(temporary, OwnFile::Content::kNew, 0600, false, &code) &&
        ByteCopier().Copy(new_file.fd(), 0, static_cast<int64_t>(written), moved.fd(), 0,
                          &read_failed) == 0 &&
        lseek(moved.fd(), static_cast<off_t>(written), SEEK_SET) >= 0 &&
        new_file.RemoveName(&code)) {
      new_file.Swap(&moved);
      written_back = 0;
      return true;
    }
    moved.RemoveName(&code);
    errno = failed;
    return false;
  }

  void RecordWriteFailure(int code) {
    write_failure.error = ErrorFor(code);
    write_failure.temporary_folder = NewFileAside() ? DecodeUtf8Escaped(temporary.path) : u"";
  }

  Outcome WriteInPlace(ReplaceFailure* failure) {
    InPlaceTarget target;
    target.destination = &destination;
    if (FolderTakesCopies()) target.beside = destination.folder;
    target.temporary = &temporary;
    return sys::WriteInPlace(target, &new_file, failure);
  }

  Outcome Replace(ReplaceFailure* failure) {
    switch (road) {
      case Road::kStream:
        return WriteStream(&destination, new_file, failure);
      case Road::kAtomic:
        if (const std::optional<Outcome> outcome =
                ReplaceAtomically(destination, &new_file, failure)) {
          return *outcome;
        }
        FallBackToInPlace();
        break;
      case Road::kInPlace:
        break;
    }
    return WriteInPlace(failure);
  }
};

FileReplacement::State* FileReplacement::Start(std::u16string_view name, BeginFailure* failure) {
  auto state = std::make_unique<State>();
  return state->Begin(name, failure) ? state.release() : nullptr;
}

void FileReplacement::StateDeleter::operator()(State* state) const { delete state; }

size_t FileReplacement::Write(const void* data, size_t count) {
  State& s = *state_;
  const size_t ask = count > 0x40000000u ? 0x40000000u : count;
  const auto write_new = [&] {
    return RetryingOnSignal([&] { return write(s.new_file.fd(), data, ask); });
  };
  ssize_t n = write_new();
  while (n < 0 && (errno == ENOSPC || errno == EDQUOT) && s.MoveNewFileAside()) n = write_new();
  if (n <= 0) {
    s.RecordWriteFailure(n < 0 ? errno : EIO);
    return 0;
  }
  // The disk starts writing what is written, stretch by stretch, while the
  // rest is worked on, so that Flush() waits only for the last stretch. It
  // is only a start: Flush() still makes it all durable, and reports what
  // fails.
  s.written += static_cast<uint64_t>(n);
  if (s.written - s.written_back >= kWriteBehind) {
    sync_file_range(s.new_file.fd(), static_cast<off_t>(s.written_back),
                    static_cast<off_t>(s.written - s.written_back), SYNC_FILE_RANGE_WRITE);
    s.written_back = s.written;
  }
  return static_cast<size_t>(n);
}

bool FileReplacement::Flush() {
  State& s = *state_;
  if (s.road == Road::kStream || fsync(s.new_file.fd()) == 0) return true;
  s.RecordWriteFailure(errno);
  return false;
}

const WriteFailure& FileReplacement::write_failure() const { return state_->write_failure; }

FileReplacement::Outcome FileReplacement::Replace(ReplaceFailure* failure) {
  state_->replacing = true;
  const Outcome outcome = state_->Replace(failure);
  Abandon();
  return outcome;
}

std::u16string FileReplacement::Abandon() {
  if (!state_) return std::u16string();
  std::u16string left;
  int code = 0;
  // Once Replace() has begun, it alone decides which names stay.
  if (!state_->replacing && !state_->new_file.RemoveName(&code)) {
    left = DecodeUtf8Escaped(state_->new_file.path());
  }
  state_.reset();
  return left;
}

}  // namespace linesubst::sys
