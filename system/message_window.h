// A modal message window.
#ifndef LINESUBST_SYSTEM_MESSAGE_WINDOW_H_
#define LINESUBST_SYSTEM_MESSAGE_WINDOW_H_

#include <string_view>

namespace linesubst::sys {

// Shows `text` (each "\r\n" starts a line) under `caption` with one OK button,
// the default, and no icon, centred, and returns once the user has closed it
// (OK, Enter, Esc or the close box). Windows: MessageBoxW with no owner.
// POSIX: a GTK 3 dialog on a desktop (GTK loaded at run time); without one,
// the controlling terminal shows the text and Enter answers OK. Where nobody
// can close the window (no desktop, no terminal) it returns at once; it
// never fails.
void ShowMessage(std::u16string_view caption, std::u16string_view text);

}  // namespace linesubst::sys

#endif  // LINESUBST_SYSTEM_MESSAGE_WINDOW_H_
