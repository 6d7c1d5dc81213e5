// What makes a regular file the same file to its users, beside its content
// and its names, and what a write into it takes away. Part of the POSIX side
// of file_replacement.h; nothing outside it includes this header.
#ifndef LINESUBST_SYSTEM_FILE_REPLACEMENT_POSIX_IDENTITY_H_
#define LINESUBST_SYSTEM_FILE_REPLACEMENT_POSIX_IDENTITY_H_

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace linesubst::sys {

// The names of the extended attributes of the file open as `fd`, sorted;
// none when it has none or they cannot be listed (a file system without
// them).
std::vector<std::string> AttributeNames(int fd);

// A file's owner, group and mode, its extended attributes (its access
// control list, file capabilities and security labels among them) and the
// inode flags a new file takes over (how it is stored, flushed, dumped and
// timed).
struct Identity {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  std::vector<std::pair<std::string, std::string>> attributes;  // name and value, sorted
  int flags = 0;  // the inode flags a new file takes, of those it has

  bool operator==(const Identity& other) const;
  bool operator!=(const Identity& other) const { return !(*this == other); }
};

// Reads the identity of the file open as `fd`. False, with errno set, when
// a part of it cannot be read: an attribute that is listed but cannot be
// read would be lost.
bool ReadIdentity(int fd, Identity* identity);

// Gives the file open as `fd`, one of the program's own, `identity`: its
// owner and group, its attributes (any others it has removed), its mode and
// the inode flags it takes. False when the owner, group, attributes or mode
// cannot all be given, since a file with other access must not take the
// place of the one that had them.
bool GiveIdentity(const Identity& identity, int fd);

// What a write into a file takes from it where the writer lacks the
// privilege to keep it: the set-user-ID and set-group-ID bits and the file
// capabilities (security.capability).
struct Privileges {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t set_id_bits = 0;  // S_ISUID and S_ISGID, as far as the file has them
  bool has_capability = false;
  std::string capability;

  bool any() const { return set_id_bits != 0 || has_capability; }
};

// Reads the privileges of the file open as `fd`. False, with errno set,
// when they cannot be read.
bool ReadPrivileges(int fd, Privileges* privileges);

// Sets again on the file open as `fd` the privileges of `before`, read just
// before it was written, that it no longer has: only those the write took
// away. Nothing when it had none, and nothing when its owner or group has
// changed since, which takes them away by itself. *put_back says what was
// set again. Returns 0, or the error number: EPERM where the system gave
// less back than was asked (a group the user is not in loses its
// set-group-ID bit quietly).
int PutBackPrivileges(int fd, const Privileges& before, Privileges* put_back);

// Takes from the file open as `fd` the privileges `put_back` that
// PutBackPrivileges set again. Returns 0 or the error number.
int TakeBackPrivileges(int fd, const Privileges& put_back);

}  // namespace linesubst::sys

#endif  // LINESUBST_SYSTEM_FILE_REPLACEMENT_POSIX_IDENTITY_H_
