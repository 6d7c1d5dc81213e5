#include "system/system_error.h"

#include <gtest/gtest.h>

#include <string>

#include "system/portable/utf.h"

namespace linesubst::sys {
namespace {

using std::string_literals::operator""s;

TEST(TrimSystemText, TrailingBlanksAndFullStops) {
  struct Case {
    std::u16string text, trimmed;
  };
  // The `s` literals keep an embedded U+0000: the system may count a
  // terminator into the text it hands back.
  const Case cases[] = {
      {u"Access is denied.\r\n"s, u"Access is denied"s},
      {u"No such file or directory"s, u"No such file or directory"s},
      {u"Access is denied.\0"s, u"Access is denied"s},
      {u"a. . \t.\0"s, u"a"s},
      {u"a\0.\0 \0\0"s, u"a"s},
      {u"\0"s, u""s},
      {u"a\x1f\x01"s, u"a"s},
      {u"..."s, u""s},
      {u""s, u""s},
      // Only the end is trimmed, and only U+0000..U+0020 and ".".
      {u"a\0b"s, u"a\0b"s},
      {u"v1.2 x"s, u"v1.2 x"s},
      {u"done!"s, u"done!"s},
      {u"a\x7f"s, u"a\x7f"s},
  };
  for (const Case& c : cases) {
    std::u16string text = c.text;
    TrimSystemText(&text);
    EXPECT_EQ(text, c.trimmed) << EncodeUtf8(c.text);
  }
}

}  // namespace
}  // namespace linesubst::sys
