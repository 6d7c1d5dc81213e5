#include "system/file_replacement_posix/destination.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "system/file_replacement_posix/own_descriptor.h"

namespace linesubst::sys {
namespace {

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// `folder` as an absolute name, for the report: against the working folder,
// its links and ".." left for the system to resolve.
std::string Absolute(const std::string& folder) {
  if (folder[0] == '/') return folder;
  std::vector<char> cwd(4096);
  while (getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE) return folder;
    cwd.resize(cwd.size() * 2);
  }
  const std::string working(cwd.data());
  if (folder == ".") return working;
  const std::string tail = folder.rfind("./", 0) == 0 ? folder.substr(2) : folder;
  return working + (working == "/" ? "" : "/") + tail;
}

// The name the file that `path` leads to has: the links of its last part
// followed as the system follows them, a relative one from the folder it
// lies in, to the first name that is not a link (or to where a plain create
// would make the file). The folders on the way are the system's to resolve.
std::string FinalName(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    std::string link;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || !ReadLink(path, &link) ||
        link.empty()) {
      return path;
    }
    path = link[0] == '/' ? link : DirectoryOf(path) + "/" + link;
  }
  return path;
}

// Opens the folder of the final name of `destination->path`, and finds that
// name. Returns 0 or the error number.
int OpenFinalFolder(Destination* destination) {
  const std::string final_name = FinalName(destination->path);
  const std::string folder = DirectoryOf(final_name);
  destination->base = BaseOf(final_name);
  destination->folder.fd = RetryingOpen(folder, O_RDONLY | O_DIRECTORY, 0);
  // A folder the user may search but not read.
  if (destination->folder.fd < 0) {
    destination->folder.fd = RetryingOpen(folder, O_PATH | O_DIRECTORY, 0);
  }
  if (destination->folder.fd < 0) return errno;
  destination->folder.path = Absolute(folder);
  return 0;
}

// One of the program's own descriptors, which the one who started it set
// up: written through as it is, at its offset and in its append mode.
int OpenOwnDescriptor(int own, Destination* destination) {
  destination->kind = Destination::Kind::kDescriptor;
  destination->fd.Reset(fcntl(own, F_DUPFD_CLOEXEC, 3));
  if (!destination->fd.valid()) return errno;
  const int flags = fcntl(destination->fd.get(), F_GETFL);
  if (flags < 0) return errno;
  // A folder is open for reading only.
  if ((flags & O_ACCMODE) == O_RDONLY) return EBADF;
  return fstat(destination->fd.get(), &destination->identity) == 0 ? 0 : errno;
}

