// Test helper for the Windows build: which code pages Windows gives a locale.
//
//   locale_probe.exe [<Windows locale name> ...]
//
// First line, for the process itself: GetACP(), GetOEMCP(), then the user
// default locale and the system default locale, each as
// "<name> <default ANSI code page> <default OEM code page> <locale id>" from
// the locale's own data. Then one such line per named locale, or
// "<name> unknown" for a name Windows does not know. A locale served by
// Unicode only has ANSI code page 0. Under Wine, LC_ALL chooses the locales.
#include <windows.h>

#include <cstdio>

namespace {

void PrintLocale(const wchar_t* name) {
  DWORD ansi = 0;
  DWORD oem = 0;
  wchar_t resolved[LOCALE_NAME_MAX_LENGTH] = {};
  const DWORD number = LOCALE_RETURN_NUMBER;
  if (GetLocaleInfoEx(name, LOCALE_SNAME, resolved, LOCALE_NAME_MAX_LENGTH) == 0 ||
      GetLocaleInfoEx(name, LOCALE_IDEFAULTANSICODEPAGE | number, reinterpret_cast<LPWSTR>(&ansi),
                      sizeof(ansi) / sizeof(wchar_t)) == 0 ||
      GetLocaleInfoEx(name, LOCALE_IDEFAULTCODEPAGE | number, reinterpret_cast<LPWSTR>(&oem),
                      sizeof(oem) / sizeof(wchar_t)) == 0) {
    std::printf(" %ls unknown", name);
    return;
  }
  std::printf(" %ls %lu %lu %lx", resolved, ansi, oem, LocaleNameToLCID(resolved, 0));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::printf("%u %u", GetACP(), GetOEMCP());
  wchar_t user[LOCALE_NAME_MAX_LENGTH] = {};
  wchar_t system[LOCALE_NAME_MAX_LENGTH] = {};
  GetUserDefaultLocaleName(user, LOCALE_NAME_MAX_LENGTH);
  GetSystemDefaultLocaleName(system, LOCALE_NAME_MAX_LENGTH);
  PrintLocale(user);
  PrintLocale(system);
  std::printf("\n");
  for (int i = 1; i < argc; ++i) {
    PrintLocale(argv[i]);
    std::printf("\n");
  }
  return 0;
}
