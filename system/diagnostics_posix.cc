#include <dlfcn.h>
#include <errno.h>
#include <unistd.h>

#include "system/descriptor_posix.h"
#include "system/diagnostics.h"
#include "system/portable/utf.h"
#include "system/process.h"

namespace linesubst::sys {

CodeLocation LocateCode(const void* address) {
  CodeLocation location;
  location.offset = reinterpret_cast<uintptr_t>(address);
  Dl_info info;
  if (dladdr(address, &info) == 0 || info.dli_fbase == nullptr) return location;
  location.offset =
      reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.dli_fbase);
  // The main program's entry may carry the name it was started by; the
  // executable's own file name is what users find on disk.
  Dl_info main_info;
  if (dladdr(reinterpret_cast<const void*>(&LocateCode), &main_info) != 0 &&
      main_info.dli_fbase == info.dli_fbase) {
    location.module_file_name = ExecutableFileName();
  } else if (info.dli_fname != nullptr) {
    const std::u16string path = DecodeUtf8Escaped(info.dli_fname);
    location.module_file_name = path.substr(path.find_last_of(u'/') + 1);
  }
  return location;
}

void WriteStandardError(std::string_view bytes) {
  // One request, as the report is written: what it leaves is lost.
  RetryingOnSignal([&] { return write(STDERR_FILENO, bytes.data(), bytes.size()); });
}

}  // namespace linesubst::sys
