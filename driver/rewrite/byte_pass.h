// The byte pass: the byte rewriter's work on one piece (piece_work.h),
// compiled for each processor level as a kernel family is (dispatch.h), and
// handed to the rewriter in the bundle of one level (kernels.h):
//
//   byte_pass.cc         the plain form
//   byte_pass_avx2.cc    the form for Level::kAvx2
//   byte_pass_avx512.cc  the form for Level::kAvx512
//
// Each form gives the same bytes; the work the kernels do inside it is
// that of the bundle's own forms.
#ifndef LINESUBST_DRIVER_REWRITE_BYTE_PASS_H_
#define LINESUBST_DRIVER_REWRITE_BYTE_PASS_H_

#include <cstddef>

#include "driver/rewrite/kernels/dispatch.h"
#include "driver/rewrite/line_end_rule.h"
#include "driver/rewrite/piece.h"

namespace linesubst {

class ByteRewriter;

// Where the work on a piece stopped: the bytes from `held_from` on (none
// when it is the piece's size) wait for the next piece, which needs
// `line_ends` too.
struct PieceEnd {
  size_t held_from;
  LineEndCarry line_ends;
};

struct BytePass {
  // Works through `piece` of the text `rewriter` rewrites, whose line ends
  // before it left `line_ends`: its text, line ends and matches go to the
  // rewriter's output. Throws what the conversions and the sink throw.
  PieceEnd (*work)(ByteRewriter& rewriter, Piece piece, LineEndCarry line_ends);
};

// The forms (dispatch.h; kernels.h bundles them).
template <>
const BytePass& KernelForm<BytePass, Level::kPlain>();
template <>
const BytePass& KernelForm<BytePass, Level::kAvx2>();
template <>
const BytePass& KernelForm<BytePass, Level::kAvx512>();

}  // namespace linesubst

#endif  // LINESUBST_DRIVER_REWRITE_BYTE_PASS_H_
