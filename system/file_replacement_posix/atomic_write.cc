#include "system/file_replacement_posix/atomic_write.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "system/file_replacement_posix/identity.h"
#include "system/file_replacement_posix/road.h"
#include "system/portable/utf.h"

namespace linesubst::sys {
namespace {

using Outcome = FileReplacement::Outcome;
using Step = ReplaceFailure::Step;

class AtomicWrite {
 public:
  AtomicWrite(const Destination& destination, OwnFile* new_file, ReplaceFailure* failure)
      : destination_(destination), new_file_(new_file), failure_(failure) {}

  std::optional<Outcome> Run() {
    if (destination_.kind == Destination::Kind::kNew) return Link();
    // A name another program gave it during the run, or a mount, which a
    // rename would not keep either.
    if (!RenameStillKeeps()) return std::nullopt;
    Identity identity;
    if (!ReadIdentity(destination_.fd.get(), &identity) ||
        !GiveIdentity(identity, new_file_->fd())) {
      return std::nullopt;
    }
    // Its owner and access need no flush of their own: given before the
    // exchange, they reach the disk no later than it does (a journal keeps
    // the order of the changes), and the folder is flushed after it.

    // Whatever another program put in its place meanwhile stays.
    const NameNow now = LookAtName(destination_);
    switch (now.state) {
      case NameNow::State::kSame:
        break;
      case NameNow::State::kReplaced:
        return Failed(Step::kReplacedMeanwhile, 0);
      case NameNow::State::kRemoved:
        return Failed(Step::kRemovedMeanwhile, 0);
      case NameNow::State::kUnknown:
        return Failed(Step::kLookAtName, now.error);
    }
    int code = 0;
    // A folder that takes no new name (a full folder): in place, then.
    if (!new_file_->Name(&code)) return std::nullopt;
    // The names are exchanged in one step, so that what comes out from
    // under the destination's name can be looked at before anything goes.
    if (renameat2(folder(), new_file_->name().c_str(), folder(), destination_.base.c_str(),
                  RENAME_EXCHANGE) == 0) {
      return Exchanged(identity);
    }
    code = errno;
    if (code == EINVAL || code == ENOSYS) {
      // A file system that cannot exchange names: a rename, right after the
      // look above.
      if (renameat(folder(), new_file_->name().c_str(), folder(), destination_.base.c_str()) == 0) {
        new_file_->ForgetName();
        const bool carried = CarryOver(identity, &code);
        // The new name is durable only once the folder itself is.
        new_file_->FlushFolder();
        return carried ? Outcome::kDone : CarryOverFailed(code);
      }
      code = errno;
    }
    // A name the rename may not replace: in place, the named new file kept
    // as the new content's copy.
    if (code == EBUSY || code == EXDEV || code == EPERM) return std::nullopt;
    return Failed(Step::kCreate, code);
  }

 private:
  int folder() const { return destination_.folder.fd; }

  // Whether a rename keeps the old file as it is now: after the exchange
  // too, where the new file's name stands for the destination's.
  bool RenameStillKeeps() const {
    struct stat now;
    return fstat(destination_.fd.get(), &now) != 0 || RenameKeeps(destination_, now);
  }

  // A new destination: linked under its name, never renamed, so that
  // whatever another program put there meanwhile stays.
  Outcome Link() {
    int code = 0;
    if (new_file_->NameAs(destination_.base, &code)) {
      new_file_->ForgetName();
      // The new name is durable only once the folder itself is; it is made,
      // and the content in it, however that ends.
      new_file_->FlushFolder();
      return Outcome::kDone;
    }
    return Failed(code == EEXIST ? Step::kReplacedMeanwhile : Step::kCreate, code);
  }

  // After the exchange the new file has the destination's name, and the new
  // file's name holds what had the destination's. The old file: what
  // another program changed in its identity since it was copied is carried
  // over, and it goes. Another program's, put there since the look: the
  // names go back, and the run fails, leaving that file alone.
  std::optional<Outcome> Exchanged(const Identity& identity) {
    struct stat out;
    if (fstatat(folder(), new_file_->name().c_str(), &out, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameFile(out, destination_.identity)) {
      PutNamesBack();
      return Failed(Step::kReplacedMeanwhile, 0);
    }
    int code = 0;
    // A name given to it in the instant before, or what the other program
    // changed in its identity that cannot be given to a new file: the old
    // file has its name back, and is written in place.
    if (!RenameStillKeeps() || !CarryOver(identity, &code)) {
      if (PutNamesBack()) return std::nullopt;
      return CarryOverFailed(code != 0 ? code : EMLINK);
    }
    if (new_file_->RemoveName(&code)) {
      // The new name is durable only once the folder itself is.
      new_file_->FlushFolder();
      return Outcome::kDone;
    }
    failure_->step = Step::kRemoveCopies;
    failure_->destination = ReplaceFailure::Destination::kNewContent;
    failure_->error = ErrorFor(code);
    failure_->old_copy = DecodeUtf8Escaped(new_file_->path());
    new_file_->ForgetName();
    return Outcome::kWriteFailed;
  }

  // Gives the new file what another program changed in the old file's
  // identity since it was read as `identity`. False, with the error number
  // in *code, when that cannot be given; true when it was, or nothing
  // changed, or the old file cannot be looked at again (what was given
  // stands).
  bool CarryOver(const Identity& identity, int* code) {
    Identity now;
    if (!ReadIdentity(destination_.fd.get(), &now) || now == identity ||
        GiveIdentity(now, new_file_->fd())) {
      return true;
    }
    *code = errno != 0 ? errno : EPERM;
    return false;
  }

  // The new file has the destination's name but not what another program
  // changed in the old one's identity during the run.
  Outcome CarryOverFailed(int code) {
    failure_->step = Step::kCarryOver;
    failure_->destination = ReplaceFailure::Destination::kNewContent;
    failure_->error = ErrorFor(code);
    if (new_file_->named()) failure_->old_copy = DecodeUtf8Escaped(new_file_->path());
    new_file_->ForgetName();
    return Outcome::kWriteFailed;
  }

  // Exchanges the names again, after an exchange: true when the new file's
  // own name holds it again. Where it does not, what that name holds is not
  // known to be the program's own, and it stays.
  bool PutNamesBack() {
    const int code = errno;
    struct stat ours, out;
    const bool back =
        renameat2(folder(), new_file_->name().c_str(), folder(), destination_.base.c_str(),
                  RENAME_EXCHANGE) == 0 &&
        fstat(new_file_->fd(), &ours) == 0 &&
        fstatat(folder(), new_file_->name().c_str(), &out, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(out, ours);
    if (!back) new_file_->ForgetName();
    new_file_->FlushFolder();
    errno = code;
    return back;
  }

  // The new file could not take the destination's place, which stays as it
  // was.
  Outcome Failed(Step step, int code) {
    failure_->step = step;
    failure_->destination = ReplaceFailure::Destination::kUnchanged;
    failure_->error = code != 0 ? ErrorFor(code) : SystemError();
    int removal = 0;
    if (!new_file_->RemoveName(&removal)) {
      failure_->removal_error = ErrorFor(removal);
      failure_->new_copy = DecodeUtf8Escaped(new_file_->path());
    }
    return Outcome::kCreateFailed;
  }

  const Destination& destination_;
  OwnFile* new_file_;
  ReplaceFailure* failure_;
};

}  // namespace

std::optional<FileReplacement::Outcome> ReplaceAtomically(const Destination& destination,
                                                          OwnFile* new_file,
                                                          ReplaceFailure* failure) {
  return AtomicWrite(destination, new_file, failure).Run();
}

}  // namespace linesubst::sys
