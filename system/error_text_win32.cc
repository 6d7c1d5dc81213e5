#include "system/error_text_win32.h"

#include <windows.h>

namespace linesubst::sys {

SystemError ErrorFor(uint32_t code) {
  SystemError error;
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                                     FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (n != 0 && buffer != nullptr) {
    error.text.assign(reinterpret_cast<const char16_t*>(buffer), n);
  }
  if (buffer != nullptr) LocalFree(buffer);
  TrimSystemText(&error.text);
  return error;
}

}  // namespace linesubst::sys
