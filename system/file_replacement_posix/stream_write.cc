/*
 * Sends finished content to a stream in three steps, open, copy and flush, where the first to fail
 * ends the work and decides what *failure tells.
 */
#include "system/file_replacement_posix/stream_write.h"

#include "system/file_replacement_posix/byte_copy.h"
#include "system/portable/utf.h"

namespace linesubst::sys {

FileReplacement::Outcome WriteStream(Destination* destination, const OwnFile& content,
                                     ReplaceFailure* failure) {
  using Step = ReplaceFailure::Step;
  NameNow now;
  int code = OpenStream(destination, &now);
  if (code != 0 || now.state != NameNow::State::kSame) {
    // The state is asked before the code: a replaced or removed name is told as such even when
    // opening also gave an error, and kCreate is left for kSame.
    failure->step = now.state == NameNow::State::kReplaced  ? Step::kReplacedMeanwhile
                    : now.state == NameNow::State::kRemoved ? Step::kRemovedMeanwhile
                                                            : Step::kCreate;
    failure->destination = ReplaceFailure::Destination::kUnchanged;
    // With code 0 the name's state alone stopped the write, so there is no system error to tell.
    failure->error = code != 0 ? ErrorFor(code) : SystemError();
    return FileReplacement::Outcome::kCreateFailed;
  }
  bool read_failed;
  code = ByteCopier().Copy(content.fd(), 0, -1, destination->fd.get(), -1, &read_failed);
  // A failed flush takes the same path as a failed copy and is told as kWrite.
  if (code == 0) code = FlushFile(destination->fd.get());
  if (code == 0) return FileReplacement::Outcome::kDone;
  failure->step = Step::kWrite;
  failure->destination = ReplaceFailure::Destination::kStream;
  failure->error = ErrorFor(code);
  if (read_failed) failure->folder = DecodeUtf8Escaped(content.folder().path);
  return FileReplacement::Outcome::kWriteFailed;
}

}  // namespace linesubst::sys
