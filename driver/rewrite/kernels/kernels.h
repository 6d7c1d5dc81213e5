// The kernels the rewrite works with, as one bundle: a form of every family,
// all chosen for one processor level.
//
// The program takes BestKernels(), chosen once for the process; a test or
// a benchmark asks for another level with KernelsFor() and hands the bundle
// to the rewrite, which looks up no form of its own.
#ifndef LINESUBST_DRIVER_REWRITE_KERNELS_KERNELS_H_
#define LINESUBST_DRIVER_REWRITE_KERNELS_KERNELS_H_

#include "driver/rewrite/kernels/byte_scan.h"
#include "driver/rewrite/kernels/dense_replace.h"
#include "driver/rewrite/kernels/double_byte_classes.h"
#include "driver/rewrite/kernels/processor.h"
#include "driver/rewrite/kernels/utf16_narrow.h"
#include "driver/rewrite/kernels/utf8_kernels.h"

namespace linesubst {

struct Kernels {
  Level level;
  const ByteScan* byte_scan;
  const DenseReplace* dense_replace;
  const DoubleByteClassifier* double_byte_classifier;
  const Utf16Narrow* utf16_narrow;
  const Utf8Kernels* utf8;
};

// For each family, its form of the highest level it has at or below
// `level`. Running them takes a processor with `level`: at most
// BestLevel().
const Kernels& KernelsFor(Level level);

// KernelsFor(BestLevel()): the kernels the program runs.
const Kernels& BestKernels();

}  // namespace linesubst

#endif  // LINESUBST_DRIVER_REWRITE_KERNELS_KERNELS_H_
