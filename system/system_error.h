// Why a call to the system failed, as the system words it.
#ifndef LINESUBST_SYSTEM_SYSTEM_ERROR_H_
#define LINESUBST_SYSTEM_SYSTEM_ERROR_H_

#include <string>

namespace linesubst::sys {

// The system's description of why a call failed, with every trailing
// character from U+0000 to U+0020 and every trailing full stop removed; empty
// when the system has none.
struct SystemError {
  std::u16string text;
};

// Removes trailing U+0000..U+0020 and "." from *text, in any mix.
void TrimSystemText(std::u16string* text);

}  // namespace linesubst::sys

#endif  // LINESUBST_SYSTEM_SYSTEM_ERROR_H_
