// Writing the destination file, with the failures its problems raise.
#ifndef LINESUBST_TEXTIO_DESTINATION_FILE_H_
#define LINESUBST_TEXTIO_DESTINATION_FILE_H_

#include <string>
#include <string_view>

#include "system/file_replacement.h"
#include "textio/byte_sink.h"

namespace linesubst {

// The destination: bytes written to it go to a new file, which replaces the
// destination on Commit() (sys::FileReplacement says how, mode by mode).
// Until then, and after any failure before it, the destination is as it
// was.
class DestinationFile : public ByteSink {
 public:
  // Checks that `name` can be written and creates the new file; false, with
  // why, when it cannot (sys::FileReplacement::Begin).
  bool Begin(std::u16string_view name, sys::BeginFailure* failure);

  // Writes every byte or raises EWriteError "Stream write error", followed
  // by the system's reason where it gives one (sys::FileReplacement::
  // write_failure), and naming the temporary folder when the new content was
  // waiting there. A block the system refuses outright is asked for twice
  // before that.
  void Write(std::string_view bytes) override;

  // Makes the new content durable and puts it in place. Raises EWriteError
  // "Stream write error" when flushing or writing the destination fails,
  // with what failed and why, what the destination holds now and where any
  // copy of its old or new content is kept; EFCreateError when the new file
  // cannot take its place (also when another program put a file there
  // during the run), which leaves the destination as it was.
  void Commit();

  // Raises the EFCreateError for `name` with the system's reason, naming
  // the temporary folder when it was that which failed.
  [[noreturn]] static void RaiseCreateError(std::u16string_view name,
                                            const sys::BeginFailure& failure);

 private:
  // The EWriteError of a failed Write() or flush; the new file is removed
  // first.
  [[noreturn]] void RaiseWriteError();

  sys::FileReplacement file_;
  std::u16string name_;
};

}  // namespace linesubst

#endif  // LINESUBST_TEXTIO_DESTINATION_FILE_H_
