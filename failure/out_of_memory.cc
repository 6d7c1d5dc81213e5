#include "failure/out_of_memory.h"

#include <cstdint>
#include <cstdlib>
#include <exception>

#include "failure/failure.h"

namespace linesubst {
namespace {

// Room for a few throws' objects, each the failure and the runtime's header
// for it: the system's allocator meets them from this block once it is
// given back, where it has nothing else.
constexpr size_t kReserveSize = 4 << 10;
void* reserve = nullptr;

// Room for putting the new content in place, for the clean-ups on a
// failure's way and for its report, with a wide margin: names, the
// report's texts and the OEM code page's tables.
constexpr size_t kArenaSize = 64 << 10;
alignas(std::max_align_t) unsigned char arena[kArenaSize];
size_t arena_used = 0;

bool reporting = false;
int users = 0;  // UsingKeptMemory objects
bool raised = false;
const void* raised_at = nullptr;

}  // namespace

void KeepMemoryForFailures() {
  if (reserve == nullptr) reserve = std::malloc(kReserveSize);
  if (reserve == nullptr) RaiseOutOfMemory(__builtin_return_address(0));
}

void RaiseOutOfMemory(const void* raise_address) {
  raised = true;
  raised_at = raise_address;
  std::free(reserve);
  reserve = nullptr;
  // Made on the first call, when memory may already be exhausted: its
  // message is a constant, so neither making it nor the copy that the
  // throw makes needs heap memory.
  static EOutOfMemory prototype;
  EOutOfMemory failure = prototype;
  failure.SetRaiseAddress(raise_address);
  throw failure;
}

bool OutOfMemoryRaised(const void** raise_address) {
  *raise_address = raised_at;
  return raised;
}

void BeginFailureReport() { reporting = true; }

UsingKeptMemory::UsingKeptMemory() { ++users; }

UsingKeptMemory::~UsingKeptMemory() { --users; }

void* MemoryForFailure(size_t size) {
  if (!reporting && users == 0 && std::uncaught_exceptions() == 0) return nullptr;
  constexpr size_t kAlign = alignof(std::max_align_t);
  const size_t rounded = (size + kAlign - 1) / kAlign * kAlign;
  if (rounded < size || rounded > kArenaSize - arena_used) return nullptr;
  void* p = arena + arena_used;
  arena_used += rounded;
  return p;
}

bool IsMemoryForFailure(const void* p) {
  const auto at = reinterpret_cast<uintptr_t>(p);
  const auto start = reinterpret_cast<uintptr_t>(arena);
  return at >= start && at - start < kArenaSize;
}

}  // namespace linesubst
