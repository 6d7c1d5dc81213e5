// How a kernel family's form is chosen for the processor level, and how its
// vector forms are compiled.
//
// A kernel family is a struct of function pointers (ByteScan, DenseReplace,
// DoubleByteClassifier, Utf16Narrow, Utf8Kernels, and the rewrite's
// BytePass), with one form for the plain level and one for each vector
// level it has kernels for, every form giving the same results. Its files:
//
//   family.h          the struct, its forms' declarations
//   family.cc         the plain form
//   family_avx2.cc    the form for Level::kAvx2, if it has one
//   family_avx512.cc  the form for Level::kAvx512, if it has one
//   family_test.cc    every form this machine runs, on the same data
//
// The vector files are compiled only where the build has vector forms
// (LINESUBST_VECTOR_KERNELS, processor.h). The bundle of one level
// (driver/rewrite/kernels.h) names the levels of every family; a family
// gains a level by the file of its form and a word there, and CMake lists
// the file among LINESUBST_VECTOR_FORMS.
#ifndef LINESUBST_DRIVER_REWRITE_KERNELS_DISPATCH_H_
#define LINESUBST_DRIVER_REWRITE_KERNELS_DISPATCH_H_

#include "driver/rewrite/kernels/processor.h"

// The target attributes of the vector forms. Each function of a vector form
// is compiled for its level by itself, so nothing else in the program needs
// the processor to have it; the features are exactly those that
// BestLevel() checks for the level.
#define LINESUBST_FEATURE_FIRST(feature) feature
#define LINESUBST_FEATURE_REST(feature) "," feature
#define LINESUBST_TARGET_AVX2 \
  __attribute__((target(LINESUBST_AVX2_FEATURES(LINESUBST_FEATURE_FIRST, LINESUBST_FEATURE_REST))))
#define LINESUBST_TARGET_AVX512 \
  __attribute__((               \
      target(LINESUBST_AVX512_FEATURES(LINESUBST_FEATURE_FIRST, LINESUBST_FEATURE_REST))))

namespace linesubst {

// The form of kernel family `Family` for level `kLevel`: an explicit
// specialization, declared in the family's header for each level it has a
// form for, and defined in the file of that level.
template <typename Family, Level kLevel>
const Family& KernelForm();

// The form of `Family` for `level`: the form of the highest of `kLevels`, the
// vector levels the family has forms for, in increasing order, that is at
// or below `level`; the plain form where none is.
template <typename Family, Level... kLevels>
const Family& KernelFormFor(Level level) {
  const Family& (*form)() = KernelForm<Family, Level::kPlain>;
  // Without vector forms in the build their specializations are defined
  // nowhere, so they are not named.
#if LINESUBST_VECTOR_KERNELS
  ((form = kLevels <= level ? KernelForm<Family, kLevels> : form), ...);
#else
  (void)level;
#endif
  return form();
}

}  // namespace linesubst

#endif  // LINESUBST_DRIVER_REWRITE_KERNELS_DISPATCH_H_
