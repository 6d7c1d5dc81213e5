/*
 * Passes bytes to a sink through two blocks: the caller fills filling_ while the thread writes
 * writing_, and Pass swaps them once busy_ is false. While the thread runs, mutex_ guards busy_,
 * stop_ and failure_, and changed_ signals both ways. Finish must come before destruction if the
 * last bytes are to reach the sink.
 */
#include "textio/write_behind.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

namespace linesubst {

WriteBehind::WriteBehind(ByteSink* sink, size_t buffer_bytes)
    : sink_(sink), buffer_bytes_(std::max<size_t>(buffer_bytes, 1)) {
  try {
    thread_ = std::thread(&WriteBehind::Run, this);
  } catch (const std::system_error&) {
    // No thread to be had: the same bytes, written in turn.
  }
}

WriteBehind::~WriteBehind() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void WriteBehind::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    if (filling_.capacity == 0) {
      filling_.data.reset(new char[buffer_bytes_]);
      filling_.capacity = buffer_bytes_;
    }
    // Room is measured by the block's own capacity, since Hand can bring memory of another size
    // into the swaps. With 4-byte blocks, 9 bytes go on as 4 and 4, and 1 stays.
    const size_t take = std::min(bytes.size(), filling_.capacity - filling_.size);
    std::memcpy(filling_.data.get() + filling_.size, bytes.data(), take);
    filling_.size += take;
    bytes.remove_prefix(take);
    if (filling_.size == filling_.capacity) Pass(&filling_);
  }
}

void WriteBehind::Hand(ByteBlock* block) {
  // What was written before goes first.
  if (filling_.size != 0) Pass(&filling_);
  Pass(block);
}

void WriteBehind::Finish() {
  if (filling_.size != 0) Pass(&filling_);
  std::unique_lock<std::mutex> lock(mutex_);
  WaitForThread(lock);
}

void WriteBehind::WaitForThread(std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [this] { return !busy_; });
  if (failure_ != nullptr) std::rethrow_exception(failure_);
}

void WriteBehind::Pass(ByteBlock* block) {
  if (!thread_.joinable()) {
    if (failure_ != nullptr) std::rethrow_exception(failure_);
    try {
      sink_->Write(std::string_view(block->data.get(), block->size));
    } catch (...) {
      failure_ = std::current_exception();
      throw;
    }
    block->size = 0;
    return;
  }
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // Raises before the swap, so filling_ stays full after a failure: the next non-empty Write
    // takes 0 bytes and raises again here.
    WaitForThread(lock);
    std::swap(*block, writing_);
    busy_ = true;
  }
  changed_.notify_all();
  block->size = 0;
}

void WriteBehind::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return busy_ || stop_; });
    // Tested ahead of the write, so a block passed but not yet begun is dropped.
    if (stop_) return;
    // writing_ is the thread's until busy_ is cleared.
    lock.unlock();
    // Kept local because the mutex is released during the write.
    std::exception_ptr failure;
    try {
      sink_->Write(std::string_view(writing_.data.get(), writing_.size));
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    if (failure_ == nullptr) failure_ = failure;
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace linesubst
