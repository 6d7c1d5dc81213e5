// The byte rewriter's output: a buffer that goes to the sink whenever it is
// full.
//
// Its writers keep the output's end in a local while they write, a char
// pointer that may alias anything in memory but no local whose address goes
// nowhere: so every call that may send the buffer takes the end and returns
// it, and a writer gives the end back with set_end() when it stops.
#ifndef LINESUBST_DRIVER_REWRITE_BYTE_OUTPUT_H_
#define LINESUBST_DRIVER_REWRITE_BYTE_OUTPUT_H_

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "driver/rewrite/line_end_rule.h"
#include "textio/byte_sink.h"

namespace linesubst {

class ByteOutput {
 public:
  // The sink gets the output in pieces of this size.
  static constexpr size_t kBytes = 256 << 10;
  // What Append may move past the end of what it appends: the buffer has
  // this much room past kBytes.
  static constexpr size_t kSpare = 128;

  explicit ByteOutput(ByteSink* sink);

  char* end() const { return end_; }
  void set_end(char* end) { end_ = end; }
  // Where the room for writing ends, kSpare bytes before the buffer's end.
  const char* limit() const { return limit_; }
  bool empty() const { return end_ == buffer_.get(); }

  // Returns `out`, with room for `count` bytes (at most kBytes) after it:
  // where the buffer lacks it, the buffer's start once it has been sent.
  __attribute__((always_inline)) char* Room(char* out, size_t count) {
    return count <= static_cast<size_t>(limit_ - out) ? out : Sent(out);
  }

  // Appends `count` bytes at `p` at `out` and returns the output's new end.
  // A piece of up to 128 bytes, the common case, is moved as a whole 128
  // bytes when `readable_end` allows reading them: no loop whose length
  // varies from piece to piece and no call, so hardly a branch to
  // mispredict. What lands past the piece is overwritten by the next one or
  // never sent. Inlined: it runs twice for every match.
  __attribute__((always_inline)) char* Append(char* out, const char* p, size_t count,
                                              const char* readable_end) {
    if (count <= static_cast<size_t>(limit_ - out)) {
      if (count <= 128 && readable_end != nullptr && readable_end - p >= 128) {
        std::memcpy(out, p, 64);
        std::memcpy(out + 64, p + 64, 64);
      } else {
        std::memcpy(out, p, count);
      }
      return out + count;
    }
    end_ = out;
    Put(p, count);
    return end_;
  }

  // Writes the units of `added` at `out` and returns the output's new end:
  // every line end the byte rewriter adds goes out here. Inlined: it runs
  // for every lone CR and LF.
  __attribute__((always_inline)) char* WriteLineEnd(char* out, AddedLineEnd added) {
    const std::string_view units = UnitsOf<char>(added);
    out = Room(out, units.size());
    std::memcpy(out, units.data(), units.size());
    return out + units.size();
  }

  // Appends `count` bytes at `p` at end(); as many as the buffer holds or
  // more go to the sink by themselves. Raises what the sink raises.
  void Put(const char* p, size_t count);
  // Sends what the buffer holds, then `bytes`, which bypass the buffer.
  void Send(std::string_view bytes);
  // Sends what the buffer holds.
  void Flush();

 private:
  // Sets the end to `out`, sends the buffer and returns its start.
  char* Sent(char* out);

  ByteSink* sink_;
  std::unique_ptr<char[]> buffer_;  // kBytes and kSpare more
  char* limit_;
  char* end_;
};

}  // namespace linesubst

#endif  // LINESUBST_DRIVER_REWRITE_BYTE_OUTPUT_H_
