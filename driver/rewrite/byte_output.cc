/*
 * Collects small appends in one buffer for the sink, and flushes before any direct write so that
 * bytes keep their order.
 */
#include "driver/rewrite/byte_output.h"

namespace linesubst {

ByteOutput::ByteOutput(ByteSink* sink)
    : sink_(sink),
      buffer_(new char[kBytes + kSpare]),
      limit_(buffer_.get() + kBytes),
      end_(buffer_.get()) {}

void ByteOutput::Put(const char* p, size_t count) {
  if (count == 0) return;
  if (count <= static_cast<size_t>(limit_ - end_)) {
    std::memcpy(end_, p, count);
    end_ += count;
    return;
  }
  Flush();
  if (count >= kBytes) {
    sink_->Write(std::string_view(p, count));
  } else {
    // Needs no room check: the flush emptied the buffer and count is below kBytes.
    std::memcpy(end_, p, count);
    end_ += count;
  }
}

void ByteOutput::Send(std::string_view bytes) {
  Flush();
  sink_->Write(bytes);
}

void ByteOutput::Flush() {
  const size_t size = static_cast<size_t>(end_ - buffer_.get());
  if (size != 0) sink_->Write(std::string_view(buffer_.get(), size));
  end_ = buffer_.get();
}

char* ByteOutput::Sent(char* out) {
  // Flush measures up to end_, which is stale while a writer advances its own local end.
  end_ = out;
  Flush();
  return end_;
}

}  // namespace linesubst
