#include "driver/rewrite/kernels/processor.h"

namespace linesubst {

// The compiler's own check reads CPUID, and the operating system's support
// for the wider registers, in the same way on every platform the program is
// built for.
VectorPath BestVectorPath() {
#if LINESUBST_VECTOR_KERNELS
#define LINESUBST_SUPPORTS(feature) &&__builtin_cpu_supports(feature)
  static const VectorPath path = [] {
    if (!(true LINESUBST_AVX2_FEATURES(LINESUBST_SUPPORTS, LINESUBST_SUPPORTS))) {
      return VectorPath::kPlain;
    }
    if (true LINESUBST_AVX512_FEATURES(LINESUBST_SUPPORTS, LINESUBST_SUPPORTS)) {
      return VectorPath::kAvx512;
    }
    return VectorPath::kAvx2;
  }();
#undef LINESUBST_SUPPORTS
  return path;
#else
  return VectorPath::kPlain;
#endif
}

}  // namespace linesubst
