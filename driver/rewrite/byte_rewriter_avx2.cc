// The byte rewriter's work on a piece compiled for AVX2.
#include "driver/rewrite/byte_rewriter.h"
#include "driver/rewrite/byte_rewriter_pass.h"
#include "driver/rewrite/kernels/dispatch.h"

namespace linesubst {

template <>
LINESUBST_TARGET_AVX2 void ByteRewriter::ProcessAt<Level::kAvx2>(std::string_view data, bool last) {
  RunPass<Level::kAvx2>(data, last);
}

}  // namespace linesubst
