#include "driver/command_line.h"

#include <gtest/gtest.h>

#include "system/portable/utf.h"

namespace linesubst {
namespace {

// Arguments joined by ";" for readable failures.
std::string Joined(const std::vector<std::u16string>& arguments) {
  std::string out;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i) out += ";";
    out += sys::EncodeUtf8(arguments[i]);
  }
  return out;
}

TEST(SplitCommandLine, Table) {
  struct Case {
    std::u16string line;  // what follows the program's name
    std::string expected;
    size_t count;
  };
  const Case cases[] = {
      {u"a.txt b.txt %1 X", "a.txt;b.txt;%1;X", 4},
      {u"\"my file.txt\" out.txt ab \"x y\"", "my file.txt;out.txt;ab;x y", 4},
      {u"a\"b c\"d", "ab cd", 1},
      {u"a.txt b.txt \"\" X", "a.txt;b.txt;X", 3},
      {u"x \"open end", "x;open end", 2},
      {u"", "", 0},
      {u"   \t ", "", 0},
      // Every control character separates; U+00A0 does not.
      {u"a\x01"
       u"b\tc\rd\ne\x1F"
       u"f",
       "a;b;c;d;e;f", 6},
      {u"a\u00A0b", "a\u00A0b", 1},
      // Backslashes are ordinary, also before a quote.
      {u"\"C:\\dir\\\" next", "C:\\dir\\;next", 2},
      {u"a\\\"b c\"", "a\\b c", 1},
      // Two quotes in a row add nothing; quotes alone make no argument.
      {u"a\"\"b \"\"\"\" c", "ab;c", 2},
      {u"\"\"", "", 0},
  };
  for (const Case& c : cases) {
    const auto arguments = SplitCommandLine(u"linesubst.exe " + c.line);
    EXPECT_EQ(Joined(arguments), c.expected) << "line: " << sys::EncodeUtf8(c.line);
    EXPECT_EQ(arguments.size(), c.count) << "line: " << sys::EncodeUtf8(c.line);
  }
}

TEST(SplitCommandLine, SkipsTheProgramNameHoweverItIsWritten) {
  EXPECT_EQ(Joined(SplitCommandLine(u"\"C:\\Program Files\\x.exe\" a")), "a");
  EXPECT_EQ(Joined(SplitCommandLine(u"  x.exe")), "");
  EXPECT_EQ(Joined(SplitCommandLine(u"\"\" x.exe a")), "a");
}

}  // namespace
}  // namespace linesubst
