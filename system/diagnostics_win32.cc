/*
 * Finds the module holding an address from the base of its memory region, and passes report bytes
 * to the standard-error handle in one write.
 */
#include <windows.h>

#include "system/diagnostics.h"

namespace linesubst::sys {

CodeLocation LocateCode(const void* address) {
  CodeLocation location;
  location.offset = reinterpret_cast<uintptr_t>(address);
  MEMORY_BASIC_INFORMATION info;
  if (VirtualQuery(address, &info, sizeof info) == 0 || info.State != MEM_COMMIT) {
    return location;
  }
  wchar_t path[261];
  // For a loaded module the region's allocation base is its load address, which doubles as its
  // HMODULE.
  const DWORD n = GetModuleFileNameW(static_cast<HMODULE>(info.AllocationBase), path, 261);
  if (n == 0) return location;
  std::u16string full(reinterpret_cast<const char16_t*>(path), n < 261 ? n : 261);
  location.module_file_name = full.substr(full.find_last_of(u'\\') + 1);
  // Replaced only once a name is found, so the early returns keep the raw address.
  location.offset =
      reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.AllocationBase);
  return location;
}

void WriteStandardError(std::string_view bytes) {
  const HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  DWORD written;
  WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace linesubst::sys
