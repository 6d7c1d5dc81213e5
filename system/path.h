// Names of files: whether one leads to a file, and its full form.
//
// Neither call raises.
#ifndef LINESUBST_SYSTEM_PATH_H_
#define LINESUBST_SYSTEM_PATH_H_

#include <string>
#include <string_view>

namespace linesubst::sys {

// True when `name` denotes an existing file that is not a directory, links
// followed to their final target. A directory, a link to one, a dangling link
// and a name that does not exist answer false. Leaves nothing open. POSIX: a
// name that cannot be looked at for another reason (a folder on its way the
// user may not search, an I/O error) answers true, so that the open that
// follows fails with the system's reason rather than the run ending as if
// there were no source; a name too long to exist, or a link that loops,
// answers false.
bool FileExists(std::u16string_view name);

// `name` made absolute against the current directory (POSIX: normalised
// lexically, "." and ".." removed); empty when none can be formed.
std::u16string FullPathName(std::u16string_view name);

}  // namespace linesubst::sys

#endif  // LINESUBST_SYSTEM_PATH_H_
