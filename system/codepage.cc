// The conversions both systems share: UTF-8 by the program's own code, every
// other code page by its tables where it has them (codepage_platform.h).
#include "system/codepage.h"

#include "system/codepage_platform.h"
#include "system/portable/codepage_table.h"
#include "system/portable/utf.h"

namespace linesubst::sys {

const CodePageTable* CodePageTableFor(uint32_t code_page) {
  return code_page == kCodePageUtf8 ? nullptr : TablesOf(code_page);
}

// UTF-8 is converted by the code both builds share: it replaces each bad
// sequence as Windows documents, where Wine's conversion drops a byte after
// a bad sequence at the very end of its input.
std::u16string MultiByteToWide(uint32_t code_page, std::string_view bytes) {
  if (code_page == kCodePageUtf8) return DecodeUtf8Lenient(bytes);
  const CodePageTable* table = TablesOf(code_page);
  return table ? DecodeWithTable(*table, bytes) : DecodeWithoutTables(code_page, bytes);
}

size_t CompletePrefix(uint32_t code_page, std::string_view bytes) {
  if (code_page == kCodePageUtf8) return Utf8CompletePrefix(bytes);
  // Without tables, the system's conversion ends no character early.
  const CodePageTable* table = TablesOf(code_page);
  return table ? CompletePrefixWithTable(*table, bytes) : bytes.size();
}

std::string WideToMultiByte(uint32_t code_page, std::u16string_view text) {
  if (code_page == kCodePageUtf8) return EncodeUtf8(text);
  const CodePageTable* table = TablesOf(code_page);
  return table ? EncodeWithTable(*table, text) : EncodeWithoutTables(code_page, text);
}

}  // namespace linesubst::sys