// Where nothing is there: the final name must be free in its folder.
int ResolveNew(Destination* destination) {
  destination->kind = Destination::Kind::kNew;
  if (const int code = OpenFinalFolder(destination)) return code;
  struct stat st;
  if (fstatat(destination->folder.fd, destination->base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    return EAGAIN;  // made meanwhile: look again
  }
  return errno == ENOENT ? 0 : errno;
}

// A FIFO or a device found, `found`: never replaced, so known by the name
// as given, which the system follows again when it is opened. A FIFO is
// opened at once only where its reader is there, which then waits for the
// content; else with it (OpenStream). Either way every rule is applied now.
// A device is only checked. Returns 0, EAGAIN where another file has the
// name now, or the error number.
int OpenStreamFound(const struct stat& found, UniqueFd probe, Destination* destination) {
  destination->kind = Destination::Kind::kStream;
  destination->identity = found;
  destination->found = std::move(probe);
  if (!S_ISFIFO(found.st_mode)) {
    struct statvfs mount;
    if (fstatvfs(destination->found.get(), &mount) == 0 && (mount.f_flag & ST_NODEV) != 0) {
      return EACCES;
    }
    return faccessat(AT_FDCWD, destination->path.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
  }
  const int fd = RetryingOpen(destination->path, O_WRONLY | O_NOCTTY | O_CREAT | O_NONBLOCK, 0666);
  if (fd < 0) return errno == ENXIO ? 0 : errno;
  destination->fd.Reset(fd);
  fcntl(fd, F_SETFL, 0);
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  return SameFile(st, found) ? 0 : EAGAIN;
}

// A regular file found, `found`, opened under its final name as a plain
// create opens it. Returns 0, EAGAIN where another file has the name now,
// or the error number.
int OpenRegularFound(const struct stat& found, Destination* destination) {
  destination->kind = Destination::Kind::kRegular;
  if (const int code = OpenFinalFolder(destination)) return code;
  const int folder = destination->folder.fd;
  const std::string& base = destination->base;
  struct stat named;
  if (fstatat(folder, base.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? EAGAIN : errno;
  }
  if (!SameFile(named, found)) return EAGAIN;
  // Blocking: a lease another program holds on it is waited for. A name
  // that became a link since it was looked at is another file.
  int fd = RetryingOpenAt(folder, base, O_RDWR | O_NOCTTY | O_CREAT | O_NOFOLLOW, 0666);
  destination->readable = fd >= 0;
  if (fd < 0 && errno == EACCES) {
    fd = RetryingOpenAt(folder, base, O_WRONLY | O_NOCTTY | O_CREAT | O_NOFOLLOW, 0666);
  }
  if (fd < 0) return errno == ELOOP ? EAGAIN : errno;
  destination->fd.Reset(fd);
  if (fstat(fd, &destination->identity) != 0) return errno;
  return SameFile(destination->identity, found) ? 0 : EAGAIN;
}

// Begin()'s work for a name: EAGAIN where it changed under the program.
int ResolveNamed(Destination* destination) {
  // The system follows the name, under its rules for links, to what it
  // leads to, without opening it for reading or writing: that would wait
  // for a FIFO's reader or another program's lease.
  UniqueFd probe(RetryingOpen(destination->path, O_PATH, 0));
  if (!probe.valid()) return errno == ENOENT ? ResolveNew(destination) : errno;
  struct stat found;
  if (fstat(probe.get(), &found) != 0) return errno;
  if (S_ISDIR(found.st_mode)) return EISDIR;
  if (S_ISSOCK(found.st_mode)) return ENXIO;
  return S_ISREG(found.st_mode) ? OpenRegularFound(found, destination)
                                : OpenStreamFound(found, std::move(probe), destination);
}

}  // namespace

int ResolveDestination(const std::string& path, Destination* destination) {
  destination->path = path;
  const int own = OwnDescriptorNamed(path);
  if (own >= 0) return OpenOwnDescriptor(own, destination);
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int code = ResolveNamed(destination);
    if (code != EAGAIN) return code;
    destination->fd.Reset();
    destination->found.Reset();
    CloseIfOpen(&destination->folder.fd);
  }
  return EBUSY;
}

NameNow LookAtName(const Destination& destination) {
  NameNow now;
  struct stat named;
  if (fstatat(destination.folder.fd, destination.base.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0) {
    const bool same =
        destination.kind != Destination::Kind::kNew && SameFile(named, destination.identity);
    now.state = same ? NameNow::State::kSame : NameNow::State::kReplaced;
  } else if (errno == ENOENT) {
    now.state = destination.kind == Destination::Kind::kNew ? NameNow::State::kSame
                                                            : NameNow::State::kRemoved;
  } else {
    now.state = NameNow::State::kUnknown;
    now.error = errno;
  }
  return now;
}

int OpenStream(Destination* destination, NameNow* now) {
  *now = NameNow();
  if (destination->fd.valid()) return 0;
  // The name must still lead to it: a FIFO whose name is gone would find no
  // reader.
  struct stat named;
  if (stat(destination->path.c_str(), &named) != 0) {
    if (errno != ENOENT) return errno;
    now->state = NameNow::State::kRemoved;
    return 0;
  }
  if (!SameFile(named, destination->identity)) {
    now->state = NameNow::State::kReplaced;
    return 0;
  }
  // Every rule was applied when it was found; made anew now, it would be a
  // file of the program's.
  const bool fifo = S_ISFIFO(destination->identity.st_mode);
  const int flags = O_WRONLY | O_NOCTTY | (fifo ? 0 : O_NONBLOCK);
  int fd = RetryingOpen("/proc/self/fd/" + std::to_string(destination->found.get()), flags, 0);
  if (fd < 0 && errno == ENOENT) fd = RetryingOpen(destination->path, flags, 0);
  if (fd < 0) return errno;
  UniqueFd opened(fd);
  if (!fifo) fcntl(fd, F_SETFL, 0);
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  if (!SameFile(st, destination->identity)) {
    now->state = NameNow::State::kReplaced;
    return 0;
  }
  destination->fd = std::move(opened);
  return 0;
}

}  // namespace linesubst::sys
