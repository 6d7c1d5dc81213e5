// The work compiled for each processor level, as one bundle: a form of every
// kernel family (kernels/) and of the byte pass (byte_pass.h), all of one
// level.
//
// The program takes BestKernels(), chosen once for the process; a test or a
// benchmark asks for another level with KernelsFor(). The bundle is handed
// to the rewrite (RewriteParameters), and every part of the rewrite runs the
// forms it holds: the level is chosen here alone.
#ifndef LINESUBST_DRIVER_REWRITE_KERNELS_H_
#define LINESUBST_DRIVER_REWRITE_KERNELS_H_

#include "driver/rewrite/byte_pass.h"
#include "driver/rewrite/kernels/byte_scan.h"
#include "driver/rewrite/kernels/dense_replace.h"
#include "driver/rewrite/kernels/double_byte_classes.h"
#include "driver/rewrite/kernels/processor.h"
#include "driver/rewrite/kernels/utf16_narrow.h"
#include "driver/rewrite/kernels/utf8_kernels.h"

namespace linesubst {

struct Kernels {
  const ByteScan* byte_scan;
  const DenseReplace* dense_replace;
  const DoubleByteClassifier* double_byte_classifier;
  const Utf16Narrow* utf16_narrow;
  const Utf8Kernels* utf8;
  const BytePass* byte_pass;
};

// For each family, its form of the highest level it has at or below
// `level`. Running them takes a processor with `level`: at most
// BestLevel().
const Kernels& KernelsFor(Level level);

// KernelsFor(BestLevel()): the kernels the program runs.
const Kernels& BestKernels();

}  // namespace linesubst

#endif  // LINESUBST_DRIVER_REWRITE_KERNELS_H_
