#include "driver/rewrite/utf16_to_wtf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/kernel_forms.h"

namespace linesubst {
namespace {

// Every unit comes back from the UTF-8 made of it, lone surrogates included.
TEST(Utf16ToWtf8, UnitsComeBack) {
  const std::u16string text = u"ab\u00E9\u4E2D\U0001F600" + std::u16string(1, u'\xD800') + u"x" +
                              std::u16string(1, u'\xDFFF');
  std::string le;
  for (const char16_t u : text) le += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
  for (const Utf16Narrow* form : testing::FormsHere(&Kernels::utf16_narrow)) {
    for (size_t step : {1, 2, 3, 100}) {
      Utf16ToWtf8 convert(false, *form);
      std::string utf8;
      for (size_t at = 0; at < le.size(); at += step) {
        utf8 += convert.Feed(std::string_view(le).substr(at, step));
      }
      utf8 += convert.Finish();
      std::u16string back;
      for (size_t at = 0; at < utf8.size();) {
        if (static_cast<uint8_t>(utf8[at]) < 0x80) {
          back += static_cast<char16_t>(utf8[at++]);
          continue;
        }
        char16_t units[2];
        size_t count;
        at += Wtf8UnitsAt(utf8.data() + at, units, &count);
        back.append(units, count);
      }
      EXPECT_EQ(back, text) << step;
    }
  }
}

}  // namespace
}  // namespace linesubst
