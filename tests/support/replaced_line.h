// Test support: the program's replace rule over one line, as the stream
// replacer applies it to a line that arrives whole.
#ifndef LINESUBST_TESTS_SUPPORT_REPLACED_LINE_H_
#define LINESUBST_TESTS_SUPPORT_REPLACED_LINE_H_

#include <string>
#include <string_view>

#include "driver/rewrite/replace.h"

namespace linesubst::testing {

inline std::u16string ReplacedLine(std::u16string_view line, std::u16string_view from,
                                   std::u16string_view to, const char16_t* upper) {
  std::u16string out;
  StreamReplacer replacer(from, to, upper);
  replacer.Feed(line, &out);
  replacer.Finish(&out);
  return out;
}

}  // namespace linesubst::testing

#endif  // LINESUBST_TESTS_SUPPORT_REPLACED_LINE_H_
