// The failure of a source whose UTF-8, after its signature, is not well
// formed: raised wherever the text is checked, by the source's reader and by
// the rewrite alike, so that both report it in the same words.
#ifndef LINESUBST_TEXTIO_FILES_INVALID_UTF8_H_
#define LINESUBST_TEXTIO_FILES_INVALID_UTF8_H_

#include <cstdint>
#include <string_view>

namespace linesubst {

// Raises EEncodingError for the source `name`, naming its full path and
// `offset`, the file offset of the first byte that is not well formed.
[[noreturn]] void RaiseInvalidUtf8(std::u16string_view name, uint64_t offset);

}  // namespace linesubst

#endif  // LINESUBST_TEXTIO_FILES_INVALID_UTF8_H_
