// Which way a destination is written. Part of the POSIX side of
// file_replacement.h; nothing outside it includes this header.
#ifndef LINESUBST_SYSTEM_FILE_REPLACEMENT_POSIX_ROAD_H_
#define LINESUBST_SYSTEM_FILE_REPLACEMENT_POSIX_ROAD_H_

#include "system/file_replacement_posix/destination.h"

namespace linesubst::sys {

enum class Road {
  kAtomic,   // a new file takes the destination's place (atomic_write.h)
  kInPlace,  // the new content is written into the file (in_place_write.h)
  kStream,   // the new content is written to it as it is (stream_write.h)
};

// The road for `destination`, as far as it can be told before the new
// content is made. A FIFO, a device or a descriptor is a stream. A regular
// file is written in place where a rename would not keep it (RenameKeeps).
// Anything else, and a new file, takes the atomic road, which falls back to
// writing in place where it finds later that a rename cannot keep the file.
Road ChooseRoad(const Destination& destination);

// Whether a new file that takes the place of the regular file `destination`,
// which is `file` now, keeps being the file its users see: not where it has
// other names, lies on another file system than its folder, is mounted on a
// name of its own (or is the source of such a mount), or is in a folder
// that may not give its name up (append-only, immutable).
bool RenameKeeps(const Destination& destination, const struct stat& file);

}  // namespace linesubst::sys

#endif  // LINESUBST_SYSTEM_FILE_REPLACEMENT_POSIX_ROAD_H_
