#include "textio/destination_file.h"

#include "failure/failure.h"
#include "failure/message_text.h"

namespace linesubst {

bool DestinationFile::Begin(std::u16string_view name, sys::SystemError* error) {
  name_ = name;
  return file_.Begin(name, error);
}

void DestinationFile::Write(std::string_view bytes) {
  size_t written = file_.Write(bytes.data(), bytes.size());
  while (written < bytes.size()) {
    const size_t n = file_.Write(bytes.data() + written, bytes.size() - written);
    if (n == 0) Raise<EWriteError>(u"Stream write error");
    written += n;
  }
}

void DestinationFile::Commit() {
  if (!file_.Flush()) Raise<EWriteError>(u"Stream write error");
  sys::SystemError error;
  if (!file_.Replace(&error)) RaiseCreateError(name_, error);
}

void DestinationFile::RaiseCreateError(std::u16string_view name, const sys::SystemError& error) {
  Raise<EFCreateError>(
      FormatText(u"Cannot create file \"%s\". %s", {sys::FullPathName(name), error.text}));
}

}  // namespace linesubst
