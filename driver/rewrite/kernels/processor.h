// The processor's vector instructions, checked once for the whole process.
//
// Every kernel family has a plain form that runs everywhere and vector forms
// for the processor levels above it (dispatch.h); which one runs is chosen
// from BestLevel() once, and a test can ask for any level the processor has
// and compare the forms on the same data.
#ifndef LINESUBST_DRIVER_REWRITE_KERNELS_PROCESSOR_H_
#define LINESUBST_DRIVER_REWRITE_KERNELS_PROCESSOR_H_

// Whether the build compiles the vector forms (CMakeLists.txt): 1 where it
// targets x86-64, else 0.
#ifndef LINESUBST_VECTOR_KERNELS
#error "LINESUBST_VECTOR_KERNELS is not defined"
#endif

namespace linesubst {

// The processor levels: the instruction sets the program has forms for,
// weakest first, the plain level (no vector instructions) before them; each
// takes in the ones before it.
enum class Level { kPlain, kAvx2, kAvx512 };

// The features of each level, listed once: the vector forms are compiled for
// them (LINESUBST_TARGET_AVX2 and LINESUBST_TARGET_AVX512, dispatch.h), and
// BestLevel() asks the processor for them, so the two cannot differ.
// Each feature, as the compiler names it, goes to FIRST or REST in turn.
//
// AVX2, with the bit counts the kernels use.
#define LINESUBST_AVX2_FEATURES(FIRST, REST) FIRST("avx2") REST("popcnt") REST("bmi")
// AVX-512 with the byte and word instructions, byte permutes and byte
// compress (BW, VL, VBMI, VBMI2), and BMI2.
#define LINESUBST_AVX512_FEATURES(FIRST, REST) \
  LINESUBST_AVX2_FEATURES(FIRST, REST)         \
  REST("avx512f")                              \
  REST("avx512bw") REST("avx512vl") REST("avx512vbmi") REST("avx512vbmi2") REST("bmi2")

// The strongest level this processor runs, asked of the processor on first
// use and the same afterwards; kPlain where the build has no vector forms.
Level BestLevel();

}  // namespace linesubst

#endif  // LINESUBST_DRIVER_REWRITE_KERNELS_PROCESSOR_H_
