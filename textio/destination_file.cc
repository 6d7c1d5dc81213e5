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
  switch (file_.Replace(&error)) {
    case sys::FileReplacement::Outcome::kDone:
      return;
    case sys::FileReplacement::Outcome::kCreateFailed:
      RaiseCreateError(name_, error);
    case sys::FileReplacement::Outcome::kWriteFailed:
      if (file_.kept_copy().empty()) Raise<EWriteError>(u"Stream write error");
      // The destination may be part written: the user must learn where the
      // complete new content is.
      Raise<EWriteError>(FormatText(u"Stream write error. The new content is kept in \"%s\"",
                                    {file_.kept_copy()}));
  }
}

void DestinationFile::RaiseCreateError(std::u16string_view name, const sys::SystemError& error) {
  Raise<EFCreateError>(
      FormatText(u"Cannot create file \"%s\". %s", {sys::FullPathName(name), error.text}));
}

}  // namespace linesubst
