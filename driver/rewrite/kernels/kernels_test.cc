#include "driver/rewrite/kernels/kernels.h"

#include <gtest/gtest.h>

#include "tests/support/kernel_forms.h"

namespace linesubst {
namespace {

// Each family's form in the bundle of `level` is that level's own: a bundle
// given a lower level's form would write the same bytes and leave its own
// form run by nothing.
template <VectorPath kLevel>
void ExpectOwnForms() {
  const Kernels& kernels = KernelsFor(kLevel);
  const std::string level = "at level " + std::to_string(static_cast<int>(kLevel));
  EXPECT_EQ(kernels.level, kLevel) << level;
  EXPECT_EQ(kernels.byte_scan, (&KernelForm<ByteScan, kLevel>())) << level;
  EXPECT_EQ(kernels.dense_replace, (&KernelForm<DenseReplace, kLevel>())) << level;
  EXPECT_EQ(kernels.double_byte_classifier, (&KernelForm<DoubleByteClassifier, kLevel>())) << level;
  EXPECT_EQ(kernels.utf16_narrow, (&KernelForm<Utf16Narrow, kLevel>())) << level;
  EXPECT_EQ(kernels.utf8, (&KernelForm<Utf8Kernels, kLevel>())) << level;
}

TEST(KernelsFor, EveryFamilyHasItsOwnFormAtEveryLevel) {
  ExpectOwnForms<VectorPath::kPlain>();
#if LINESUBST_VECTOR_KERNELS
  // The forms of a level are looked at only, never run, so the processor
  // need not have it.
  ExpectOwnForms<VectorPath::kAvx2>();
  ExpectOwnForms<VectorPath::kAvx512>();
#endif
}

// The program runs the bundle of the best level the processor has.
TEST(BestKernels, AreThoseOfTheBestLevel) {
  EXPECT_EQ(&BestKernels(), &KernelsFor(BestVectorPath()));
  EXPECT_EQ(BestKernels().level, BestVectorPath());
}

}  // namespace
}  // namespace linesubst
