// Filling the program's fixed texts: the failure messages and the usage
// message are built-in texts with "%s" placeholders and counts in decimal.
#ifndef LINESUBST_FAILURE_MESSAGE_TEXT_H_
#define LINESUBST_FAILURE_MESSAGE_TEXT_H_

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace linesubst {

// Fills each "%s" of `format` with the next of `args`, in order; a "%s"
// beyond the arguments stays as it is.
std::u16string FormatText(std::u16string_view format,
                          std::initializer_list<std::u16string_view> args);

// `value` in decimal digits, without sign or leading zeros.
std::u16string DecimalText(uint64_t value);

}  // namespace linesubst

#endif  // LINESUBST_FAILURE_MESSAGE_TEXT_H_
