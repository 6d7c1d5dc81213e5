// Where the bytes of the destination go.
#ifndef LINESUBST_TEXTIO_ENCODINGS_BYTE_SINK_H_
#define LINESUBST_TEXTIO_ENCODINGS_BYTE_SINK_H_

#include <string_view>

namespace linesubst {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes all of `bytes` or raises (EWriteError for a file).
  virtual void Write(std::string_view bytes) = 0;
};

}  // namespace linesubst

#endif  // LINESUBST_TEXTIO_ENCODINGS_BYTE_SINK_H_
