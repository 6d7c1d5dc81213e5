// What the failure report needs from the system: where a code address lies,
// and the standard-error stream.
#ifndef LINESUBST_SYSTEM_DIAGNOSTICS_H_
#define LINESUBST_SYSTEM_DIAGNOSTICS_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace linesubst::sys {

struct CodeLocation {
  std::u16string module_file_name;  // without its directory; empty if unknown
  uint64_t offset = 0;              // from the module's load address
};

// The module (executable or library) that holds `address`, and the address's
// offset within it. Windows: VirtualQuery and GetModuleFileNameW; POSIX:
// dladdr. An address in no module gives an empty name and the address itself.
CodeLocation LocateCode(const void* address);

// Writes `bytes` to standard error in one request and ignores the outcome: a
// closed or invalid stream loses them. Never raises.
void WriteStandardError(std::string_view bytes);

}  // namespace linesubst::sys

#endif  // LINESUBST_SYSTEM_DIAGNOSTICS_H_
