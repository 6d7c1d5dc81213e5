#include "driver/rewrite/kernels.h"

#include "driver/rewrite/kernels/dispatch.h"

namespace linesubst {
namespace {

// The bundle of `level`. Each line names a family and the vector levels it
// has forms for, in increasing order: a family gains a level here and in
// the file of that form.
Kernels Bundle(Level level) {
  using L = Level;
  return {&KernelFormFor<ByteScan, L::kAvx2, L::kAvx512>(level),
          &KernelFormFor<DenseReplace, L::kAvx2, L::kAvx512>(level),
          &KernelFormFor<DoubleByteClassifier, L::kAvx2, L::kAvx512>(level),
          &KernelFormFor<Utf16Narrow, L::kAvx2, L::kAvx512>(level),
          &KernelFormFor<Utf8Kernels, L::kAvx2, L::kAvx512>(level),
          &KernelFormFor<BytePass, L::kAvx2, L::kAvx512>(level)};
}

}  // namespace

const Kernels& KernelsFor(Level level) {
  static const Kernels plain = Bundle(Level::kPlain);
  static const Kernels avx2 = Bundle(Level::kAvx2);
  static const Kernels avx512 = Bundle(Level::kAvx512);
  switch (level) {
    case Level::kAvx2:
      return avx2;
    case Level::kAvx512:
      return avx512;
    case Level::kPlain:
      break;
  }
  return plain;
}

const Kernels& BestKernels() {
  static const Kernels& best = KernelsFor(BestLevel());
  return best;
}

}  // namespace linesubst
