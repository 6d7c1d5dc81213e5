// A piece of a text, as the byte rewriter and what works for it take it: the
// bytes held back from the piece before and the new ones.
#ifndef LINESUBST_DRIVER_REWRITE_PIECE_H_
#define LINESUBST_DRIVER_REWRITE_PIECE_H_

#include <cstddef>
#include <cstdint>

namespace linesubst {

struct Piece {
  const char* data = nullptr;
  size_t size = 0;
  bool last = false;    // no piece follows
  uint64_t offset = 0;  // the offset of data[0] in the file
};

// The bytes [lo, hi) of a piece, marked and worked on together; lo is a
// multiple of 64.
struct Block {
  size_t lo = 0;
  size_t hi = 0;
};

}  // namespace linesubst

#endif  // LINESUBST_DRIVER_REWRITE_PIECE_H_
