/*
 * Puts the full path and the decimal offset into one message and throws it, so control never
 * returns to the caller.
 */
#include "textio/files/invalid_utf8.h"

#include "failure/failure.h"
#include "failure/message_text.h"
#include "system/path.h"

namespace linesubst {

void RaiseInvalidUtf8(std::u16string_view name, uint64_t offset) {
  Raise<EEncodingError>(FormatText(u"Cannot read file \"%s\". Invalid UTF-8 at byte %s",
                                   {sys::FullPathName(name), DecimalText(offset)}));
}

}  // namespace linesubst
