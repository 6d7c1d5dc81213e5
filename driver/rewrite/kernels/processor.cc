#include "driver/rewrite/kernels/processor.h"

namespace linesubst::sys {

// The compiler's own check reads CPUID, and the operating system's support
// for the wider registers, in the same way on every platform the program is
// built for.
VectorPath BestVectorPath() {
#if defined(__x86_64__) && defined(__GNUC__)
  static const VectorPath path = [] {
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("popcnt") ||
        !__builtin_cpu_supports("bmi")) {
      return VectorPath::kPlain;
    }
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
        __builtin_cpu_supports("bmi2")) {
      return VectorPath::kAvx512;
    }
    return VectorPath::kAvx2;
  }();
  return path;
#else
  return VectorPath::kPlain;
#endif
}

}  // namespace linesubst::sys
