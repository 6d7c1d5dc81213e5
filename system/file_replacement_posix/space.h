// How much room a file system has for a file's bytes, weighed one way with
// one margin. Part of the POSIX side of file_replacement.h; nothing outside
// it includes this header.
#ifndef LINESUBST_SYSTEM_FILE_REPLACEMENT_POSIX_SPACE_H_
#define LINESUBST_SYSTEM_FILE_REPLACEMENT_POSIX_SPACE_H_

#include <sys/statfs.h>

#include <cstdint>

namespace linesubst::sys {

// Whether the file system writes every overwritten block to new space (copy
// on write: btrfs, bcachefs, ZFS, NILFS), so that reserving space for a file
// reserves none for rewriting it.
bool CopiesOnWrite(const struct statfs& fs);

// The file system's block size.
uint64_t BlockSize(const struct statfs& fs);

// Whether `bytes` more, in `stretches` separate runs of blocks, surely fit
// in the file system `fs`: counted in whole blocks, with a margin for the
// blocks that map them and, where the file system copies on write, for the
// records it writes beside them; weighed against what an unprivileged user
// may take, since a file system may keep blocks from root as well (ext4).
bool Fits(const struct statfs& fs, uint64_t bytes, uint64_t stretches = 1);

}  // namespace linesubst::sys

#endif  // LINESUBST_SYSTEM_FILE_REPLACEMENT_POSIX_SPACE_H_
