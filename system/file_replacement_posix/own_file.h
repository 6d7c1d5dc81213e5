// The program's own files on Linux: the new content while it is written, and
// the copies that a file written in place keeps. Part of the POSIX side of the
// file services; nothing outside it includes this header.
#ifndef LINESUBST_SYSTEM_FILE_REPLACEMENT_POSIX_OWN_FILE_H_
#define LINESUBST_SYSTEM_FILE_REPLACEMENT_POSIX_OWN_FILE_H_

#include <sys/types.h>

#include <string>

#include "system/descriptor_posix.h"
#include "system/system_error.h"

namespace linesubst::sys {

// A folder the program makes its files in: open, with its name.
struct Folder {
  int fd = -1;
  std::string path;
};

// The temporary folder ($TMPDIR when that is an absolute name, else /tmp),
// opened into *folder unless it is open already. False, with the error
// number in *error and folder->path set, when it cannot be opened or would
// not give a name back (EPERM: an append-only folder).
bool OpenTemporaryFolder(Folder* folder, int* error);

// Whether the program may put names in `folder` and take them away again:
// false for an append-only or immutable folder.
bool FolderTakesNames(const Folder& folder);

// One file of the program's own in a folder, which must stay open while the
// file is used. It is made without a name where the system can give it one
// later, so that a killed run leaves nothing; else it is named at once,
// .linesubst-part-XXXXXXXX until it is named as complete.
class OwnFile {
 public:
  // Which content it holds, which its name tells once it is complete:
  // .linesubst-new-XXXXXXXX or .linesubst-old-XXXXXXXX, the eight letters
  // the same for every file of one run where that name is free.
  enum class Content { kNew, kOld };

  OwnFile() = default;
  ~OwnFile();  // closes it; a name it has stays
  OwnFile(const OwnFile&) = delete;
  OwnFile& operator=(const OwnFile&) = delete;

  // Makes an empty file in `folder` with `mode` less the umask (and the
  // folder's default access list). When it is `nameless`, it never needs a
  // name, and one it had to have is removed at once. False, with the error
  // number in *error, when it cannot be made.
  bool Make(const Folder& folder, Content content, mode_t mode, bool nameless, int* error);

  int fd() const { return fd_.get(); }
  bool named() const { return !name_.empty(); }
  const std::string& name() const { return name_; }
  const Folder& folder() const { return folder_; }
  // The folder's name and its own, once it has one.
  std::string path() const;

  // Gives it its name for complete content in its folder, unless it has
  // it. False, with the error number, when it cannot be named.
  bool Name(int* error);

  // Gives it the name `name` in its folder, which must be free: EEXIST when
  // it is taken.
  bool NameAs(const std::string& name, int* error);

  // Makes its folder's names durable, its own among them. Returns 0, or the
  // error number when the system reports a failure.
  int FlushFolder() const;

  // Makes it readable and writable by the running user alone again: its
  // owner, group, mode, access list and extended attributes as a file of
  // its own has them. False, with the error number, when it cannot.
  bool MakePrivate(int* error);

  // Removes its name; a removal the system refuses is tried once more. True
  // when it has none (left). False, with the error number, when the system
  // refuses twice; the name then stays.
  bool RemoveName(int* error);

  // Forgets its name without removing it: it was renamed, or stays.
  void ForgetName() { name_.clear(); }

  // Closes it; a name it has stays.
  void Close();

  // Exchanges the files, and all that is known of them, with *other.
  void Swap(OwnFile* other);

 private:
  std::string ContentPrefix() const;

  Folder folder_;
  Content content_ = Content::kNew;
  UniqueFd fd_;
  std::string name_;      // its name in folder_, empty while it has none
  bool by_path_ = false;  // named through /proc rather than by its descriptor
};

}  // namespace linesubst::sys

#endif  // LINESUBST_SYSTEM_FILE_REPLACEMENT_POSIX_OWN_FILE_H_
