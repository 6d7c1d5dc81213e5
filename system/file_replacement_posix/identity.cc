#include "system/file_replacement_posix/identity.h"

#include <errno.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>

namespace linesubst::sys {
namespace {

constexpr char kCapability[] = "security.capability";

// The inode flags a new file takes over from the old one: how it is stored,
// flushed, dumped and timed. Not those the file system keeps for itself
// (extents, inline data, verity) nor those a file the program may write
// cannot have (immutable, append-only).
constexpr int kCarriedFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL |
                              FS_NOATIME_FL | FS_NOCOMP_FL | FS_JOURNAL_DATA_FL | FS_NOTAIL_FL;

// The value of the attribute `name` of `fd`. False, with errno set (ENODATA
// where it has none), when it cannot be read.
bool ReadAttribute(int fd, const char* name, std::string* value) {
  for (;;) {
    const ssize_t size = fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return false;
    value->resize(static_cast<size_t>(size) + 1);
    const ssize_t got = fgetxattr(fd, name, value->data(), value->size());
    if (got < 0 && errno == ERANGE) continue;  // it grew meanwhile
    if (got < 0) return false;
    value->resize(static_cast<size_t>(got));
    return true;
  }
}

int CarriedFlags(int fd) {
  int flags = 0;
  return ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 ? flags & kCarriedFlags : 0;
}

// Gives `fd` the carried inode flags `wanted`, each it takes.
void GiveFlags(int wanted, int fd) {
  int flags = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return;
  int all = (flags & ~kCarriedFlags) | wanted;
  if (all == flags || ioctl(fd, FS_IOC_SETFLAGS, &all) == 0) return;
  // Some the file system or the user may not set: one at a time.
  for (int bit = 1; bit != 0; bit = static_cast<int>(static_cast<unsigned>(bit) << 1)) {
    if ((all ^ flags) & bit) {
      int one = flags ^ bit;
      if (ioctl(fd, FS_IOC_SETFLAGS, &one) == 0) flags = one;
    }
  }
}

}  // namespace

std::vector<std::string> AttributeNames(int fd) {
  std::vector<std::string> names;
  for (;;) {
    const ssize_t size = flistxattr(fd, nullptr, 0);
    if (size <= 0) return names;
    std::vector<char> list(static_cast<size_t>(size));
    const ssize_t got = flistxattr(fd, list.data(), list.size());
    if (got < 0 && errno == ERANGE) continue;  // it grew meanwhile
    for (ssize_t at = 0; at < got;) {
      names.emplace_back(list.data() + at);
      at += static_cast<ssize_t>(names.back().size()) + 1;
    }
    std::sort(names.begin(), names.end());
    return names;
  }
}

bool Identity::operator==(const Identity& other) const {
  return owner == other.owner && group == other.group && mode == other.mode &&
         attributes == other.attributes && flags == other.flags;
}

bool ReadIdentity(int fd, Identity* identity) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  identity->owner = st.st_uid;
  identity->group = st.st_gid;
  identity->mode = st.st_mode;
  identity->attributes.clear();
  for (const std::string& name : AttributeNames(fd)) {
    std::string value;
    if (!ReadAttribute(fd, name.c_str(), &value)) {
      // Removed since it was listed: nothing to keep.
      if (errno == ENODATA) continue;
      return false;
    }
    identity->attributes.emplace_back(name, std::move(value));
  }
  identity->flags = CarriedFlags(fd);
  return true;
}

bool GiveIdentity(const Identity& identity, int fd) {
  if (fchown(fd, identity.owner, identity.group) != 0) return false;
  for (const std::string& name : AttributeNames(fd)) {
    const bool wanted =
        std::any_of(identity.attributes.begin(), identity.attributes.end(),
                    [&](const std::pair<std::string, std::string>& a) { return a.first == name; });
    if (!wanted && fremovexattr(fd, name.c_str()) != 0 && errno != ENODATA) return false;
  }
  for (const auto& [name, value] : identity.attributes) {
    if (fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) return false;
  }
  if (fchmod(fd, identity.mode & 07777) != 0) return false;
  GiveFlags(identity.flags, fd);
  struct stat now;
  if (fstat(fd, &now) != 0) return false;
  if (now.st_mode == identity.mode && now.st_uid == identity.owner &&
      now.st_gid == identity.group) {
    return true;
  }
  // The system gave less than was asked: a group the user is not in loses
  // its set-group-ID bit quietly.
  errno = EPERM;
  return false;
}

int TakeBackPrivileges(int fd, const Privileges& put_back) {
  if (put_back.has_capability && fremovexattr(fd, kCapability) != 0 && errno != ENODATA) {
    return errno;
  }
  struct stat now;
  if (put_back.set_id_bits == 0) return 0;
  if (fstat(fd, &now) != 0) return errno;
  return fchmod(fd, now.st_mode & 07777 & ~put_back.set_id_bits) == 0 ? 0 : errno;
}

bool ReadPrivileges(int fd, Privileges* privileges) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  privileges->owner = st.st_uid;
  privileges->group = st.st_gid;
  privileges->set_id_bits = st.st_mode & (S_ISUID | S_ISGID);
  privileges->has_capability = ReadAttribute(fd, kCapability, &privileges->capability);
  // None, or none on this file system.
  return privileges->has_capability || errno == ENODATA || errno == ENOTSUP;
}

int PutBackPrivileges(int fd, const Privileges& before, Privileges* put_back) {
  *put_back = Privileges();
  if (!before.any()) return 0;
  struct stat now;
  if (fstat(fd, &now) != 0) return errno;
  if (now.st_uid != before.owner || now.st_gid != before.group) return 0;
  const mode_t lost = before.set_id_bits & ~now.st_mode;
  if (lost != 0 && fchmod(fd, (now.st_mode & 07777) | lost) != 0) return errno;
  put_back->set_id_bits = lost;
  if (before.has_capability) {
    std::string capability;
    // Another program's own capabilities, set since, stay.
    if (!ReadAttribute(fd, kCapability, &capability)) {
      if (errno != ENODATA) return errno;
      if (fsetxattr(fd, kCapability, before.capability.data(), before.capability.size(), 0) != 0) {
        return errno;
      }
      put_back->has_capability = true;
    }
  }
  if (lost == 0) return 0;
  if (fstat(fd, &now) != 0) return errno;
  return (now.st_mode & lost) == lost ? 0 : EPERM;
}

}  // namespace linesubst::sys
