// A library the fault tests preload into the Linux program (LD_PRELOAD): it
// stands in front of the C library's file calls and, where a rule says so,
// fails one, kills the program at it, or holds the program still before or
// after it until the test lets it go on. A rule picks its calls by what they
// touch, a file's name, never by how many calls came before them.
//
// FAULT_INJECTOR_RULES holds the rules, one a line, each four fields apart
// by '|':
//   call|pattern|action|which
// - call: open (open, openat; "open-write" only those that ask to write),
//   read, pread, write, pwrite, fsync, ftruncate, fallocate, link (linkat),
//   unlink (unlinkat), rename (renameat, renameat2), stat (by name:
//   fstatat, stat, lstat, and an older C library's __fxstatat, __xstat,
//   __lxstat), fstat (and __fxstat), fchmod, fchown, fsetxattr;
// - pattern: fnmatch(3) against the names the call touches, each absolute:
//   a descriptor's as /proc/self/fd tells it ("/d/#12 (deleted)" for a file
//   without a name), a name relative to a folder's descriptor or the working
//   folder joined to that folder's; a link or a rename touches both names;
// - action: error=N (fails with errno N, not calling the system), signal=N
//   (the signal N sent to the program before the call, which goes on where
//   the program lives on), hold (before it), hold-after (after it), eof (a
//   read that finds the end at once), pass (nothing: a state for another
//   rule to wait for);
// - which: of the calls the rule picks, in the program's order, "N", "N-M"
//   or "N+", counted from 1; after "after K:", only those once the rule on
//   line K (from 0) has acted.
// A hold creates FAULT_INJECTOR_HOLD/held, holding the rule's line number
// from 0, and waits until the test writes a byte to the FIFO
// FAULT_INJECTOR_HOLD/release; the test removes `held` before it does.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

enum class Action { kError, kSignal, kHold, kHoldAfter, kEof, kPass };

struct Rule {
  std::string call;
  std::string pattern;
  Action action = Action::kError;
  int number = 0;  // the error's or the signal's
  long first = 1;
  long last = 1;  // -1: no end
  long seen = 0;
  int after = -1;  // the rule that must have acted first, or -1
  bool acted = false;
};

std::vector<Rule>* rules = nullptr;

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void Load() {
  static bool loaded = false;
  if (loaded) return;
  loaded = true;
  rules = new std::vector<Rule>();
  const char* text = getenv("FAULT_INJECTOR_RULES");
  if (text == nullptr) return;
  std::string all(text);
  for (size_t start = 0; start < all.size();) {
    size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    const std::string line = all.substr(start, end - start);
    start = end + 1;
    std::vector<std::string> fields;
    for (size_t at = 0;;) {
      const size_t bar = line.find('|', at);
      fields.push_back(line.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
      if (bar == std::string::npos) break;
      at = bar + 1;
    }
    if (fields.size() != 4) continue;
    Rule rule;
    rule.call = fields[0];
    rule.pattern = fields[1];
    const std::string& action = fields[2];
    if (action.rfind("error=", 0) == 0) {
      rule.action = Action::kError;
      rule.number = atoi(action.c_str() + 6);
    } else if (action.rfind("signal=", 0) == 0) {
      rule.action = Action::kSignal;
      rule.number = atoi(action.c_str() + 7);
    } else if (action == "hold") {
      rule.action = Action::kHold;
    } else if (action == "hold-after") {
      rule.action = Action::kHoldAfter;
    } else if (action == "eof") {
      rule.action = Action::kEof;
    } else if (action == "pass") {
      rule.action = Action::kPass;
    } else {
      continue;
    }
    std::string which = fields[3];
    if (which.rfind("after ", 0) == 0) {
      rule.after = atoi(which.c_str() + 6);
      which = which.substr(which.find(':') + 1);
    }
    rule.first = atol(which.c_str());
    const size_t dash = which.find('-');
    if (!which.empty() && which.back() == '+') {
      rule.last = -1;
    } else if (dash != std::string::npos) {
      rule.last = atol(which.c_str() + dash + 1);
    } else {
      rule.last = rule.first;
    }
    rules->push_back(rule);
  }
}

std::string FdName(int fd) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t n = readlink(link, target, sizeof target - 1);
  return n < 0 ? std::string() : std::string(target, static_cast<size_t>(n));
}

std::string AtName(int folder, const char* name) {
  if (name == nullptr) return std::string();
  if (name[0] == '/') return name;
  std::string base;
  if (folder == AT_FDCWD) {
    char cwd[4096];
    base = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "";
  } else {
    base = FdName(folder);
  }
  if (name[0] == '\0') return base;
  return base + "/" + name;
}

