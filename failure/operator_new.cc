// The program's replacement of the global operator new and delete.
//
// Every allocation of the program goes through here, so that a request that
// cannot be met raises the one out-of-memory failure (failure.h), with the
// caller's address as its raise point.
#include <cstdlib>
#include <new>

#include "failure/failure.h"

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
