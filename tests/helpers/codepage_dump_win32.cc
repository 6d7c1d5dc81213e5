// Test helper: dumps Windows' own code-page conversions and case mappings
// (codepage_dump.h), calling the system's services directly, character by
// character.
//
//   codepage_dump.exe <folder> case <code page>[:pairs] ...
//
// writes <folder>\case.bin and <folder>\cp<N>.bin.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "tests/helpers/codepage_dump.h"

namespace {

// Flags of 0 let the system substitute for bytes it cannot decode instead of failing the call.
// WriteCodePageDump passes at most 24 bytes at a time, so 64 units leave more than two for each
// byte. A failed call returns 0 and becomes an empty string, dumped as a count of 0.
std::u16string Decode(UINT cp, std::string_view bytes) {
  wchar_t out[64];
  const int n = MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), out, 64);
  return std::u16string(reinterpret_cast<const char16_t*>(out), n > 0 ? n : 0);
}

// At most 12 units arrive at once, so 128 bytes leave ten for each. The two null arguments choose
// the system's own replacement character and ask for no report of its use; for UTF-8 the service
// accepts nothing else there.
std::string Encode(UINT cp, std::u16string_view units) {
  char out[128];
  const int n = WideCharToMultiByte(cp, 0, reinterpret_cast<const wchar_t*>(units.data()),
                                    static_cast<int>(units.size()), out, 128, nullptr, nullptr);
  return std::string(out, n > 0 ? n : 0);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fwprintf(stderr, L"usage: codepage_dump <folder> case <code page>[:pairs] ...\n");
    return 2;
  }
  const std::wstring folder = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::wstring what = argv[i];
    if (what == L"case") {
      FILE* f = _wfopen((folder + L"\\case.bin").c_str(), L"wb");
      if (f == nullptr) return 2;
      linesubst::testing::WriteCaseDump(
          f,
          [](char16_t u) {
            // The service changes its buffer in place, so it gets a local copy. With a length of 1
            // each unit is mapped alone, surrogates included.
            wchar_t w = u;
            CharUpperBuffW(&w, 1);
            return static_cast<char16_t>(w);
          },
          [](char16_t u) {
            wchar_t w = u;
            CharLowerBuffW(&w, 1);
            return static_cast<char16_t>(w);
          });
      std::fclose(f);
      continue;
    }
    // Parsing stops at the first character that is not a digit, so "932:pairs" gives 932 and the
    // suffix is looked for separately.
    const UINT cp = static_cast<UINT>(std::wcstoul(what.c_str(), nullptr, 10));
    const bool pairs = what.find(L":pairs") != std::wstring::npos;
    CPINFO info;
    if (!GetCPInfo(cp, &info)) {
      std::fwprintf(stderr, L"code page %u is unknown\n", cp);
      return 3;
    }
    // Binary mode matters: text mode would write each 0x0A byte as CR LF and put every later count
    // out of place.
    FILE* f = _wfopen((folder + L"\\cp" + std::to_wstring(cp) + L".bin").c_str(), L"wb");
    if (f == nullptr) return 2;
    linesubst::testing::WriteCodePageDump(f,
                                          {[cp](std::string_view b) { return Decode(cp, b); },
                                           [cp](std::u16string_view u) { return Encode(cp, u); }},
                                          pairs);
    std::fclose(f);
  }
  return 0;
}
