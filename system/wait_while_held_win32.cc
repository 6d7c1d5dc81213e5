/*
 * Retries a file call in a loop that looks only at the returned error code, and opens files
 * through that loop, the handle leaving by a captured variable.
 */
#include "system/wait_while_held_win32.h"

namespace linesubst::sys {
namespace {

constexpr DWORD kFirstWaitMs = 16;
constexpr DWORD kLongestWaitMs = 1000;
constexpr DWORD kAllWaitsMs = 5000;

bool IsHeld(DWORD code, Held held) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ||
         (held == Held::kSharingOrAccessRefused && code == ERROR_ACCESS_DENIED);
}

}  // namespace

DWORD WaitWhileHeld(const std::function<DWORD()>& attempt, Held held) {
  DWORD code = attempt();
  DWORD next = kFirstWaitMs;
  for (DWORD waited = 0; IsHeld(code, held) && waited < kAllWaitsMs;) {
    // Cut to what is left of the total: after 16 to 512 and three waits of 1000, 4008 ms are
    // spent, so the last is 992.
    const DWORD wait = next < kAllWaitsMs - waited ? next : kAllWaitsMs - waited;
    Sleep(wait);
    waited += wait;
    next = next * 2 < kLongestWaitMs ? next * 2 : kLongestWaitMs;
    code = attempt();
  }
  return code;
}

HANDLE CreateFileWhileHeld(const std::wstring& name, DWORD access, DWORD share, DWORD disposition,
                           DWORD flags) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  const DWORD code = WaitWhileHeld([&] {
    handle = CreateFileW(name.c_str(), access, share, nullptr, disposition, flags, nullptr);
    return handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  });
  // Success sets zero here, so a caller can't see CreateFileW's ERROR_ALREADY_EXISTS.
  SetLastError(code);
  return handle;
}

}  // namespace linesubst::sys
