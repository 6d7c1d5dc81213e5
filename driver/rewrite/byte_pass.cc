// The byte pass's plain form: the work on a piece compiled for no vector level.
#include "driver/rewrite/byte_pass.h"

#include "driver/rewrite/piece_work.h"

namespace linesubst {
namespace {

PieceEnd WorkPlain(ByteRewriter& rewriter, Piece piece, LineEndCarry line_ends) {
  return PieceWork(rewriter, piece, line_ends).Run();
}

}  // namespace

template <>
const BytePass& KernelForm<BytePass, Level::kPlain>() {
  static const BytePass form = {WorkPlain};
  return form;
}

}  // namespace linesubst
