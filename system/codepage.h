// The system's code pages and its conversions between them and UTF-16.
//
// Windows: GetACP, GetOEMCP, GetCPInfo, MultiByteToWideChar and
// WideCharToMultiByte, asked once per code page for tables
// (codepage_table.h). POSIX: the pair of code pages that a Windows system
// with the same locale uses (see locale_table.h), overridable with the
// environment settings LINESUBST_ACP and LINESUBST_OEMCP, and tables made
// from Windows' own code-page data, which the tree holds.
#ifndef LINESUBST_SYSTEM_CODEPAGE_H_
#define LINESUBST_SYSTEM_CODEPAGE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "system/portable/codepage_table.h"

namespace linesubst::sys {

// The ANSI code page number. The same for the whole process.
uint32_t AnsiCodePage();

// The OEM code page number. The same for the whole process.
uint32_t OemCodePage();

// A setting by which the user chose the ANSI or the OEM code page instead of
// the system (POSIX: LINESUBST_ACP, LINESUBST_OEMCP), so that a code page
// that cannot be served can be blamed on it: its name and its value as
// given. Empty where the system chose (always on Windows).
struct CodePageSetting {
  std::u16string name;
  std::u16string value;
};
CodePageSetting AnsiCodePageSetting();
CodePageSetting OemCodePageSetting();

// True when the system can convert with `code_page` (GetCPInfo succeeds).
bool IsCodePageValid(uint32_t code_page);

// Bytes to UTF-16, leniently: every byte sequence becomes characters by the
// code page's table; never fails. `code_page` must be valid.
std::u16string MultiByteToWide(uint32_t code_page, std::string_view bytes);

// The length of the longest prefix of `bytes` that ends on a character
// boundary, given that `bytes` starts on one: all of it, less a lead byte (or
// an unfinished UTF-8 sequence) at the end that the next bytes would
// complete. Lets a stream be decoded chunk by chunk with the same result as
// all at once. `code_page` must be valid.
size_t CompletePrefix(uint32_t code_page, std::string_view bytes);

// The tables that `code_page` converts with, or null for UTF-8 (65001) and
// code pages the system does not know. They live as long as the process.
const CodePageTable* CodePageTableFor(uint32_t code_page);

// UTF-16 to bytes with no flags and no default character of the caller's: a
// character the code page lacks becomes the system's substitute (a best-fit
// character or the code page's default character). Never fails. `code_page`
// must be valid.
std::string WideToMultiByte(uint32_t code_page, std::u16string_view text);

}  // namespace linesubst::sys

#endif  // LINESUBST_SYSTEM_CODEPAGE_H_
