/*
 * Begins and ends a replacement, whose state stays null until Begin() succeeds.
 */
#include "system/file_replacement.h"

namespace linesubst::sys {

FileReplacement::FileReplacement() = default;

FileReplacement::~FileReplacement() { Abandon(); }

bool FileReplacement::Begin(std::u16string_view name, BeginFailure* failure) {
  // On reuse, an earlier attempt ends before Start() makes another new file.
  Abandon();
  state_.reset(Start(name, failure));
  return state_ != nullptr;
}

}  // namespace linesubst::sys
