#include <errno.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "system/descriptor_posix.h"
#include "system/input_file.h"
#include "system/native_name_posix.h"

namespace linesubst::sys {
namespace {

// Whether the files of `fs` hold the lengths they tell: all but the file
// systems the kernel makes up as they are read. A file system missing here
// fails loudly where its files end before the length they tell, which is
// how a file cut short under the reader is told apart from them. Some of
// them the system's headers do not name: configfs, mqueue, fusectl,
// rpc_pipefs and nfsd.
bool TellsLengthsItHolds(const struct statfs& fs) {
  constexpr int64_t kConfigfsMagic = 0x62656570;
  constexpr int64_t kMqueueMagic = 0x19800202;
  constexpr int64_t kFusectlMagic = 0x65735543;
  constexpr int64_t kRpcPipefsMagic = 0x67596969;
  constexpr int64_t kNfsdMagic = 0x6e667364;
  constexpr int64_t kMadeUp[] = {
      PROC_SUPER_MAGIC, SYSFS_MAGIC,     DEBUGFS_MAGIC,        TRACEFS_MAGIC,
      SECURITYFS_MAGIC, kConfigfsMagic,  CGROUP_SUPER_MAGIC,   CGROUP2_SUPER_MAGIC,
      PSTOREFS_MAGIC,   EFIVARFS_MAGIC,  BPF_FS_MAGIC,         SELINUX_MAGIC,
      SMACK_MAGIC,      BINFMTFS_MAGIC,  RDTGROUP_SUPER_MAGIC, kMqueueMagic,
      kFusectlMagic,    kRpcPipefsMagic, kNfsdMagic,
  };
  const int64_t type = static_cast<int64_t>(fs.f_type) & 0xffffffff;
  for (const int64_t made_up : kMadeUp) {
    if (type == made_up) return false;
  }
  return true;
}

}  // namespace

InputFile::~InputFile() { Close(); }

bool InputFile::Open(std::u16string_view name, SystemError* error) {
  // A failed open thus leaves the object closed, not on the earlier file.
  Close();
  const int fd = RetryingOpen(NativeName(name), O_RDONLY, 0);
  if (fd < 0) {
    *error = ErrorFor(errno);
    return false;
  }
  handle_ = fd;
  return true;
}

InputFile::Length InputFile::LengthKind() const {
  struct stat st;
  struct statfs fs;
  if (fstat(static_cast<int>(handle_), &st) != 0 || !S_ISREG(st.st_mode) ||
      fstatfs(static_cast<int>(handle_), &fs) != 0) {
    return Length::kHint;
  }
  return TellsLengthsItHolds(fs) ? Length::kAtLeast : Length::kHint;
}

bool InputFile::Is(std::u16string_view name) const {
  struct stat named, open;
  return stat(NativeName(name).c_str(), &named) == 0 &&
         fstat(static_cast<int>(handle_), &open) == 0 && named.st_dev == open.st_dev &&
         named.st_ino == open.st_ino;
}

int64_t InputFile::Size() const {
  struct stat st;
  if (fstat(static_cast<int>(handle_), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

int64_t InputFile::Read(void* buffer, size_t count) {
  // A request for 3 GiB gives 1 GiB at most, so a short count does not mean the end.
  const size_t ask = count > 0x40000000u ? 0x40000000u : count;
  return RetryingOnSignal([&] { return read(static_cast<int>(handle_), buffer, ask); });
}

void InputFile::Close() {
  if (handle_ != -1) {
    close(static_cast<int>(handle_));
    handle_ = -1;
  }
}

}  // namespace linesubst::sys
