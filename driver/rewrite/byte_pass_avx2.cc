// The byte pass compiled for AVX2: the work on a piece inlined into one function
// of that level.
#include "driver/rewrite/byte_pass.h"
#include "driver/rewrite/piece_work.h"

namespace linesubst {
namespace {

LINESUBST_TARGET_AVX2 PieceEnd WorkAvx2(ByteRewriter& rewriter, Piece piece,
                                        LineEndCarry line_ends) {
  return PieceWork(rewriter, piece, line_ends).Run();
}

}  // namespace

template <>
const BytePass& KernelForm<BytePass, Level::kAvx2>() {
  static const BytePass form = {WorkAvx2};
  return form;
}

}  // namespace linesubst
