// Splitting the command line into arguments.
#ifndef LINESUBST_DRIVER_COMMAND_LINE_H_
#define LINESUBST_DRIVER_COMMAND_LINE_H_

#include <string>
#include <string_view>
#include <vector>

namespace linesubst {

// Splits a whole command line, the program's own name first, and returns the
// arguments after that name. Separators are U+0001..U+0020 outside quotes; a
// double quote toggles quoting and is dropped; nothing else is special (a
// backslash is an ordinary character); an unclosed quote runs to the end; an
// argument that comes out empty does not count.
std::vector<std::u16string> SplitCommandLine(std::u16string_view command_line);

}  // namespace linesubst

#endif  // LINESUBST_DRIVER_COMMAND_LINE_H_
