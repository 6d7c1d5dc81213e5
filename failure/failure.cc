#include "failure/failure.h"

#include <cstdlib>
#include <new>

namespace linesubst {

void RaiseOutOfMemory(const void* raise_address) {
  // The prototype is made while the process starts, so raising needs no
  // memory: the copy that the throw makes holds no heap data.
  static EOutOfMemory prototype;
  EOutOfMemory failure = prototype;
  failure.SetRaiseAddress(raise_address);
  throw failure;
}

std::u16string FormatText(std::u16string_view format,
                          std::initializer_list<std::u16string_view> args) {
  std::u16string out;
  auto next = args.begin();
  size_t at = 0;
  for (;;) {
    const size_t hole = format.find(u"%s", at);
    if (hole == std::u16string_view::npos || next == args.end()) break;
    out.append(format, at, hole - at);
    out.append(*next++);
    at = hole + 2;
  }
  out.append(format.substr(at));
  return out;
}

std::u16string DecimalText(uint64_t value) {
  std::u16string digits;
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value != 0);
  return digits;
}

}  // namespace linesubst

// Every allocation of the program goes through here, so that a request that
// cannot be met raises the one out-of-memory failure, with the caller's
// address as its raise point.
void* operator new(std::size_t size) {
  if (void* p = std::malloc(size ? size : 1)) return p;
  linesubst::RaiseOutOfMemory(__builtin_return_address(0));
}

void* operator new[](std::size_t size) {
  if (void* p = std::malloc(size ? size : 1)) return p;
  linesubst::RaiseOutOfMemory(__builtin_return_address(0));
}

// The forms that may fail quietly, so that every form of new and delete
// meets the same allocator.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size ? size : 1);
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
