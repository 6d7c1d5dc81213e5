// The processor's vector instructions, checked once for the whole process.
//
// Every kernel that has a vector form also has a plain one; which one runs
// is chosen from BestVectorPath() once, and a test can ask for either and
// compare them on the same data.
#ifndef LINESUBST_DRIVER_REWRITE_KERNELS_PROCESSOR_H_
#define LINESUBST_DRIVER_REWRITE_KERNELS_PROCESSOR_H_

namespace linesubst::sys {

// The instruction sets the program has kernels for, weakest first; each
// takes in the ones before it. kAvx512 is AVX-512 with the byte and word
// instructions, byte permutes and byte compress (BW, VL, VBMI, VBMI2), and
// BMI2.
enum class VectorPath { kPlain, kAvx2, kAvx512 };

// The strongest path this processor runs, asked of the processor on first
// use and the same afterwards.
VectorPath BestVectorPath();

}  // namespace linesubst::sys

#endif  // LINESUBST_DRIVER_REWRITE_KERNELS_PROCESSOR_H_
