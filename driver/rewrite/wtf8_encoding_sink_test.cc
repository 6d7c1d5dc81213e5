#include "driver/rewrite/wtf8_encoding_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/rewrite/utf16_to_wtf8.h"
#include "system/codepage.h"
#include "system/portable/utf.h"
#include "tests/support/kernel_forms.h"
#include "tests/support/string_sink.h"

namespace linesubst {
namespace {

using testing::StringSink;

// Whatever the writes cut, in every form of the kernels, the sink passes on
// what the system's own conversion makes of the text: into code pages of
// one and two bytes, and into UTF-8, unpaired surrogates included.
TEST(Wtf8EncodingSink, EncodesAsTheSystemDoes) {
  std::u16string text =
      u"plain ASCII, caf\u00E9 \u00C0\u00FF\u0080\u0100 \u4E2D\u6587 \U0001F600 \u20AC";
  text += std::u16string(1, u'\xD800') + u"x" + std::u16string(1, u'\xDFFF') + u"\r\n";
  // Halves that the rewrite may put side by side, each kept apart in the
  // text it is given: a pair, then two high halves and a low one.
  text += std::u16string(u"\xDBFF\xDC00 \xD800\xD800\xDC01 \xDC00\xD800", 10);
  // Long enough for several 64-byte steps, with the characters at every
  // place of one.
  std::u16string long_text;
  for (int k = 0; k < 40; ++k) long_text += text.substr(static_cast<size_t>(k % 7)) + u"ab";
  const std::string wtf8 = Wtf8Of(long_text);
  const std::vector<const Utf8Kernels*> forms = testing::FormsHere(&Kernels::utf8);
  for (const uint32_t cp : {1252u, 1250u, 932u, sys::kCodePageUtf8}) {
    const sys::CodePageTable* table = sys::CodePageTableFor(cp);
    ASSERT_TRUE(table != nullptr || cp == sys::kCodePageUtf8);
    std::string expected;
    if (table == nullptr) {
      expected = sys::EncodeUtf8(long_text);
    } else {
      // Unit by unit, as the code page's conversion takes a pair's units.
      for (const char16_t u : long_text) expected += sys::WideToMultiByte(cp, std::u16string(1, u));
    }
    for (const Utf8Kernels* form : forms) {
      for (const size_t step : {size_t{1}, size_t{3}, size_t{64}, size_t{1000}, wtf8.size()}) {
        StringSink out;
        Wtf8EncodingSink sink(table, &out, *form);
        for (size_t at = 0; at < wtf8.size(); at += step) {
          sink.Write(std::string_view(wtf8).substr(at, step));
        }
        sink.Finish();
        EXPECT_EQ(out.bytes(), expected) << cp << " in steps of " << step;
      }
    }
  }
}

}  // namespace
}  // namespace linesubst
