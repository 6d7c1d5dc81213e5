// Test support: a sink that keeps what is written to it.
#ifndef LINESUBST_TESTS_SUPPORT_STRING_SINK_H_
#define LINESUBST_TESTS_SUPPORT_STRING_SINK_H_

#include <string>
#include <string_view>

#include "textio/encodings/byte_sink.h"

namespace linesubst::testing {

class StringSink : public ByteSink {
 public:
  void Write(std::string_view bytes) override { bytes_.append(bytes); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

}  // namespace linesubst::testing

#endif  // LINESUBST_TESTS_SUPPORT_STRING_SINK_H_
