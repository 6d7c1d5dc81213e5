/*
 * Runs a table of texts through SameUntil of the UTF-8 conversion that is not strict, on the plain
 * kernels, and compares the offset returned with the expected one.
 */
#include "driver/rewrite/non_ascii_conversion.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/rewrite/kernels.h"

namespace linesubst {
namespace {

// Into UTF-8, the well-formed characters from `from` on need no converting:
// up to `to`, and past it only to finish one.
TEST(Utf8Conversion, SameUntilStopsWhereConvertingBegins) {
  struct Case {
    const char* name;
    std::string text;
    size_t from, to, expected;
  };
  const std::string a(70, 'a');
  // With 63 letters first, a two-byte character fills offsets 63 and 64, so a limit of 64 falls
  // inside it and 65 comes back; the bad byte at 66 lies past the limit and must not lower that. A
  // character that the piece cuts off gives its own start, 10.
  const Case cases[] = {
      {"ascii", a, 0, 64, 64},
      {"ascii from the middle", a, 10, 70, 70},
      {"two bytes across the end", a.substr(0, 63) + "\xC3\xA9" + "b\xFF", 0, 64, 65},
      {"three bytes across the end", a.substr(0, 63) + "\xE4\xB8\xAD" + "b\xFF", 0, 64, 66},
      {"a bad byte", a.substr(0, 20) + "\xFF" + a, 0, 64, 20},
      {"a lone continuation byte", a.substr(0, 5) + "\x80" + a, 0, 64, 5},
      {"cut off by the piece's end", a.substr(0, 10) + "\xE4\xB8", 0, 12, 10},
      {"from a character on", a.substr(0, 3) + "\xC3\xA9" + a, 3, 64, 64},
  };
  const std::unique_ptr<NonAsciiConversion> utf8 =
      MakeUtf8Conversion(false, *KernelsFor(Level::kPlain).utf8);
  for (const Case& c : cases) {
    const Piece piece = {c.text.data(), c.text.size()};
    EXPECT_EQ(utf8->SameUntil(piece, c.from, c.to), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace linesubst
