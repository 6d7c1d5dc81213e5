#include "system/file_replacement_posix/in_place_write.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "system/file_replacement_posix/byte_copy.h"
#include "system/file_replacement_posix/identity.h"
#include "system/file_replacement_posix/space.h"
#include "system/portable/utf.h"

namespace linesubst::sys {
namespace {

using Outcome = FileReplacement::Outcome;
using Step = ReplaceFailure::Step;
using Destination = ReplaceFailure::Destination;

class InPlaceWrite {
 public:
  InPlaceWrite(const InPlaceTarget& target, OwnFile* new_content, ReplaceFailure* failure)
      : target_(target), new_content_(new_content), failure_(failure) {}

  Outcome Run() {
    // What the file holds now: its length, and where its holes are.
    if (fstat(fd(), &now_) != 0) {
      Fail(Step::kReadOld, Destination::kUnchanged, errno);
      return outcome_;
    }
    if (!NameStillLeadsToIt()) return outcome_;
    MapHoles();
    if (!PlaceCopies() || !KeepOld() || !KeepNew()) return outcome_;
    // Making the copies took time: another program may have saved its own
    // file under the name meanwhile, which must not be written.
    if (!NameStillLeadsToIt()) return outcome_;
    // What the write takes away, as it is now: whatever another program
    // changed in it before stays.
    if (!ReadPrivileges(fd(), &privileges_)) {
      Fail(Step::kPrivileges, Destination::kUnchanged, errno);
      return outcome_;
    }
    off_t written_from = 0;
    if (!Reserve(&written_from)) return outcome_;

    bool read_failed;
    int code = copier_.Copy(kept_new_->fd(), 0, written_from, fd(), 0, &read_failed);
    if (code == 0 && ftruncate(fd(), new_size_) != 0) code = errno;
    Privileges put_back;
    const int privileges = code == 0 ? PutBackPrivileges(fd(), privileges_, &put_back) : 0;
    if (code == 0) code = FlushFile(fd());
    const NameNow after = code == 0 ? LookAtName(*target_.destination) : NameNow();
    if (code != 0) {
      PutBack(Step::kWrite, code);
    } else if (after.state != NameNow::State::kSame) {
      // A file saved under the name during the write, or the name taken
      // away, or what it leads to unknown: this file gets its old content
      // back, as if the run had not touched it.
      PutBack(StepFor(after), after.error);
    } else if (privileges != 0) {
      Fail(Step::kPrivileges, Destination::kNewContent, privileges);
    } else if (put_back.any() && !Holds(*kept_new_, new_size_)) {
      // Bytes of another program's, written in the meantime, must not get
      // the privileges: they are taken back, and both contents kept.
      TakeBackPrivileges(fd(), put_back);
      Fail(Step::kWrittenMeanwhile, Destination::kPartWritten, 0);
    } else if (const int removal = RemoveCopies(); removal != 0) {
      Fail(Step::kRemoveCopies, Destination::kNewContent, removal);
    } else {
      return Outcome::kDone;
    }
    return outcome_;
  }

 private:
  // Where the file has holes, which take space once they are written over,
  // and which putting the old content back keeps as holes. None where the
  // system cannot tell.
  void MapHoles() {
    const off_t end = now_.st_size;
    off_t at = 0;
    while (at < end) {
      const off_t hole = lseek(fd(), at, SEEK_HOLE);
      if (hole < 0 || hole >= end) break;
      off_t data = lseek(fd(), hole, SEEK_DATA);
      if (data < 0) {
        if (errno != ENXIO) break;
        data = end;  // a hole to the end
      }
      data = std::min(data, end);
      if (data <= hole) break;
      holes_.emplace_back(hole, data);
      at = data;
    }
  }

  // A complete, flushed, named copy of `from` in `folder`. On failure the
  // copy goes again, and *code, *read_failed tell why.
  bool CopyInto(const Folder& folder, int from, OwnFile::Content content, OwnFile* copy, int* code,
                bool* read_failed) {
    *read_failed = false;
    if (!copy->Make(folder, content, 0600, false, code)) return false;
    // A default access list of the folder may have come with it.
    if (copy->MakePrivate(code)) {
      *code = copier_.Copy(from, 0, -1, copy->fd(), 0, read_failed);
      if (*code == 0) *code = FlushFile(copy->fd());
      if (*code == 0 && copy->Name(code)) *code = copy->FlushFolder();
      if (*code == 0) return true;
    }
    // The report tells of a part-made copy that keeps its name.
    int removal;
    if (!copy->RemoveName(&removal)) stray_ = copy->path();
    copy->Close();
    return false;
  }

  int fd() const { return target_.destination->fd.get(); }

