#include "failure/failure.h"

namespace linesubst {

void RaiseOutOfMemory(const void* raise_address) {
  // The prototype is made while the process starts, so raising needs no
  // memory: the copy that the throw makes holds no heap data.
  static EOutOfMemory prototype;
  EOutOfMemory failure = prototype;
  failure.SetRaiseAddress(raise_address);
  throw failure;
}

}  // namespace linesubst
