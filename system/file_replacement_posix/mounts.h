// Whether a file is seen at a mount point of its own. Part of the POSIX side
// of file_replacement.h; nothing outside it includes this header.
#ifndef LINESUBST_SYSTEM_FILE_REPLACEMENT_POSIX_MOUNTS_H_
#define LINESUBST_SYSTEM_FILE_REPLACEMENT_POSIX_MOUNTS_H_

#include <sys/stat.h>

namespace linesubst::sys {

// Whether the regular file `file`, whose folder is open as `folder_fd`, is
// mounted on a name of its own: it is then a file mounted over another name
// (`mount --bind a b`, seen as b), or the source of such a mount (seen as
// a). Replacing either name by a rename would leave the mount showing the
// old file. Found in /proc/self/mountinfo, looking only at the mounts of a
// part of a file system on the file's own; false where that cannot be read.
bool MountedOnAName(const struct stat& file, int folder_fd);

}  // namespace linesubst::sys

#endif  // LINESUBST_SYSTEM_FILE_REPLACEMENT_POSIX_MOUNTS_H_
