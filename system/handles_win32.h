// Windows objects that release themselves: file handles, search handles and
// memory the system allocated for the caller. Part of the Windows side of
// the system's services; nothing outside it includes this header.
#ifndef LINESUBST_SYSTEM_HANDLES_WIN32_H_
#define LINESUBST_SYSTEM_HANDLES_WIN32_H_

#include <windows.h>

namespace linesubst::sys {

// Owns one object of the kind `Traits` names (its type, its invalid value,
// how it is released) and releases it when it goes.
template <typename Traits>
class UniqueObject {
 public:
  using Handle = typename Traits::Handle;

  UniqueObject() = default;
  explicit UniqueObject(Handle handle) : handle_(handle) {}
  ~UniqueObject() { Reset(); }
  UniqueObject(const UniqueObject&) = delete;
  UniqueObject& operator=(const UniqueObject&) = delete;
  UniqueObject(UniqueObject&& other) noexcept : handle_(other.Release()) {}
  UniqueObject& operator=(UniqueObject&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }

  Handle get() const { return handle_; }
  bool valid() const { return handle_ != Traits::Invalid(); }

  // Releases the object held, if any, and holds `handle` instead.
  void Reset(Handle handle = Traits::Invalid()) {
    if (valid()) Traits::Release(handle_);
    handle_ = handle;
  }

  // Gives the object up without releasing it.
  Handle Release() {
    const Handle handle = handle_;
    handle_ = Traits::Invalid();
    return handle;
  }

  // Where a service that makes the object puts it; what was held goes first.
  Handle* Receive() {
    Reset();
    return &handle_;
  }

 private:
  Handle handle_ = Traits::Invalid();
};

struct FileHandleTraits {
  using Handle = HANDLE;
  static Handle Invalid() { return INVALID_HANDLE_VALUE; }
  static void Release(Handle handle) { CloseHandle(handle); }
};

struct FindHandleTraits {
  using Handle = HANDLE;
  static Handle Invalid() { return INVALID_HANDLE_VALUE; }
  static void Release(Handle handle) { FindClose(handle); }
};

template <typename T>
struct LocalMemoryTraits {
  using Handle = T;
  static Handle Invalid() { return nullptr; }
  static void Release(Handle memory) { LocalFree(memory); }
};

// A file handle (CreateFileW), closed with CloseHandle.
using UniqueHandle = UniqueObject<FileHandleTraits>;
// A search handle (FindFirstFileW, FindFirstStreamW), closed with FindClose.
using UniqueFindHandle = UniqueObject<FindHandleTraits>;
// Memory the system allocated for the caller (FormatMessageW,
// GetSecurityInfo), freed with LocalFree; `T` is the pointer's type.
template <typename T>
using LocalMemory = UniqueObject<LocalMemoryTraits<T>>;

}  // namespace linesubst::sys

#endif  // LINESUBST_SYSTEM_HANDLES_WIN32_H_
