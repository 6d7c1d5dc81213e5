#include "driver/rewrite/kernels.h"

#include <gtest/gtest.h>

namespace linesubst {
namespace {

// Each family's form in the bundle of a level is that level's own: every
// family has one at every level. A form of a lower level gives the same
// bytes, so no test of the output would tell.
TEST(Kernels, EachLevelTakesItsOwnForms) {
  const Kernels& plain = KernelsFor(Level::kPlain);
  EXPECT_EQ(plain.byte_scan, (&KernelForm<ByteScan, Level::kPlain>()));
  EXPECT_EQ(plain.dense_replace, (&KernelForm<DenseReplace, Level::kPlain>()));
  EXPECT_EQ(plain.double_byte_classifier, (&KernelForm<DoubleByteClassifier, Level::kPlain>()));
  EXPECT_EQ(plain.utf16_narrow, (&KernelForm<Utf16Narrow, Level::kPlain>()));
  EXPECT_EQ(plain.utf8, (&KernelForm<Utf8Kernels, Level::kPlain>()));
  EXPECT_EQ(plain.byte_pass, (&KernelForm<BytePass, Level::kPlain>()));
  // The vector forms are built for x86-64 alone.
#if LINESUBST_VECTOR_KERNELS
  const Kernels& avx2 = KernelsFor(Level::kAvx2);
  EXPECT_EQ(avx2.byte_scan, (&KernelForm<ByteScan, Level::kAvx2>()));
  EXPECT_EQ(avx2.dense_replace, (&KernelForm<DenseReplace, Level::kAvx2>()));
  EXPECT_EQ(avx2.double_byte_classifier, (&KernelForm<DoubleByteClassifier, Level::kAvx2>()));
  EXPECT_EQ(avx2.utf16_narrow, (&KernelForm<Utf16Narrow, Level::kAvx2>()));
  EXPECT_EQ(avx2.utf8, (&KernelForm<Utf8Kernels, Level::kAvx2>()));
  EXPECT_EQ(avx2.byte_pass, (&KernelForm<BytePass, Level::kAvx2>()));
  const Kernels& avx512 = KernelsFor(Level::kAvx512);
  EXPECT_EQ(avx512.byte_scan, (&KernelForm<ByteScan, Level::kAvx512>()));
  EXPECT_EQ(avx512.dense_replace, (&KernelForm<DenseReplace, Level::kAvx512>()));
  EXPECT_EQ(avx512.double_byte_classifier, (&KernelForm<DoubleByteClassifier, Level::kAvx512>()));
  EXPECT_EQ(avx512.utf16_narrow, (&KernelForm<Utf16Narrow, Level::kAvx512>()));
  EXPECT_EQ(avx512.utf8, (&KernelForm<Utf8Kernels, Level::kAvx512>()));
  EXPECT_EQ(avx512.byte_pass, (&KernelForm<BytePass, Level::kAvx512>()));
#endif
  EXPECT_EQ(&BestKernels(), &KernelsFor(BestLevel()));
}

}  // namespace
}  // namespace linesubst
