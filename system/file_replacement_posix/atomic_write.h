// Putting a new file in a destination's place in one atomic step. Part of
// the POSIX side of file_replacement.h; nothing outside it includes this
// header.
#ifndef LINESUBST_SYSTEM_FILE_REPLACEMENT_POSIX_ATOMIC_WRITE_H_
#define LINESUBST_SYSTEM_FILE_REPLACEMENT_POSIX_ATOMIC_WRITE_H_

#include <optional>

#include "system/file_replacement.h"
#include "system/file_replacement_posix/destination.h"
#include "system/file_replacement_posix/own_file.h"

namespace linesubst::sys {

// Puts `new_file`, complete and flushed in the destination's folder, in the
// place of `destination` (Kind::kNew or kRegular).
//
// A new destination: the new file is given its name, which must still be
// free; whatever another program put there meanwhile stays
// (kReplacedMeanwhile).
//
// An existing one: the new file is given the old file's identity as it is
// now (identity.h); the name must still lead to the old file
// (else kReplacedMeanwhile, kRemovedMeanwhile or kLookAtName, and nothing
// changes); then the two names are exchanged in one step, and what comes out
// from under the destination's name is looked at: another program's file,
// saved there in the instant before, gets its name back and the run fails
// (kReplacedMeanwhile); the old file, whose identity another program may
// have changed in that instant too, has its changes carried over to the new
// file and goes. Where the file system cannot exchange names, a plain
// rename follows the last look at the name.
//
// Returns the outcome, or nothing where a rename cannot keep the file: its
// identity cannot be given to a new file, the folder takes no new name, or
// the rename is refused (a mount point, another file system). The
// destination is then as it was, and `new_file` is left, named or not, for
// writing it in place.
std::optional<FileReplacement::Outcome> ReplaceAtomically(const Destination& destination,
                                                          OwnFile* new_file,
                                                          ReplaceFailure* failure);

}  // namespace linesubst::sys

#endif  // LINESUBST_SYSTEM_FILE_REPLACEMENT_POSIX_ATOMIC_WRITE_H_
