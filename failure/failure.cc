#include "failure/failure.h"

namespace linesubst {

void RaiseOutOfMemory(const void* raise_address) {
  // Made on the first call, when memory may already be exhausted: its
  // message is a constant, so neither making it nor the copy that the
  // throw makes needs heap memory.
  static EOutOfMemory prototype;
  EOutOfMemory failure = prototype;
  failure.SetRaiseAddress(raise_address);
  throw failure;
}

}  // namespace linesubst
