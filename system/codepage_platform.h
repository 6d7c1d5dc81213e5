// The part of the code-page service that each system does its own way:
// where a code page's tables come from, and how a code page that has none is
// converted. codepage.cc builds the service on it; codepage_posix.cc and
// codepage_win32.cc give it. Nothing else includes this header.
#ifndef LINESUBST_SYSTEM_CODEPAGE_PLATFORM_H_
#define LINESUBST_SYSTEM_CODEPAGE_PLATFORM_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace linesubst::sys {

struct CodePageTable;

// The tables `code_page` (not UTF-8) converts with, or null where there are
// none. They live as long as the process.
const CodePageTable* TablesOf(uint32_t code_page);

// The conversions of a valid code page without tables, other than UTF-8
// (Windows: one the system converts but cannot give tables for; POSIX:
// none, since there every valid code page has tables).
std::u16string DecodeWithoutTables(uint32_t code_page, std::string_view bytes);
std::string EncodeWithoutTables(uint32_t code_page, std::u16string_view text);

}  // namespace linesubst::sys

#endif  // LINESUBST_SYSTEM_CODEPAGE_PLATFORM_H_