void Hold(size_t index) {
  const char* folder = getenv("FAULT_INJECTOR_HOLD");
  if (folder == nullptr) return;
  static auto real_openat = Next<int (*)(int, const char*, int, ...)>("openat");
  static auto real_write = Next<ssize_t (*)(int, const void*, size_t)>("write");
  static auto real_read = Next<ssize_t (*)(int, void*, size_t)>("read");
  static auto real_renameat = Next<int (*)(int, const char*, int, const char*)>("renameat");
  const std::string held = std::string(folder) + "/held";
  const std::string text = std::to_string(index) + "\n";
  const int saved = errno;
  const int out =
      real_openat(AT_FDCWD, (held + ".part").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (out >= 0) {
    real_write(out, text.data(), text.size());
    close(out);
    real_renameat(AT_FDCWD, (held + ".part").c_str(), AT_FDCWD, held.c_str());
  }
  const int release = real_openat(AT_FDCWD, (std::string(folder) + "/release").c_str(), O_RDONLY);
  if (release >= 0) {
    char byte;
    while (real_read(release, &byte, 1) < 0 && errno == EINTR) {
    }
    close(release);
  }
  errno = saved;
}

// The rule that picks this call, counted, or null. `names` gives the names
// the call touches, asked for only where a rule is about the call.
template <typename NamesOf>
Rule* Pick(const char* call, bool writes, NamesOf names) {
  Load();
  std::vector<std::string> touched;
  bool named = false;
  for (Rule& rule : *rules) {
    if (rule.call != call && !(writes && rule.call == std::string(call) + "-write")) continue;
    if (!named) {
      touched = names();
      named = true;
    }
    bool matches = false;
    for (const std::string& name : touched) {
      matches |= !name.empty() && fnmatch(rule.pattern.c_str(), name.c_str(), 0) == 0;
    }
    if (!matches) continue;
    if (rule.after >= 0 && (static_cast<size_t>(rule.after) >= rules->size() ||
                            !(*rules)[static_cast<size_t>(rule.after)].acted)) {
      continue;
    }
    ++rule.seen;
    if (rule.seen >= rule.first && (rule.last < 0 || rule.seen <= rule.last)) {
      rule.acted = true;
      return &rule;
    }
  }
  return nullptr;
}

using Names = std::vector<std::string>;

// Runs `real` for the call, as the rule that picks it says. `eof` is what a
// read that finds the end returns.
template <typename Result, typename Real>
Result Around(Rule* rule, Result eof, Real real) {
  if (rule == nullptr) return real();
  const size_t index = static_cast<size_t>(rule - rules->data());
  switch (rule->action) {
    case Action::kError:
      errno = rule->number;
      return static_cast<Result>(-1);
    case Action::kSignal:
      kill(getpid(), rule->number);
      break;
    case Action::kHold:
      Hold(index);
      break;
    case Action::kEof:
      return eof;
    case Action::kPass:
      break;
    case Action::kHoldAfter: {
      const Result result = real();
      Hold(index);
      return result;
    }
  }
  return real();
}

bool Writes(int flags) { return (flags & O_ACCMODE) != O_RDONLY; }

mode_t ModeOf(int flags, va_list arguments) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  static auto real = Next<int (*)(const char*, int, ...)>("open");
  return Around(Pick("open", Writes(flags), [&] { return Names{AtName(AT_FDCWD, path)}; }), 0,
                [&] { return real(path, flags, mode); });
}

int openat(int folder, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  static auto real = Next<int (*)(int, const char*, int, ...)>("openat");
  return Around(Pick("open", Writes(flags), [&] { return Names{AtName(folder, path)}; }), 0,
                [&] { return real(folder, path, flags, mode); });
}

ssize_t read(int fd, void* buffer, size_t count) {
  static auto real = Next<ssize_t (*)(int, void*, size_t)>("read");
  return Around(Pick("read", false, [&] { return Names{FdName(fd)}; }), ssize_t{0},
                [&] { return real(fd, buffer, count); });
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  static auto real = Next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  return Around(Pick("pread", false, [&] { return Names{FdName(fd)}; }), ssize_t{0},
                [&] { return real(fd, buffer, count, offset); });
}

ssize_t write(int fd, const void* data, size_t count) {
  static auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
  return Around(Pick("write", false, [&] { return Names{FdName(fd)}; }), ssize_t{0},
                [&] { return real(fd, data, count); });
}

ssize_t pwrite(int fd, const void* data, size_t count, off_t offset) {
  static auto real = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  return Around(Pick("pwrite", false, [&] { return Names{FdName(fd)}; }), ssize_t{0},
                [&] { return real(fd, data, count, offset); });
}

int fsync(int fd) {
  static auto real = Next<int (*)(int)>("fsync");
  return Around(Pick("fsync", false, [&] { return Names{FdName(fd)}; }), 0,
                [&] { return real(fd); });
}

int ftruncate(int fd, off_t length) {
  static auto real = Next<int (*)(int, off_t)>("ftruncate");
  return Around(Pick("ftruncate", false, [&] { return Names{FdName(fd)}; }), 0,
                [&] { return real(fd, length); });
}

