#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "system/message_window.h"
#include "system/utf.h"

namespace linesubst::sys {
namespace {

void WriteAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

void ShowMessage(std::u16string_view caption, std::u16string_view text) {
  // Only the controlling terminal can answer: standard input may be a file
  // or a pipe that nobody watches, and then the run must not wait.
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return;
  std::string body = EncodeUtf8(text);
  for (size_t at = 0; (at = body.find("\r\n", at)) != std::string::npos;) {
    body.erase(at, 1);
  }
  WriteAll(tty, "\n[ " + EncodeUtf8(caption) + " ]\n" + body + "\n\n[ OK ] (Enter) ");
  char c;
  for (;;) {
    const ssize_t n = read(tty, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n' || c == '\r') break;
  }
  WriteAll(tty, "\n");
  close(tty);
}

}  // namespace linesubst::sys
