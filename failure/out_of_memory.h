// Running out of memory: the one failure it raises, and the memory kept back
// so that the run still ends with that failure's report.
//
// Two kinds of memory are kept. A reserve, taken from the system before the
// run and given back just before the failure is thrown, leaves room for the
// object of the throw, which the language's runtime takes from the system
// and not through new. An arena of the program's own meets the requests the
// system cannot meet while a failure is on its way (while the clean-ups run
// as it passes, and while it is being reported), and in the work that
// running out of memory must not cut short (UsingKeptMemory).
#ifndef LINESUBST_FAILURE_OUT_OF_MEMORY_H_
#define LINESUBST_FAILURE_OUT_OF_MEMORY_H_

#include <cstddef>

namespace linesubst {

// Takes the reserve, once. Raises the out-of-memory failure when not even
// that can be had.
void KeepMemoryForFailures();

// Throws the out-of-memory failure (failure.h) with `raise_address` as its
// raise point, having given back the reserve and recorded where it was
// raised (OutOfMemoryRaised).
[[noreturn]] void RaiseOutOfMemory(const void* raise_address);

// Whether the out-of-memory failure has been raised in this process; if so,
// *raise_address is where it was raised last.
bool OutOfMemoryRaised(const void** raise_address);

// From now on a failure is being reported: the report may draw on the arena.
void BeginFailureReport();

// While one exists, the requests the system cannot meet draw on the arena:
// for work whose own failures tell where content was left, which a failure
// of memory would cut short and leave untold (putting the new content in
// place).
class UsingKeptMemory {
 public:
  UsingKeptMemory();
  ~UsingKeptMemory();
  UsingKeptMemory(const UsingKeptMemory&) = delete;
  UsingKeptMemory& operator=(const UsingKeptMemory&) = delete;
};

// `size` bytes of the arena, aligned for any type, while a failure is on its
// way (thrown and not yet caught, or being reported) or a UsingKeptMemory
// exists. Null at any other time, and once the arena is used up. Such
// memory is never given back.
void* MemoryForFailure(size_t size);

// Whether `p` lies in the arena.
bool IsMemoryForFailure(const void* p);

}  // namespace linesubst

#endif  // LINESUBST_FAILURE_OUT_OF_MEMORY_H_
