/*
 * Builds text in one pass from left to right; numbers come out lowest digit first.
 */
#include "failure/message_text.h"

namespace linesubst {

std::u16string FormatText(std::u16string_view format,
                          std::initializer_list<std::u16string_view> args) {
  std::u16string out;
  auto next = args.begin();
  size_t at = 0;
  for (;;) {
    const size_t hole = format.find(u"%s", at);
    if (hole == std::u16string_view::npos || next == args.end()) break;
    out.append(format, at, hole - at);
    out.append(*next++);
    // The search goes on in `format` alone, so a "%s" inside an argument is not filled.
    at = hole + 2;
  }
  out.append(format.substr(at));
  return out;
}

std::u16string DecimalText(uint64_t value) {
  std::u16string digits;
  // Runs at least once, so 0 gives "0".
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value != 0);
  return digits;
}

}  // namespace linesubst
