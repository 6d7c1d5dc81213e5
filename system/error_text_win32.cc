/*
 * Has the system allocate the message for an error code, copies it and trims it; without a message
 * the text stays empty.
 */
#include "system/error_text_win32.h"

#include <windows.h>

#include "system/handles_win32.h"

namespace linesubst::sys {

SystemError ErrorFor(uint32_t code) {
  SystemError error;
  LocalMemory<wchar_t*> buffer;
  // No arguments are passed, so inserts such as %1 must be left unexpanded.
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                         FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(buffer.Receive()), 0, nullptr);
  if (n != 0 && buffer.valid()) {
    error.text.assign(reinterpret_cast<const char16_t*>(buffer.get()), n);
  }
  TrimSystemText(&error.text);
  return error;
}

}  // namespace linesubst::sys
