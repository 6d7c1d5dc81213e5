#include "textio/destination_file.h"

#include <utility>

#include "failure/failure.h"
#include "failure/message_text.h"
#include "failure/out_of_memory.h"
#include "system/path.h"

namespace linesubst {
namespace {

using Step = sys::ReplaceFailure::Step;
using Destination = sys::ReplaceFailure::Destination;

// Why the temporary folder failed, when the new content was to wait there.
std::u16string TemporaryFolderText(const std::u16string& folder, const sys::SystemError& error) {
  return FormatText(u"The temporary folder \"%s\" cannot hold the new content: %s",
                    {folder, error.text});
}

// Why the destination could not be created or replaced: the system's
// reason, or what of the old file could not be kept (`stream` names a
// stream), or the temporary folder that could not hold the new content.
std::u16string CreateFailureText(const sys::SystemError& error, sys::Unkept unkept,
                                 const std::u16string& stream,
                                 const std::u16string& temporary_folder) {
  switch (unkept) {
    case sys::Unkept::kOwner:
      return FormatText(u"Its owner cannot be kept: %s", {error.text});
    case sys::Unkept::kStream:
      return FormatText(u"Its named stream \"%s\" cannot be kept: %s", {stream, error.text});
    case sys::Unkept::kNothing:
      break;
  }
  return temporary_folder.empty() ? error.text : TemporaryFolderText(temporary_folder, error);
}

// The sentences, each after ". ", that say which copies a failure left and
// where, so that the user can find the content that was kept.
std::u16string LeftCopies(const sys::ReplaceFailure& failure) {
  std::u16string text;
  // For kRemoveCopies, WhatFailed() already says that the copies could not be removed, so the
  // sentence is left out here to avoid saying it twice.
  if (!failure.removal_error.text.empty() && failure.step != Step::kRemoveCopies) {
    text += FormatText(u". The copies could not be removed: %s", {failure.removal_error.text});
  }
  if (!failure.old_copy.empty()) {
    text += FormatText(u". Its old content is kept in \"%s\"", {failure.old_copy});
  }
  if (!failure.new_copy.empty()) {
    text += FormatText(u". Its new content is kept in \"%s\"", {failure.new_copy});
  }
  if (!failure.stray_copy.empty()) {
    text += FormatText(u". An incomplete copy is left in \"%s\"", {failure.stray_copy});
  }
  return text;
}

// The folders a copy could not go to, each with why: "A": why, nor in "B":
// why.
std::u16string WherePlaces(const sys::ReplaceFailure& failure) {
  std::u16string text;
  const std::pair<const std::u16string*, const sys::SystemError*> places[] = {
      {&failure.beside_folder, &failure.beside_error}, {&failure.folder, &failure.error}};
  for (const auto& [folder, error] : places) {
    if (folder->empty()) continue;
    if (!text.empty()) text += u", nor in ";
    text += FormatText(u"\"%s\": %s", {*folder, error->text});
  }
  return text;
}

// What failed and why, for a failure in writing the destination.
std::u16string WhatFailed(const sys::ReplaceFailure& failure) {
  const sys::SystemError& error = failure.error;
  switch (failure.step) {
    case Step::kReadOld:
      return FormatText(u"The old content could not be read: %s", {error.text});
    case Step::kKeepOld:
    case Step::kKeepNew:
      return FormatText(failure.step == Step::kKeepOld ? u"The old content could not be kept in %s"
                                                       : u"The new content could not be kept in %s",
                        {WherePlaces(failure)});
    case Step::kReserve:
      return FormatText(u"The space for the new content could not be made sure of: %s",
                        {error.text});
    case Step::kPrivileges:
      if (failure.destination == Destination::kUnchanged) {
        return FormatText(
            u"Its set-user-ID and set-group-ID bits and file capabilities could not be read: %s",
            {error.text});
      }
      return FormatText(
          u"Its set-user-ID and set-group-ID bits and file capabilities, which the write took "
          u"away, could not be set again: %s",
          {error.text});
    case Step::kWrittenMeanwhile:
      return u"Another program wrote into it during the run: its set-user-ID and set-group-ID "
             u"bits and file capabilities, which the write took away, were not set again";
    case Step::kCarryOver:
      return FormatText(
          u"What another program changed in its owner, access, attributes or names during the "
          u"run could not be given to the new content: %s",
          {error.text});
    case Step::kRemoveCopies:
      return FormatText(u"The copies could not be removed: %s", {error.text});
    case Step::kWrite:
    case Step::kCreate:
    case Step::kReplacedMeanwhile:
    case Step::kRemovedMeanwhile:
    case Step::kLookAtName:
      break;
  }
  return failure.folder.empty() ? error.text : TemporaryFolderText(failure.folder, error);
}

// What the destination holds after the failure.
std::u16string WhatItHolds(Destination destination, const std::u16string& name) {
  switch (destination) {
    case Destination::kUnchanged:
      return FormatText(u"\"%s\" is unchanged", {name});
    case Destination::kRestored:
      return FormatText(u"\"%s\" was put back as it was", {name});
    case Destination::kPartWritten:
      return FormatText(u"\"%s\" may be part written", {name});
    case Destination::kNewContent:
      return FormatText(u"\"%s\" holds the new content", {name});
    // Nothing is said for a stream: the empty result makes Commit() leave the sentence out.
    case Destination::kStream:
      break;
  }
  return std::u16string();
}

}  // namespace

bool DestinationFile::Begin(std::u16string_view name, sys::BeginFailure* failure) {
  name_ = name;
  return file_.Begin(name, failure);
}

void DestinationFile::Write(std::string_view bytes) {
  // A first result of 0 is not yet a failure: the loop asks again for what is left and raises only
  // if that call takes nothing. With 10 bytes, results of 4 and 6 succeed, 0 and then 10 succeed,
  // 0 and 0 raise. An empty `bytes` never enters the loop.
  size_t written = file_.Write(bytes.data(), bytes.size());
  while (written < bytes.size()) {
    const size_t n = file_.Write(bytes.data() + written, bytes.size() - written);
    if (n == 0) RaiseWriteError();
    written += n;
  }
}

void DestinationFile::Commit() {
  if (!file_.Flush()) RaiseWriteError();
  // From here a failure's message may be all that tells where the content
  // is (a file written in place, its copies): running out of memory must
  // not take its place.
  const UsingKeptMemory kept_memory;
  sys::ReplaceFailure failure;
  switch (file_.Replace(&failure)) {
    case sys::FileReplacement::Outcome::kDone:
      return;
    case sys::FileReplacement::Outcome::kCreateFailed: {
      std::u16string why;
      if (failure.step == Step::kReplacedMeanwhile) {
        why = u"Another program put a file in its place during the run";
      } else if (failure.step == Step::kRemovedMeanwhile) {
        why = u"Another program removed or renamed it during the run";
      } else if (failure.step == Step::kLookAtName) {
        why =
            FormatText(u"What its name leads to could not be looked at: %s", {failure.error.text});
      } else {
        why = CreateFailureText(failure.error, failure.unkept, failure.stream, failure.folder);
      }
      if (failure.destination == Destination::kPartWritten) {
        why += FormatText(u". The file that had its name could not be put back as it was: %s",
                          {failure.error.text});
      }
      Raise<EFCreateError>(
          FormatText(u"Cannot create file \"%s\". %s", {sys::FullPathName(name_), why}) +
          LeftCopies(failure));
    }
    case sys::FileReplacement::Outcome::kWriteFailed:
      break;
  }
  std::u16string message = u"Stream write error";
  for (const std::u16string& sentence :
       {WhatFailed(failure), WhatItHolds(failure.destination, sys::FullPathName(name_))}) {
    if (!sentence.empty()) message += u". " + sentence;
  }
  Raise<EWriteError>(message + LeftCopies(failure));
}

void DestinationFile::RaiseWriteError() {
  const sys::WriteFailure& failure = file_.write_failure();
  std::u16string message = u"Stream write error";
  // The temporary folder is named, since the user did not name it.
  if (!failure.temporary_folder.empty()) {
    message += u". " + TemporaryFolderText(failure.temporary_folder, failure.error);
  } else if (!failure.error.text.empty()) {
    message += u". " + failure.error.text;
  }
  const std::u16string left = file_.Abandon();
  if (!left.empty()) message += FormatText(u". An incomplete copy is left in \"%s\"", {left});
  Raise<EWriteError>(message);
}

void DestinationFile::RaiseCreateError(std::u16string_view name, const sys::BeginFailure& failure) {
  Raise<EFCreateError>(FormatText(
      u"Cannot create file \"%s\". %s",
      {sys::FullPathName(name), CreateFailureText(failure.error, failure.unkept, std::u16string(),
                                                  failure.temporary_folder)}));
}

}  // namespace linesubst
