// The byte pass compiled for AVX-512: the work on a piece inlined into one
// function of that level.
#include "driver/rewrite/byte_pass.h"
#include "driver/rewrite/piece_work.h"

namespace linesubst {
namespace {

LINESUBST_TARGET_AVX512 PieceEnd WorkAvx512(ByteRewriter& rewriter, Piece piece,
                                            LineEndCarry line_ends) {
  return PieceWork(rewriter, piece, line_ends).Run();
}

}  // namespace

template <>
const BytePass& KernelForm<BytePass, Level::kAvx512>() {
  static const BytePass form = {WorkAvx512};
  return form;
}

}  // namespace linesubst
