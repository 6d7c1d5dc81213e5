// Waiting for a file another program holds for a moment. Part of the Windows
// side of the system's services; nothing outside it includes this header.
//
// On Windows, virus scanners, indexers, backup and sync clients open files
// for a moment, often without sharing; a file they hold refuses what the
// program asks of it. Such a refusal is asked again for a few seconds.
#ifndef LINESUBST_SYSTEM_WAIT_WHILE_HELD_WIN32_H_
#define LINESUBST_SYSTEM_WAIT_WHILE_HELD_WIN32_H_

#include <windows.h>

#include <functional>
#include <string>

namespace linesubst::sys {

// Which refusals say that another program holds the file.
enum class Held {
  // A sharing or lock refusal (ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION).
  kSharingRefused,
  // Those, and ERROR_ACCESS_DENIED: for putting a file in the place of one
  // the program was already let open, which Windows refuses so while
  // another program holds it open, or while it waits to be deleted.
  kSharingOrAccessRefused,
};

// Runs `attempt`, which returns ERROR_SUCCESS or the system's error code, and
// runs it again while its refusal is one of `held`, waiting between the
// attempts in growing steps, from 16 ms to 1 s and about five seconds in
// all. Returns the last attempt's result.
DWORD WaitWhileHeld(const std::function<DWORD()>& attempt, Held held = Held::kSharingRefused);

// CreateFileW of `name` with these arguments, no security attributes and no
// template, asked again while another program holds the file. Returns the
// handle, or INVALID_HANDLE_VALUE with the last error set.
HANDLE CreateFileWhileHeld(const std::wstring& name, DWORD access, DWORD share, DWORD disposition,
                           DWORD flags);

}  // namespace linesubst::sys

#endif  // LINESUBST_SYSTEM_WAIT_WHILE_HELD_WIN32_H_
