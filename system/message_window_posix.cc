// Message windows on Linux. On a desktop (X11 or Wayland) a GTK 3 message
// dialog, loaded at run time so that the program needs no GUI library to
// start; otherwise the controlling terminal; otherwise nothing, because no
// one could close the window and the run must not wait for ever.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "system/descriptor_posix.h"
#include "system/message_window.h"
#include "system/portable/utf.h"

namespace linesubst::sys {
namespace {

// The few GTK 3 entry points used, with their documented C signatures and
// constants.
struct Gtk {
  void (*disable_setlocale)();
  int (*init_check)(int*, char***);
  void* (*message_dialog_new)(void*, int, int, int, const char*, ...);
  void (*window_set_title)(void*, const char*);
  void (*window_set_position)(void*, int);
  void (*dialog_set_default_response)(void*, int);
  int (*dialog_run)(void*);
  void (*widget_destroy)(void*);
  int (*events_pending)();
  int (*main_iteration)();
};

constexpr int kDialogModal = 1;      // GTK_DIALOG_MODAL
constexpr int kMessageOther = 4;     // GTK_MESSAGE_OTHER: no icon
constexpr int kButtonsOk = 1;        // GTK_BUTTONS_OK
constexpr int kResponseOk = -5;      // GTK_RESPONSE_OK
constexpr int kWindowPosCenter = 1;  // GTK_WIN_POS_CENTER

bool HasDesktop() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

template <typename F>
bool Bind(void* library, const char* name, F* function) {
  *function = reinterpret_cast<F>(dlsym(library, name));
  return *function != nullptr;
}

// Loads and initialises GTK once; null when there is no desktop or no GTK.
const Gtk* LoadGtk() {
  static const Gtk* loaded = []() -> const Gtk* {
    if (!HasDesktop()) return nullptr;
    void* library = dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    static Gtk gtk;
    const bool bound =
        Bind(library, "gtk_disable_setlocale", &gtk.disable_setlocale) &&
        Bind(library, "gtk_init_check", &gtk.init_check) &&
        Bind(library, "gtk_message_dialog_new", &gtk.message_dialog_new) &&
        Bind(library, "gtk_window_set_title", &gtk.window_set_title) &&
        Bind(library, "gtk_window_set_position", &gtk.window_set_position) &&
        Bind(library, "gtk_dialog_set_default_response", &gtk.dialog_set_default_response) &&
        Bind(library, "gtk_dialog_run", &gtk.dialog_run) &&
        Bind(library, "gtk_widget_destroy", &gtk.widget_destroy) &&
        Bind(library, "gtk_events_pending", &gtk.events_pending) &&
        Bind(library, "gtk_main_iteration", &gtk.main_iteration);
    // Without an accessibility bus GTK would complain on standard error,
    // which belongs to the failure report.
    setenv("NO_AT_BRIDGE", "1", 0);
    if (!bound) return nullptr;
    // The program's own locale stays as it is (system texts in English, the
    // code pages from the environment); GTK works in UTF-8 regardless.
    gtk.disable_setlocale();
    if (!gtk.init_check(nullptr, nullptr)) return nullptr;
    return &gtk;
  }();
  return loaded;
}

std::string WithNewlines(std::u16string_view text) {
  std::string out = EncodeUtf8(text);
  for (size_t at = 0; (at = out.find("\r\n", at)) != std::string::npos;) out.erase(at, 1);
  return out;
}

void ShowDialog(const Gtk& gtk, std::u16string_view caption, std::u16string_view text) {
  void* dialog = gtk.message_dialog_new(nullptr, kDialogModal, kMessageOther, kButtonsOk, "%s",
                                        WithNewlines(text).c_str());
  gtk.window_set_title(dialog, EncodeUtf8(caption).c_str());
  gtk.window_set_position(dialog, kWindowPosCenter);
  gtk.dialog_set_default_response(dialog, kResponseOk);
  gtk.dialog_run(dialog);  // Enter, Esc, OK and the close box all end it
  gtk.widget_destroy(dialog);
  while (gtk.events_pending()) gtk.main_iteration();
}

// Only the controlling terminal can answer: standard input may be a file or
// a pipe that nobody watches.
void ShowOnTerminal(std::u16string_view caption, std::u16string_view text) {
  const UniqueFd terminal(RetryingOpen("/dev/tty", O_RDWR | O_NOCTTY, 0));
  if (!terminal.valid()) return;
  const int tty = terminal.get();
  const std::string shown =
      "\n[ " + EncodeUtf8(caption) + " ]\n" + WithNewlines(text) + "\n\n[ OK ] (Enter) ";
  // What a terminal will not take is not shown; Enter is waited for all the
  // same.
  WriteAllAt(tty, shown.data(), shown.size(), -1);
  char c;
  while (RetryingOnSignal([&] { return read(tty, &c, 1); }) > 0 && c != '\n' && c != '\r') {
  }
  WriteAllAt(tty, "\n", 1, -1);
}

}  // namespace

void ShowMessage(std::u16string_view caption, std::u16string_view text) {
  if (const Gtk* gtk = LoadGtk()) {
    ShowDialog(*gtk, caption, text);
  } else {
    ShowOnTerminal(caption, text);
  }
}

}  // namespace linesubst::sys
