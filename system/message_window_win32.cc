/*
 * Shows the message through MessageBoxW, which needs null-terminated text, so both views are
 * copied into strings first; wchar_t has 16 bits here.
 */
#include <windows.h>

#include <string>

#include "system/message_window.h"

namespace linesubst::sys {

void ShowMessage(std::u16string_view caption, std::u16string_view text) {
  const std::wstring c(reinterpret_cast<const wchar_t*>(caption.data()), caption.size());
  const std::wstring t(reinterpret_cast<const wchar_t*>(text.data()), text.size());
  MessageBoxW(nullptr, t.c_str(), c.c_str(), MB_OK);
}

}  // namespace linesubst::sys
