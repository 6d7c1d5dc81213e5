// The rewrite done the plain way, for checking the program's streaming one:
// the whole text in memory, split into lines, each line searched position by
// position and compared unit by unit, the lines joined again. Slow and
// obvious on purpose.
#ifndef LINESUBST_TESTS_REFERENCE_WHOLE_BUFFER_H_
#define LINESUBST_TESTS_REFERENCE_WHOLE_BUFFER_H_

#include <string>
#include <string_view>

#include "tests/reference/string_list.h"
#include "textio/encodings/encoding.h"

namespace linesubst::reference {

// The replace rule: at each position from the left, a match of `from`
// (compared after mapping each unit through `upper`) is replaced by `to` and
// the search goes on behind it; an empty `from` matches nothing.
std::u16string ReplaceAllIgnoreCase(std::u16string_view line, std::u16string_view from,
                                    std::u16string_view to, const char16_t* upper);

// Replaces within every line of `list`, first to last, storing each result
// back in place.
void ReplaceInEveryLine(TStringList* list, std::u16string_view from, std::u16string_view to,
                        const char16_t* upper);

// What the run writes for a source holding `bytes`, with `ansi` as the ANSI
// encoding: loaded, replaced line by line and saved. Raises EEncodingError for
// bad UTF-8 after a UTF-8 signature, as the run does.
std::string RewriteBytes(std::string_view bytes, std::u16string_view from, std::u16string_view to,
                         const TEncoding& ansi, const char16_t* upper);

}  // namespace linesubst::reference

#endif  // LINESUBST_TESTS_REFERENCE_WHOLE_BUFFER_H_
