// Letter case of single UTF-16 code units.
//
// Windows: CharUpperBuffW and CharLowerBuffW. POSIX: the Unicode simple case
// mappings (a generated table, see scripts/gen_case_table.py). Either way a
// unit maps to exactly one unit, so folding never changes a length.
#ifndef LINESUBST_SYSTEM_CASE_FOLD_H_
#define LINESUBST_SYSTEM_CASE_FOLD_H_

#include <string>

namespace linesubst::sys {

// A table of 65536 units: UpperCaseTable()[u] is the uppercase form of u, or u
// itself when it has none of exactly one unit. Built on first use, then
// shared for the life of the process; never null.
const char16_t* UpperCaseTable();

// Lower-cases every unit of *text by itself.
void LowerCaseInPlace(std::u16string* text);

}  // namespace linesubst::sys

#endif  // LINESUBST_SYSTEM_CASE_FOLD_H_
