// Writing a regular file in place on Linux, with its old content and the new
// content each kept in a named, flushed copy until the write is done. Part of
// the POSIX side of file_replacement.h; nothing outside it includes this
// header.
#ifndef LINESUBST_SYSTEM_FILE_REPLACEMENT_POSIX_IN_PLACE_WRITE_H_
#define LINESUBST_SYSTEM_FILE_REPLACEMENT_POSIX_IN_PLACE_WRITE_H_

#include <string>

#include "system/file_replacement.h"
#include "system/file_replacement_posix/destination.h"
#include "system/file_replacement_posix/own_file.h"

namespace linesubst::sys {

// The file written in place.
struct InPlaceTarget {
  const Destination* destination = nullptr;  // Kind::kRegular
  Folder beside;                             // its folder, where copies may go; else fd -1
  Folder* temporary = nullptr;               // the temporary folder, opened when first needed
};

// Writes `new_content` (complete and flushed) into the target, in this order:
// 1. the destination's name must still lead to the file (LookAtName), or
//    kCreateFailed (kReplacedMeanwhile, kRemovedMeanwhile where nothing is
//    there, kLookAtName where it cannot be looked at) and nothing changes;
// 2. the old content and the new content are each kept in a named, flushed
//    copy that only the running user may read and write (`new_content`
//    itself, made private first, when its folder takes its name), beside
//    the file where `beside` is open, else in the temporary folder; and in
//    the temporary folder too where, beside the file, they would take the
//    room that the file's growth needs, the new content first;
// 3. the name must still lead to the file, as in 1;
// 4. its set-user-ID and set-group-ID bits and file capabilities are read,
//    as they are just before the write;
// 5. the space for the new content is made sure of: reserved, or, where the
//    file system cannot reserve, the part beyond the old end written first
//    and the free space weighed against the holes it overwrites; on a file
//    system that copies on write, where every overwrite takes new space, the
//    free space weighed against the whole new content first (space.h);
// 6. the new content is written and flushed, and what the write took of
//    what 4 read is set again (identity.h), nothing else: what another
//    program changed in the file's owner, mode or attributes stays;
// 7. the name must still lead to the file: else another program saved its
//    own file there during the write, which stays, or took the name away,
//    and the old content goes back into this one (kCreateFailed, as in 1);
// 8. the copies are removed.
// A failure in 1 to 5 leaves the file unchanged and removes the copies. A
// failed write in 6 puts the old content back where it can, its holes left
// as holes, and removes the copies then; where it cannot, they stay. *failure
// says what was left. A kill leaves the copies from step 2 until step 8 is
// done, under their names (OwnFile).
FileReplacement::Outcome WriteInPlace(const InPlaceTarget& target, OwnFile* new_content,
                                      ReplaceFailure* failure);

}  // namespace linesubst::sys

#endif  // LINESUBST_SYSTEM_FILE_REPLACEMENT_POSIX_IN_PLACE_WRITE_H_
