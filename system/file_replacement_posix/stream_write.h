// Writing a FIFO, a device or one of the program's own descriptors, as it
// is. Part of the POSIX side of file_replacement.h; nothing outside it
// includes this header.
#ifndef LINESUBST_SYSTEM_FILE_REPLACEMENT_POSIX_STREAM_WRITE_H_
#define LINESUBST_SYSTEM_FILE_REPLACEMENT_POSIX_STREAM_WRITE_H_

#include "system/file_replacement.h"
#include "system/file_replacement_posix/destination.h"
#include "system/file_replacement_posix/own_file.h"

namespace linesubst::sys {

// Writes the complete new content, `content`, to `destination` (a stream
// road's: Kind::kStream or kDescriptor), opened first where it is not open
// yet (OpenStream), and flushes it where it can be. On failure fills
// *failure: kCreate where it cannot be opened, kReplacedMeanwhile or
// kRemovedMeanwhile where another file has its name now or none, which is
// left alone; kWrite (Destination::kStream) where the write fails, with
// `folder` naming the folder `content` waited in when reading it back is
// what failed.
FileReplacement::Outcome WriteStream(Destination* destination, const OwnFile& content,
                                     ReplaceFailure* failure);

}  // namespace linesubst::sys

#endif  // LINESUBST_SYSTEM_FILE_REPLACEMENT_POSIX_STREAM_WRITE_H_