  // Whether the file holds what `copy` holds, `size` bytes, and nothing
  // else.
  bool Holds(const OwnFile& copy, off_t size) const {
    struct stat st;
    bool same = false;
    return fstat(fd(), &st) == 0 && st.st_size == size &&
           SameBytes(fd(), copy.fd(), size, &same) == 0 && same;
  }

  static Step StepFor(const NameNow& now) {
    switch (now.state) {
      case NameNow::State::kRemoved:
        return Step::kRemovedMeanwhile;
      case NameNow::State::kUnknown:
        return Step::kLookAtName;
      case NameNow::State::kSame:
      case NameNow::State::kReplaced:
        break;
    }
    return Step::kReplacedMeanwhile;
  }

  // Whether the name the file was found by still leads to it; else fills
  // the failure with why not.
  bool NameStillLeadsToIt() {
    const NameNow now = LookAtName(*target_.destination);
    return now.state == NameNow::State::kSame ||
           Fail(StepFor(now), Destination::kUnchanged, now.error);
  }

  // The copies go beside the file, where its user looks for them, as long
  // as they leave the room there that the write needs: the file's growth
  // or, where every overwrite takes new space, the whole new content. Else
  // to the temporary folder, if that is on another file system with room
  // for them: first the new content, written beside the file while the
  // source was read, then the old content's copy, or that alone where that
  // is what fits. Where nothing fits, they are tried beside the file, and
  // what does not fit there goes to the temporary folder. False only when
  // a copy that could not be removed was left.
  bool PlaceCopies() {
    struct stat mine;
    struct statfs here;
    struct stat folder;
    if (fstat(new_content_->fd(), &mine) != 0 || fstatfs(fd(), &here) != 0 ||
        target_.beside.fd < 0 || fstat(target_.beside.fd, &folder) != 0 ||
        folder.st_dev != now_.st_dev) {
      return true;
    }
    const uint64_t new_size = static_cast<uint64_t>(mine.st_size);
    const uint64_t old_size = static_cast<uint64_t>(now_.st_size);
    const uint64_t needed =
        CopiesOnWrite(here) ? new_size : (new_size > old_size ? new_size - old_size : 0);
    if (Fits(here, needed + old_size)) return true;
    int code = 0;
    struct stat temporary;
    struct statfs there;
    if (!OpenTemporaryFolder(target_.temporary, &code) ||
        fstat(target_.temporary->fd, &temporary) != 0 || temporary.st_dev == now_.st_dev ||
        fstatfs(target_.temporary->fd, &there) != 0) {
      return true;
    }
    // What moving the new content gives back beside the file.
    const uint64_t freed =
        mine.st_dev == now_.st_dev ? static_cast<uint64_t>(mine.st_blocks) * 512 : 0;
    const bool move_new = freed > 0 && Fits(there, new_size) &&
                          (Fits(here, needed + old_size - std::min(freed, needed + old_size)) ||
                           !Fits(there, old_size) || !Fits(here, needed));
    if (move_new) {
      bool read_failed;
      if (!CopyInto(*target_.temporary, new_content_->fd(), OwnFile::Content::kNew, &new_copy_,
                    &code, &read_failed)) {
        return stray_.empty() ||
               Fail(Step::kKeepNew, Destination::kUnchanged, code, target_.temporary->path);
      }
      // Its room beside the file is given back.
      int removal;
      if (new_content_->RemoveName(&removal)) {
        new_content_->Close();
        kept_new_ = &new_copy_;
      }
      if (fstatfs(fd(), &here) != 0 || fstatfs(target_.temporary->fd, &there) != 0 ||
          Fits(here, needed + old_size)) {
        return true;
      }
    }
    old_aside_ = Fits(there, old_size);
    return true;
  }

  bool KeepOld() {
    if (!target_.destination->readable)
      return Fail(Step::kReadOld, Destination::kUnchanged, EACCES);
    int code = 0;
    bool read_failed = false;
    if (target_.beside.fd >= 0 && !old_aside_) {
      if (CopyInto(target_.beside, fd(), OwnFile::Content::kOld, &old_copy_, &code, &read_failed)) {
        return Sized();
      }
      if (read_failed) return Fail(Step::kReadOld, Destination::kUnchanged, code);
      NoteBesideFailure(code, target_.beside.path);
    }
    if (!OpenTemporaryFolder(target_.temporary, &code)) {
      return Fail(Step::kKeepOld, Destination::kUnchanged, code, target_.temporary->path);
    }
    if (CopyInto(*target_.temporary, fd(), OwnFile::Content::kOld, &old_copy_, &code,
                 &read_failed)) {
      return Sized();
    }
    const Step step = read_failed ? Step::kReadOld : Step::kKeepOld;
    return Fail(step, Destination::kUnchanged, code, target_.temporary->path);
  }

