/*
 * Builds one bundle of kernel forms per level and hands out references to them. The first call of
 * KernelsFor makes all three bundles, whichever level it asks for; BestKernels then keeps a
 * reference to one of them.
 */
#include "driver/rewrite/kernels/kernels.h"

#include "driver/rewrite/kernels/dispatch.h"

namespace linesubst {
namespace {

// The vector levels each family has forms for, in increasing order: the
// one place that names them.
Kernels Bundle(VectorPath level) {
  using P = VectorPath;
  return {level,
          &KernelFormFor<ByteScan, P::kAvx2, P::kAvx512>(level),
          &KernelFormFor<DenseReplace, P::kAvx2, P::kAvx512>(level),
          &KernelFormFor<DoubleByteClassifier, P::kAvx2, P::kAvx512>(level),
          &KernelFormFor<Utf16Narrow, P::kAvx2, P::kAvx512>(level),
          &KernelFormFor<Utf8Kernels, P::kAvx2, P::kAvx512>(level)};
}

}  // namespace

const Kernels& KernelsFor(VectorPath level) {
  static const Kernels plain = Bundle(VectorPath::kPlain);
  static const Kernels avx2 = Bundle(VectorPath::kAvx2);
  static const Kernels avx512 = Bundle(VectorPath::kAvx512);
  switch (level) {
    case VectorPath::kAvx2:
      return avx2;
    case VectorPath::kAvx512:
      return avx512;
    case VectorPath::kPlain:
      break;
  }
  return plain;
}

const Kernels& BestKernels() {
  // Binds to the bundle inside KernelsFor without a copy, so both functions give the same address
  // for the best level.
  static const Kernels& best = KernelsFor(BestVectorPath());
  return best;
}

}  // namespace linesubst
