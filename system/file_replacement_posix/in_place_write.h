// Writing a regular file in place on Linux, with its old content and the new
// content each kept in a named, flushed copy until the write is done. Part of
// the POSIX side of file_replacement.h; nothing outside it includes this header.
#ifndef LINESUBST_SYSTEM_FILE_REPLACEMENT_POSIX_IN_PLACE_WRITE_H_
#define LINESUBST_SYSTEM_FILE_REPLACEMENT_POSIX_IN_PLACE_WRITE_H_

#include <string>

#include "system/file_replacement.h"
#include "system/file_replacement_posix/own_file.h"

namespace linesubst::sys {

// The file written in place.
struct InPlaceTarget {
  int fd = -1;  // open for writing, and for reading when `readable`
  bool readable = false;
  std::string path;             // the name it was opened by, which must still lead to it
  Folder beside;                // its folder, where copies may go; else fd -1
  Folder* temporary = nullptr;  // the temporary folder, opened when first needed
};

// Writes `new_content` (complete and flushed) into the target, in this order:
// 1. the name must still lead to the file, or kCreateFailed
//    (kReplacedMeanwhile, or kRemovedMeanwhile where nothing is there) and
//    nothing changes;
// 2. the old content and the new content are each kept in a named, flushed
//    copy that only the running user may read and write (`new_content`
//    itself, made private first, when its folder takes its name), beside
//    the file where `beside` is open, else in the temporary folder; and in
//    the temporary folder too where, beside the file, they would take the
//    room that the file's growth needs, the new content first;
// 3. the name must still lead to the file, as in 1;
// 4. the space for the new content is made sure of: reserved, or, where the
//    file system cannot reserve, the part beyond the old end written first
//    and the free space weighed against the holes it overwrites; on a file
//    system that copies on write (btrfs, bcachefs, ZFS, NILFS), where every
//    overwrite takes new space, the free space weighed against the whole
//    new content first;
// 5. the new content is written and flushed, and the set-user-ID and
//    set-group-ID bits and file capabilities that the write takes away are
//    set again;
// 6. the name must still lead to the file: else another program saved its
//    own file there during the write, which stays, or took the name away,
//    and the old content goes back into this one (kCreateFailed, as in 1);
// 7. the copies are removed.
// A failure in 1 to 4 leaves the file unchanged and removes the copies. A
// failed write in 5 puts the old content back where it can, its holes left
// as holes, and removes the copies then; where it cannot, they stay. A copy
// whose removal fails is tried once more. *failure says what was left. A
// kill leaves the copies from step 2 until step 7 is done, under their
// names (OwnFile).
FileReplacement::Outcome WriteInPlace(const InPlaceTarget& target, OwnFile* new_content,
                                      ReplaceFailure* failure);

}  // namespace linesubst::sys

#endif  // LINESUBST_SYSTEM_FILE_REPLACEMENT_POSIX_IN_PLACE_WRITE_H_
