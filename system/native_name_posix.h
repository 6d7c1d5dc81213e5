// The bytes a name given to the program stands for on Linux. Part of the
// POSIX side of the system's services; nothing outside it includes this
// header.
#ifndef LINESUBST_SYSTEM_NATIVE_NAME_POSIX_H_
#define LINESUBST_SYSTEM_NATIVE_NAME_POSIX_H_

#include <string>
#include <string_view>

#include "system/portable/utf.h"

namespace linesubst::sys {

// Names travel as UTF-16 with undecodable bytes escaped (see utf.h), so the
// bytes that reach the system are exactly the ones the user gave.
inline std::string NativeName(std::u16string_view name) { return EncodeUtf8Escaped(name); }

}  // namespace linesubst::sys

#endif  // LINESUBST_SYSTEM_NATIVE_NAME_POSIX_H_
