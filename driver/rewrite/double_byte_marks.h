// The byte scan's marks made right for double-byte text, 64 bytes at a time:
// no mark on a trail byte, which may look like ASCII, and a mark on every
// character that does not come back as it was. What is left unmarked, most
// of the text, is copied as it is, as single-byte text is.
#ifndef LINESUBST_DRIVER_REWRITE_DOUBLE_BYTE_MARKS_H_
#define LINESUBST_DRIVER_REWRITE_DOUBLE_BYTE_MARKS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "driver/rewrite/kernels/byte_scan.h"
#include "driver/rewrite/kernels/double_byte_classes.h"
#include "driver/rewrite/piece.h"
#include "system/portable/codepage_table.h"

namespace linesubst {

class DoubleByteMarks {
 public:
  DoubleByteMarks(const sys::CodePageTable& table, const DoubleByteClassifier& classifier);

  // Adjusts the marks of `block` of `piece` (bit k of masks[j] for byte
  // block.lo + 64 j + k), block after block in order; a piece starts on a
  // character boundary (block.lo == 0). Marks: a pair, or a byte above 0x7F
  // by itself, that does not come back as it was; a lead byte before a zero
  // byte or at the piece's end.
  void Adjust(std::string_view piece, Block block, uint64_t* masks);

  // The marks of `scan` for the same block (ByteScan::mark, masks[] written
  // whole), adjusted as above: in one pass where the classifier can.
  void Mark(std::string_view piece, Block block, const ByteScan& scan,
            const ByteScanSpec& scan_spec, uint64_t* masks);

 private:
  // The same, byte by byte, for the bytes of `block` from `from` on, the
  // last of a piece.
  void AdjustBytes(std::string_view piece, Block block, size_t from, uint64_t* masks);

  const DoubleByteClassifier& classifier_;
  DoubleByteClassSpec spec_;
  // Whether a byte or pair comes back as itself: same_[b] for a byte that is
  // no lead byte, same_[lead * 256 + trail] for a pair.
  std::vector<uint8_t> same_;
  bool trail_next_ = false;  // the next block starts with the trail byte of a pair
};

}  // namespace linesubst

#endif  // LINESUBST_DRIVER_REWRITE_DOUBLE_BYTE_MARKS_H_
