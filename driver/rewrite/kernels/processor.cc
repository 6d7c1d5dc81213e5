#include "driver/rewrite/kernels/processor.h"

namespace linesubst {

// The compiler's own check reads CPUID, and the operating system's support
// for the wider registers, in the same way on every platform the program is
// built for.
Level BestLevel() {
#if LINESUBST_VECTOR_KERNELS
#define LINESUBST_SUPPORTS(feature) &&__builtin_cpu_supports(feature)
  static const Level best = [] {
    if (!(true LINESUBST_AVX2_FEATURES(LINESUBST_SUPPORTS, LINESUBST_SUPPORTS))) {
      return Level::kPlain;
    }
    if (true LINESUBST_AVX512_FEATURES(LINESUBST_SUPPORTS, LINESUBST_SUPPORTS)) {
      return Level::kAvx512;
    }
    return Level::kAvx2;
  }();
#undef LINESUBST_SUPPORTS
  return best;
#else
  return Level::kPlain;
#endif
}

}  // namespace linesubst
