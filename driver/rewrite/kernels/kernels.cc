#include "driver/rewrite/kernels/kernels.h"

#include "driver/rewrite/kernels/dispatch.h"

namespace linesubst {
namespace {

// The vector levels each family has forms for, in increasing order: the
// one place that names them.
Kernels Bundle(Level level) {
  using P = Level;
  return {level,
          &KernelFormFor<ByteScan, P::kAvx2, P::kAvx512>(level),
          &KernelFormFor<DenseReplace, P::kAvx512>(level),
          &KernelFormFor<DoubleByteClassifier, P::kAvx2, P::kAvx512>(level),
          &KernelFormFor<Utf16Narrow, P::kAvx2, P::kAvx512>(level),
          &KernelFormFor<Utf8Kernels, P::kAvx512>(level)};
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