  // The old content's length, as read: a file of /proc tells none.
  bool Sized() {
    struct stat st;
    if (fstat(old_copy_.fd(), &st) != 0) {
      return Fail(Step::kKeepOld, Destination::kUnchanged, errno, old_copy_.folder().path);
    }
    old_size_ = st.st_size;
    return true;
  }

  bool KeepNew() {
    if (kept_new_ != nullptr) return true;
    int code = 0;
    // It may have been given the destination's owner and access already.
    if (!new_content_->MakePrivate(&code)) {
      return Fail(Step::kKeepNew, Destination::kUnchanged, code, new_content_->folder().path);
    }
    code = FlushFile(new_content_->fd());
    if (code == 0 && new_content_->Name(&code)) code = new_content_->FlushFolder();
    if (code == 0) {
      kept_new_ = new_content_;
      return true;
    }
    // Its folder takes no name now (full, or refusing): a copy in the
    // temporary folder instead.
    std::string folder = new_content_->folder().path;
    if (new_content_->folder().fd != target_.temporary->fd) {
      NoteBesideFailure(code, folder);
      bool read_failed;
      if (OpenTemporaryFolder(target_.temporary, &code) &&
          CopyInto(*target_.temporary, new_content_->fd(), OwnFile::Content::kNew, &new_copy_,
                   &code, &read_failed)) {
        kept_new_ = &new_copy_;
        return true;
      }
      folder = target_.temporary->path;
    }
    return Fail(Step::kKeepNew, Destination::kUnchanged, code, folder);
  }

  // Makes sure that writing the new content cannot run out of space, before
  // any byte of the file changes. Where the part beyond the old end had to
  // be written for that, *written_from says where it starts.
  bool Reserve(off_t* written_from) {
    struct stat st;
    if (fstat(kept_new_->fd(), &st) != 0) {
      return Fail(Step::kKeepNew, Destination::kUnchanged, errno, kept_new_->folder().path);
    }
    new_size_ = st.st_size;
    *written_from = new_size_;
    if (new_size_ == 0) return true;
    const off_t old_end = now_.st_size;
    const off_t overlap = std::min(old_end, new_size_);
    // Where every overwrite takes new space, nothing reserved covers it: the
    // whole new content must fit in what is free.
    struct statfs fs;
    if (fstatfs(fd(), &fs) == 0 && CopiesOnWrite(fs) &&
        !Fits(fs, static_cast<uint64_t>(new_size_))) {
      return Fail(Step::kReserve, Destination::kUnchanged, ENOSPC);
    }
    if (fallocate(fd(), FALLOC_FL_KEEP_SIZE, 0, new_size_) == 0) return true;
    if (errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) {
      return Fail(Step::kReserve, Destination::kUnchanged, errno);
    }
    // No reserving here. The holes written over take space: with the part
    // beyond the old end, they must fit in what is free.
    if (!HolesFit(overlap, old_end)) return Fail(Step::kReserve, Destination::kUnchanged, ENOSPC);
    if (new_size_ <= old_end) return true;
    // The part beyond the old end first: a full disk shows there, and the
    // old end is cut back to.
    bool read_failed;
    int code =
        copier_.Copy(kept_new_->fd(), old_end, new_size_ - old_end, fd(), old_end, &read_failed);
    if (code == 0) code = FlushFile(fd());
    if (code == 0) {
      *written_from = old_end;
      return true;
    }
    if (ftruncate(fd(), old_end) == 0 && FlushFile(fd()) == 0) {
      return Fail(Step::kReserve, Destination::kUnchanged, code);
    }
    return PutBack(Step::kWrite, code);
  }

  // Whether the blocks that the holes below `overlap` need, with those
  // beyond `old_end`, fit in the free space. True without holes: the part
  // beyond the old end, written first, shows a full disk itself.
  bool HolesFit(off_t overlap, off_t old_end) const {
    struct statfs fs;
    if (fstatfs(fd(), &fs) != 0) return true;
    const uint64_t block = BlockSize(fs);
    uint64_t blocks = 0;
    uint64_t runs = 0;
    for (const auto& [start, end] : holes_) {
      if (start >= overlap) break;
      const uint64_t first = static_cast<uint64_t>(start) / block;
      const uint64_t last = (static_cast<uint64_t>(std::min(end, overlap)) + block - 1) / block;
      blocks += last - first;
      ++runs;
    }
    if (blocks == 0) return true;
    if (new_size_ > old_end) {
      blocks += (static_cast<uint64_t>(new_size_ - old_end) + block - 1) / block + 1;
    }
    return Fits(fs, blocks * block, runs + 1);
  }

