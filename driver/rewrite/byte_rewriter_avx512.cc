// The byte rewriter's work on a piece compiled for AVX-512.
#include "driver/rewrite/byte_rewriter.h"
#include "driver/rewrite/byte_rewriter_pass.h"
#include "driver/rewrite/kernels/dispatch.h"

namespace linesubst {

template <>
LINESUBST_TARGET_AVX512 void ByteRewriter::ProcessAt<Level::kAvx512>(std::string_view data,
                                                                     bool last) {
  RunPass<Level::kAvx512>(data, last);
}

}  // namespace linesubst
