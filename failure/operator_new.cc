// The program's replacement of the global operator new and delete.
//
// Every allocation of the program goes through here, so that a request that
// cannot be met raises the one out-of-memory failure (out_of_memory.h), with
// the caller's address as its raise point, unless a failure is already on
// its way: the clean-ups it passes and its report then draw on the memory
// kept for them.
#include <cstdlib>
#include <new>

#include "failure/out_of_memory.h"

namespace {

void* Allocate(std::size_t size) {
  if (size == 0) size = 1;
  if (void* p = std::malloc(size)) return p;
  return linesubst::MemoryForFailure(size);
}

void Release(void* p) {
  if (!linesubst::IsMemoryForFailure(p)) std::free(p);
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  linesubst::RaiseOutOfMemory(__builtin_return_address(0));
}

void* operator new[](std::size_t size) {
  if (void* p = Allocate(size)) return p;
  linesubst::RaiseOutOfMemory(__builtin_return_address(0));
}

// The forms that may fail quietly, so that every form of new and delete
// meets the same allocator.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
