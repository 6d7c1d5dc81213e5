// Test helper: the ANSI and OEM code pages the program takes for each POSIX
// locale name, one "<name> <ANSI> <OEM>" line each.
//
//   locale_code_pages <locale> ...
#include <cstdio>

#include "system/portable/locale_table.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const linesubst::sys::CodePagePair pages = linesubst::sys::CodePagesForLocale(argv[i]);
    std::printf("%s %u %u\n", argv[i], static_cast<unsigned>(pages.ansi),
                static_cast<unsigned>(pages.oem));
  }
  return 0;
}
