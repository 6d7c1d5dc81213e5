#include "system/processor.h"

namespace linesubst::sys {

// The compiler's own check reads CPUID, and the operating system's support
// for the wider registers, in the same way on every platform the program is
// built for.
VectorPath BestVectorPath() {
#if defined(__x86_64__) && defined(__GNUC__)
  static const VectorPath path = __builtin_cpu_supports("avx2") &&
                                         __builtin_cpu_supports("popcnt") &&
                                         __builtin_cpu_supports("bmi")
                                     ? VectorPath::kAvx2
                                     : VectorPath::kPlain;
  return path;
#else
  return VectorPath::kPlain;
#endif
}

}  // namespace linesubst::sys
