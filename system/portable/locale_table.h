// Which ANSI and OEM code pages a Windows system uses for a locale.
//
// Pure; used by the POSIX backend, which has no such setting of its own, so
// that a Linux run and a Windows run with the same locale write the same bytes.
#ifndef LINESUBST_SYSTEM_PORTABLE_LOCALE_TABLE_H_
#define LINESUBST_SYSTEM_PORTABLE_LOCALE_TABLE_H_

#include <cstdint>
#include <string_view>

namespace linesubst::sys {

struct CodePagePair {
  uint32_t ansi;
  uint32_t oem;
};

// `locale` is a POSIX locale name such as "de_DE.UTF-8", "sr_RS@latin", "C"
// or "POSIX"; the codeset is ignored, and so is a modifier that names no
// script. The pair is the one Windows' locale data gives the same language,
// script and territory; a territory Windows does not know gives the
// language's. A locale Windows serves with Unicode only gives 65001/65001,
// or 1252/437 where Windows cannot make it the system locale. Empty, C,
// POSIX and names of languages Windows does not know give 1252/437.
CodePagePair CodePagesForLocale(std::string_view locale);

}  // namespace linesubst::sys

#endif  // LINESUBST_SYSTEM_PORTABLE_LOCALE_TABLE_H_
