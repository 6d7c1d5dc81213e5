// Writing on a thread of its own, so that the caller's work and the
// system's copying of the bytes to the file overlap.
#ifndef LINESUBST_TEXTIO_WRITE_BEHIND_H_
#define LINESUBST_TEXTIO_WRITE_BEHIND_H_

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <string_view>
#include <thread>

#include "textio/stream.h"

namespace linesubst {

// A ByteSink in front of `sink`: a thread writes to `sink` while the caller
// makes the next bytes. Written bytes are gathered in a buffer of
// `buffer_bytes`; a full buffer, or a block handed over, goes to the thread,
// which gives back the memory it has just finished with. The bytes reach
// `sink` whole and in order.
//
// The first failure `sink` raises stops the writing: it is raised again by
// the call that next passes bytes to the thread, or by Finish, and the bytes
// after it are dropped. When no thread can be started, `sink` is written on
// the caller's thread instead.
class WriteBehind : public ByteSink {
 public:
  WriteBehind(ByteSink* sink, size_t buffer_bytes);
  // Stops the thread once its current write is over; bytes not yet written
  // are dropped.
  ~WriteBehind() override;

  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  void Write(std::string_view bytes) override;
  void Hand(ByteBlock* block) override;
  // Writes what is gathered and waits until `sink` has everything; raises
  // the failure of `sink`, if there was one.
  void Finish();

 private:
  // Waits for the thread to be free, then gives it *block, taking back the
  // block it wrote last.
  void Pass(ByteBlock* block);
  // Waits, holding `lock` on mutex_, until the thread is free; raises its
  // failure.
  void WaitForThread(std::unique_lock<std::mutex>& lock);
  void Run();

  ByteSink* sink_;
  size_t buffer_bytes_;
  ByteBlock filling_;  // the caller's side

  std::mutex mutex_;
  std::condition_variable changed_;
  ByteBlock writing_;  // the thread's side, while busy_
  bool busy_ = false;
  bool stop_ = false;
  std::exception_ptr failure_;
  std::thread thread_;  // not joinable when writing on the caller's thread
};

}  // namespace linesubst

#endif  // LINESUBST_TEXTIO_WRITE_BEHIND_H_