int fallocate(int fd, int mode, off_t offset, off_t length) {
  static auto real = Next<int (*)(int, int, off_t, off_t)>("fallocate");
  return Around(Pick("fallocate", false, [&] { return Names{FdName(fd)}; }), 0,
                [&] { return real(fd, mode, offset, length); });
}

int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags) {
  static auto real = Next<int (*)(int, const char*, int, const char*, int)>("linkat");
  return Around(Pick("link", false,
                     [&] {
                       return Names{AtName(from_folder, from), AtName(to_folder, to)};
                     }),
                0, [&] { return real(from_folder, from, to_folder, to, flags); });
}

int unlinkat(int folder, const char* name, int flags) {
  static auto real = Next<int (*)(int, const char*, int)>("unlinkat");
  return Around(Pick("unlink", false, [&] { return Names{AtName(folder, name)}; }), 0,
                [&] { return real(folder, name, flags); });
}

int renameat(int from_folder, const char* from, int to_folder, const char* to) {
  static auto real = Next<int (*)(int, const char*, int, const char*)>("renameat");
  return Around(Pick("rename", false,
                     [&] {
                       return Names{AtName(from_folder, from), AtName(to_folder, to)};
                     }),
                0, [&] { return real(from_folder, from, to_folder, to); });
}

int renameat2(int from_folder, const char* from, int to_folder, const char* to,
              unsigned int flags) {
  static auto real = Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  return Around(Pick("rename", false,
                     [&] {
                       return Names{AtName(from_folder, from), AtName(to_folder, to)};
                     }),
                0, [&] { return real(from_folder, from, to_folder, to, flags); });
}

int fstat(int fd, struct stat* st) {
  static auto real = Next<int (*)(int, struct stat*)>("fstat");
  return Around(Pick("fstat", false, [&] { return Names{FdName(fd)}; }), 0,
                [&] { return real(fd, st); });
}

int fstatat(int folder, const char* name, struct stat* st, int flags) {
  static auto real = Next<int (*)(int, const char*, struct stat*, int)>("fstatat");
  return Around(Pick("stat", false, [&] { return Names{AtName(folder, name)}; }), 0,
                [&] { return real(folder, name, st, flags); });
}

int stat(const char* path, struct stat* st) {
  static auto real = Next<int (*)(const char*, struct stat*)>("stat");
  return Around(Pick("stat", false, [&] { return Names{AtName(AT_FDCWD, path)}; }), 0,
                [&] { return real(path, st); });
}

int lstat(const char* path, struct stat* st) {
  static auto real = Next<int (*)(const char*, struct stat*)>("lstat");
  return Around(Pick("stat", false, [&] { return Names{AtName(AT_FDCWD, path)}; }), 0,
                [&] { return real(path, st); });
}

// A C library older than 2.33 (Debian 11's, which the downloads are built
// with) has no stat calls of its own: the program calls these.
int __fxstat(int version, int fd, struct stat* st) {
  static auto real = Next<int (*)(int, int, struct stat*)>("__fxstat");
  return Around(Pick("fstat", false, [&] { return Names{FdName(fd)}; }), 0,
                [&] { return real(version, fd, st); });
}

int __fxstatat(int version, int folder, const char* name, struct stat* st, int flags) {
  static auto real = Next<int (*)(int, int, const char*, struct stat*, int)>("__fxstatat");
  return Around(Pick("stat", false, [&] { return Names{AtName(folder, name)}; }), 0,
                [&] { return real(version, folder, name, st, flags); });
}

int __xstat(int version, const char* path, struct stat* st) {
  static auto real = Next<int (*)(int, const char*, struct stat*)>("__xstat");
  return Around(Pick("stat", false, [&] { return Names{AtName(AT_FDCWD, path)}; }), 0,
                [&] { return real(version, path, st); });
}

int __lxstat(int version, const char* path, struct stat* st) {
  static auto real = Next<int (*)(int, const char*, struct stat*)>("__lxstat");
  return Around(Pick("stat", false, [&] { return Names{AtName(AT_FDCWD, path)}; }), 0,
                [&] { return real(version, path, st); });
}

int fchmod(int fd, mode_t mode) {
  static auto real = Next<int (*)(int, mode_t)>("fchmod");
  return Around(Pick("fchmod", false, [&] { return Names{FdName(fd)}; }), 0,
                [&] { return real(fd, mode); });
}

int fchown(int fd, uid_t owner, gid_t group) {
  static auto real = Next<int (*)(int, uid_t, gid_t)>("fchown");
  return Around(Pick("fchown", false, [&] { return Names{FdName(fd)}; }), 0,
                [&] { return real(fd, owner, group); });
}

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  static auto real = Next<int (*)(int, const char*, const void*, size_t, int)>("fsetxattr");
  return Around(Pick("fsetxattr", false, [&] { return Names{FdName(fd)}; }), 0,
                [&] { return real(fd, name, value, size, flags); });
}

}  // extern "C"
