// Names that stand for one of the program's own open descriptors on Linux:
// /dev/stdout, /dev/stderr, /dev/stdin, /dev/fd/N, /proc/self/fd/N and the
// links that lead to them. Part of the POSIX side of the file services;
// nothing outside it includes this header.
#ifndef LINESUBST_SYSTEM_FILE_REPLACEMENT_POSIX_OWN_DESCRIPTOR_H_
#define LINESUBST_SYSTEM_FILE_REPLACEMENT_POSIX_OWN_DESCRIPTOR_H_

#include <string>

namespace linesubst::sys {

// The descriptor that `path` names, or -1 when it names none. Opening such a
// name would open the file behind the descriptor anew, at its start and
// without its append mode; the program writes through the descriptor
// instead, as the shell that gave it meant. The descriptor need not be open:
// the caller finds that out when it uses it. Links on the way are followed
// one at a time, and /dev/fd, /proc/self/fd and /proc/PID/fd are known by
// their names too, so that a system without /proc is served as well.
int OwnDescriptorNamed(const std::string& path);

}  // namespace linesubst::sys

#endif  // LINESUBST_SYSTEM_FILE_REPLACEMENT_POSIX_OWN_DESCRIPTOR_H_
