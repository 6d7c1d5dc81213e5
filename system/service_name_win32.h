// Names as the Windows services take them. Part of the Windows side of the
// system's services; nothing outside it includes this header.
#ifndef LINESUBST_SYSTEM_SERVICE_NAME_WIN32_H_
#define LINESUBST_SYSTEM_SERVICE_NAME_WIN32_H_

#include <string>
#include <string_view>

namespace linesubst::sys {

// The services want a terminated wide string.
std::wstring Terminated(std::u16string_view s);

// Names the services take whatever their length: a full path of MAX_PATH
// units or more goes with the \\?\ prefix, which lifts the limit.
std::wstring LongPath(const std::u16string& full);

// `name` as the services take it whatever its length: as it is, or, when
// its full path is long, that path with the \\?\ prefix, so that a long
// name is never taken for a missing one.
std::wstring ServiceName(std::u16string_view name);

}  // namespace linesubst::sys

#endif  // LINESUBST_SYSTEM_SERVICE_NAME_WIN32_H_
