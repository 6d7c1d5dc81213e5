// Test helper for the Windows build: waits for a dialog window with the
// given caption and describes it on standard output, one line a fact, in
// UTF-8, line breaks inside texts written as \r and \n:
//
//   caption <text>
//   centred <yes|no>
//   child <class> <style in hex> <text>
//
//   window_probe.exe <caption> <milliseconds to wait>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Utf8(const std::wstring& text) {
  std::wstring escaped;
  for (wchar_t c : text) {
    if (c == L'\r') {
      escaped += L"\\r";
    } else if (c == L'\n') {
      escaped += L"\\n";
    } else {
      escaped += c;
    }
  }
  const int n = WideCharToMultiByte(CP_UTF8, 0, escaped.data(), static_cast<int>(escaped.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, escaped.data(), static_cast<int>(escaped.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::wstring TextOf(HWND window) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

BOOL CALLBACK PrintChild(HWND child, LPARAM) {
  wchar_t class_name[64];
  GetClassNameW(child, class_name, 64);
  const LONG style = GetWindowLongW(child, GWL_STYLE);
  std::printf("child %s %lx %s\n", Utf8(class_name).c_str(), static_cast<unsigned long>(style),
              Utf8(TextOf(child)).c_str());
  // A message box always has a place for its icon; what counts is whether
  // it holds one.
  if (std::wstring(class_name) == L"Static" && (style & SS_TYPEMASK) == SS_ICON) {
    std::printf("icon %s\n", SendMessageW(child, STM_GETICON, 0, 0) ? "yes" : "no");
  }
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  const DWORD deadline = GetTickCount() + static_cast<DWORD>(_wtoi(argv[2]));
  HWND dialog = nullptr;
  while ((dialog = FindWindowW(L"#32770", argv[1])) == nullptr) {
    if (GetTickCount() > deadline) {
      std::printf("no window\n");
      return 1;
    }
    Sleep(50);
  }
  RECT r;
  GetWindowRect(dialog, &r);
  const int dx = (r.left + r.right) / 2 - GetSystemMetrics(SM_CXSCREEN) / 2;
  const int dy = (r.top + r.bottom) / 2 - GetSystemMetrics(SM_CYSCREEN) / 2;
  std::printf("caption %s\n", Utf8(TextOf(dialog)).c_str());
  std::printf("centred %s\n", std::abs(dx) <= 2 && std::abs(dy) <= 2 ? "yes" : "no");
  EnumChildWindows(dialog, PrintChild, 0);
  return 0;
}
