// Test helper: dumps a build's own code-page conversions and case mappings
// (codepage_dump.h), through the program's system layer: on Linux the
// generated tables, on Windows the tables asked of the system at start-up.
//
//   codepage_dump <folder> case <code page>[:pairs] ...
//
// writes <folder>/case.bin and <folder>/cp<N>.bin.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "system/case_fold.h"
#include "system/codepage.h"
#include "tests/helpers/codepage_dump.h"

int main(int argc, char** argv) {
  using namespace linesubst;
  if (argc < 3) {
    std::fprintf(stderr, "usage: codepage_dump <folder> case <code page>[:pairs] ...\n");
    return 2;
  }
  const std::string folder = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string what = argv[i];
    if (what == "case") {
      std::FILE* f = std::fopen((folder + "/case.bin").c_str(), "wb");
      if (f == nullptr) return 2;
      testing::WriteCaseDump(
          f, [](char16_t u) { return sys::UpperCaseTable()[u]; },
          [](char16_t u) {
            std::u16string one(1, u);
            sys::LowerCaseInPlace(&one);
            return one[0];
          });
      std::fclose(f);
      continue;
    }
    const uint32_t cp = static_cast<uint32_t>(std::strtoul(what.c_str(), nullptr, 10));
    const bool pairs = what.find(":pairs") != std::string::npos;
    if (!sys::IsCodePageValid(cp)) {
      std::fprintf(stderr, "code page %u is unknown\n", cp);
      return 3;
    }
    std::FILE* f = std::fopen((folder + "/cp" + std::to_string(cp) + ".bin").c_str(), "wb");
    if (f == nullptr) return 2;
    testing::WriteCodePageDump(
        f,
        {[cp](std::string_view b) { return sys::MultiByteToWide(cp, b); },
         [cp](std::u16string_view u) { return sys::WideToMultiByte(cp, u); }},
        pairs);
    std::fclose(f);
  }
  return 0;
}
