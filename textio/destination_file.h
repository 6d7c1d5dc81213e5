// Writing the destination file, with the failures its problems raise.
#ifndef LINESUBST_TEXTIO_DESTINATION_FILE_H_
#define LINESUBST_TEXTIO_DESTINATION_FILE_H_

#include <string>
#include <string_view>

#include "system/file.h"
#include "textio/byte_sink.h"

namespace linesubst {

// The destination: bytes written to it go to a new file, which replaces the
// destination on Commit(). Until then, and after any failure, the
// destination is as it was.
class DestinationFile : public ByteSink {
 public:
  // Checks that `name` can be written and creates the new file; false, with
  // the system's reason, when it cannot (sys::FileReplacement::Begin).
  bool Begin(std::u16string_view name, sys::SystemError* error);

  // Writes every byte or raises EWriteError "Stream write error". A block the
  // system refuses outright is asked for twice before that.
  void Write(std::string_view bytes) override;

  // Makes the new content durable and puts it in place. Raises EWriteError
  // when flushing or writing into the destination fails (its message names
  // where the complete new content was kept, when the destination may have
  // changed), and EFCreateError when the new file cannot take its place.
  void Commit();

  // Raises the EFCreateError for `name` with the system's reason.
  [[noreturn]] static void RaiseCreateError(std::u16string_view name,
                                            const sys::SystemError& error);

 private:
  sys::FileReplacement file_;
  std::u16string name_;
};

}  // namespace linesubst

#endif  // LINESUBST_TEXTIO_DESTINATION_FILE_H_