  // After a failed write: the old content back into the file, its holes
  // kept as holes, so that putting it back needs no space it did not have.
  // Answers false, as a failure.
  bool PutBack(Step step, int code) {
    int restored = ftruncate(fd(), old_size_) == 0 ? 0 : errno;
    off_t at = 0;
    for (const auto& [start, end] : holes_) {
      if (restored != 0 || start >= old_size_) break;
      restored = ClearHole(start, std::min(end, old_size_));
      if (restored == 0) restored = CopyBack(at, start);
      at = end;
    }
    if (restored == 0) restored = CopyBack(at, old_size_);
    Privileges put_back;
    if (restored == 0) restored = PutBackPrivileges(fd(), privileges_, &put_back);
    if (restored == 0) restored = FlushFile(fd());
    // Bytes another program wrote meanwhile get no privileges (as above).
    if (restored == 0 && put_back.any() && !Holds(old_copy_, old_size_)) {
      TakeBackPrivileges(fd(), put_back);
      return Fail(step, Destination::kPartWritten, code);
    }
    // Where the run fails for another program's doing, what went wrong in
    // putting the old content back is the reason worth telling.
    return Fail(step, restored == 0 ? Destination::kRestored : Destination::kPartWritten,
                step == Step::kWrite || restored == 0 ? code : restored);
  }

  // The old content from `from` to `to` back into the file. Returns 0 or
  // the error.
  int CopyBack(off_t from, off_t to) {
    if (from >= to) return 0;
    bool read_failed;
    return copier_.Copy(old_copy_.fd(), from, to - from, fd(), from, &read_failed);
  }

  // Makes the range from `start` to `end`, a hole in the old file, read as
  // zeros again: left where it still is a hole, punched out where the new
  // content went, written with zeros only where it cannot be punched.
  // Returns 0 or the error.
  int ClearHole(off_t start, off_t end) {
    const off_t data = lseek(fd(), start, SEEK_DATA);
    if ((data < 0 && errno == ENXIO) || data >= end) return 0;
    if (fallocate(fd(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, start, end - start) == 0) {
      return 0;
    }
    return CopyBack(start, end);
  }

  // Removes every copy's name. Returns 0, or the error of the first that
  // stays.
  int RemoveCopies() {
    int first = 0;
    for (OwnFile* copy : {&old_copy_, &new_copy_, new_content_}) {
      int code;
      if (!copy->RemoveName(&code) && first == 0) first = code;
    }
    return first;
  }

  void NoteBesideFailure(int code, const std::string& folder) {
    failure_->beside_error = ErrorFor(code);
    failure_->beside_folder = DecodeUtf8Escaped(folder);
  }

  // Fills the failure and answers false. The copies go, unless the file
  // may be part written or their removal is what failed; those the system
  // keeps are named in the failure.
  bool Fail(Step step, Destination destination, int code,
            const std::string& folder = std::string()) {
    outcome_ = step == Step::kReplacedMeanwhile || step == Step::kRemovedMeanwhile ||
                       step == Step::kLookAtName
                   ? Outcome::kCreateFailed
                   : Outcome::kWriteFailed;
    failure_->step = step;
    failure_->destination = destination;
    failure_->error = code != 0 ? ErrorFor(code) : SystemError();
    failure_->folder = DecodeUtf8Escaped(folder);
    const int removal = destination == Destination::kPartWritten || step == Step::kRemoveCopies
                            ? 0
                            : RemoveCopies();
    failure_->removal_error = removal != 0 ? ErrorFor(removal) : SystemError();
    failure_->old_copy = old_copy_.named() ? DecodeUtf8Escaped(old_copy_.path()) : u"";
    const OwnFile& kept = new_copy_.named() ? new_copy_ : *new_content_;
    failure_->new_copy = kept.named() ? DecodeUtf8Escaped(kept.path()) : u"";
    failure_->stray_copy = stray_.empty() ? u"" : DecodeUtf8Escaped(stray_);
    return false;
  }

  const InPlaceTarget& target_;
  OwnFile* new_content_;
  ReplaceFailure* failure_;
  ByteCopier copier_;  // made before any copy is named, as it needs memory
  OwnFile old_copy_;
  OwnFile new_copy_;  // when the new content's own folder takes no name
  OwnFile* kept_new_ = nullptr;
  bool old_aside_ = false;  // the old content's copy goes to the temporary folder at once
  struct stat now_ {};
  off_t old_size_ = 0;
  off_t new_size_ = 0;
  Privileges privileges_;                       // as they were just before the write
  std::vector<std::pair<off_t, off_t>> holes_;  // the old file's holes, in order
  std::string stray_;  // a part-made copy whose name the system would not take back
  Outcome outcome_ = Outcome::kWriteFailed;
};

}  // namespace

FileReplacement::Outcome WriteInPlace(const InPlaceTarget& target, OwnFile* new_content,
                                      ReplaceFailure* failure) {
  return InPlaceWrite(target, new_content, failure).Run();
}

}  // namespace linesubst::sys
