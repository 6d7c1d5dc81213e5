/*
 * Trims in place from the end, stopping at the first unit kept.
 */
#include "system/system_error.h"

namespace linesubst::sys {

void TrimSystemText(std::u16string* text) {
  while (!text->empty() && (text->back() <= u' ' || text->back() == u'.')) {
    text->pop_back();
  }
}

}  // namespace linesubst::sys
