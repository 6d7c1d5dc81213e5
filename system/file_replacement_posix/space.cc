#include "system/file_replacement_posix/space.h"

#include <linux/magic.h>

namespace linesubst::sys {
namespace {

// Those the system's headers do not name.
constexpr int64_t kBcachefsMagic = 0xca451a4e;
constexpr int64_t kZfsMagic = 0x2fc12fc1;

}  // namespace

bool CopiesOnWrite(const struct statfs& fs) {
  const int64_t type = static_cast<int64_t>(fs.f_type) & 0xffffffff;
  return type == BTRFS_SUPER_MAGIC || type == kBcachefsMagic || type == kZfsMagic ||
         type == NILFS_SUPER_MAGIC;
}

uint64_t BlockSize(const struct statfs& fs) {
  return static_cast<uint64_t>(fs.f_bsize > 0 ? fs.f_bsize : 4096);
}

bool Fits(const struct statfs& fs, uint64_t bytes, uint64_t stretches) {
  const uint64_t block = BlockSize(fs);
  uint64_t blocks = (bytes + block - 1) / block;
  // The margin for the blocks that map them: an indirect block holds block
  // / 4 numbers of 4 bytes, so one block for every block / 8 is twice what
  // the single indirect blocks take, which covers the double and triple
  // ones above them; and a few at each end of every stretch, where a run of
  // blocks starts a new indirect block.
  const uint64_t mapped_per_margin_block = block / 8 > 0 ? block / 8 : 1;
  blocks += blocks / mapped_per_margin_block + 4 * stretches;
  // A file system that copies on write records each rewritten block anew
  // beside it.
  if (CopiesOnWrite(fs)) blocks += (bytes / 64 + (uint64_t{1} << 20) + block - 1) / block;
  const uint64_t free_blocks = static_cast<uint64_t>(fs.f_bavail) *
                               static_cast<uint64_t>(fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize) /
                               block;
  return free_blocks >= blocks;
}

}  // namespace linesubst::sys
