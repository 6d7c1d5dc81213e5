/*
 * Picks the road from the destination's kind, and for a regular file from whether a rename would
 * keep it.
 */
#include "system/file_replacement_posix/road.h"

#include "system/file_replacement_posix/mounts.h"

namespace linesubst::sys {

Road ChooseRoad(const Destination& destination) {
  switch (destination.kind) {
    case Destination::Kind::kNew:
      return Road::kAtomic;
    case Destination::Kind::kStream:
    case Destination::Kind::kDescriptor:
      return Road::kStream;
    case Destination::Kind::kRegular:
      break;
  }
  return RenameKeeps(destination, destination.identity) ? Road::kAtomic : Road::kInPlace;
}

bool RenameKeeps(const Destination& destination, const struct stat& file) {
  struct stat folder;
  // With two links, a rename would leave the other name on the old content. A failed fstat also
  // counts as not kept, which leads to kInPlace.
  return file.st_nlink <= 1 && fstat(destination.folder.fd, &folder) == 0 &&
         folder.st_dev == file.st_dev && FolderTakesNames(destination.folder) &&
         !MountedOnAName(file, destination.folder.fd);
}

}  // namespace linesubst::sys
