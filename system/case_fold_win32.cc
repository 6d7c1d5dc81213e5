#include <windows.h>

#include <array>

#include "system/case_fold.h"

namespace linesubst::sys {
namespace {

// CharUpperBuffW would treat a high and a low surrogate that happen to stand
// side by side in the buffer as one character; surrogates have no case of
// their own, so that range is left as it is.
std::array<char16_t, 0x10000>* BuildUpperTable() {
  auto* table = new std::array<char16_t, 0x10000>;
  for (size_t u = 0; u < table->size(); ++u) (*table)[u] = static_cast<char16_t>(u);
  auto* data = reinterpret_cast<wchar_t*>(table->data());
  CharUpperBuffW(data, 0xD800);
  CharUpperBuffW(data + 0xE000, 0x10000 - 0xE000);
  return table;
}

}  // namespace

const char16_t* UpperCaseTable() {
  static const std::array<char16_t, 0x10000>* table = BuildUpperTable();
  return table->data();
}

void LowerCaseInPlace(std::u16string* text) {
  if (text->empty()) return;
  CharLowerBuffW(reinterpret_cast<wchar_t*>(text->data()), static_cast<DWORD>(text->size()));
}

}  // namespace linesubst::sys
