// The system's text for a Windows error code. Part of the Windows side of
// the system's services; nothing outside it includes this header.
#ifndef LINESUBST_SYSTEM_ERROR_TEXT_WIN32_H_
#define LINESUBST_SYSTEM_ERROR_TEXT_WIN32_H_

#include <cstdint>

#include "system/system_error.h"

namespace linesubst::sys {

// The system's text for `code` (a DWORD), trimmed as TrimSystemText does.
SystemError ErrorFor(uint32_t code);

}  // namespace linesubst::sys

#endif  // LINESUBST_SYSTEM_ERROR_TEXT_WIN32_H_
