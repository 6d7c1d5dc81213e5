#include "driver/rewrite/wtf8_encoding_sink.h"

#include <gtest/gtest.h>

#include <algorithm>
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

std::string IntoUtf8(const Utf8Kernels& form, const std::vector<std::string_view>& writes) {
  StringSink out;
  Wtf8EncodingSink sink(nullptr, &out, form);
  for (const std::string_view bytes : writes) sink.Write(bytes);
  sink.Finish();
  return out.bytes();
}

// Whether `got` is `want`; where not, the first bytes that differ, rather
// than the whole of texts too long to read.
::testing::AssertionResult SameBytes(std::string_view got, std::string_view want) {
  if (got == want) return ::testing::AssertionSuccess();
  const size_t at = static_cast<size_t>(
      std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin());
  const auto hex = [at](std::string_view bytes) {
    std::string text;
    for (const char b : bytes.substr(at, 8)) {
      text += "0123456789ABCDEF"[static_cast<uint8_t>(b) >> 4];
      text += "0123456789ABCDEF"[static_cast<uint8_t>(b) & 0xF];
      text += ' ';
    }
    return text;
  };
  return ::testing::AssertionFailure()
         << "from byte " << at << " of " << got.size() << " got " << hex(got) << "but want "
         << hex(want) << "of " << want.size();
}

// Into UTF-8, surrogate halves that a rewrite made neighbours pair into one
// character however the writes cut them, a high half is kept back at the end
// of a write for the low one the next may bring, and halves that meet at the
// end of one of the sink's pieces still pair.
TEST(Wtf8EncodingSink, HalvesPairAcrossWritesAndPieces) {
  const std::string high = "\xED\xA0\x80", low = "\xED\xB0\x80";       // U+D800, U+DC00
  const std::string pair = "\xF0\x90\x80\x80", lone = "\xEF\xBF\xBD";  // U+10000, U+FFFD
  constexpr size_t kPiece = Wtf8EncodingSink::kPiece;
  // `size` bytes of ASCII and two-byte characters, the runs the kernels take.
  const auto filler = [](size_t size) {
    std::string bytes;
    while (bytes.size() + 4 <= size) bytes += "a\xC3\xA9z";
    return bytes + std::string(size - bytes.size(), 'a');
  };
  const std::string run = filler(100);
  const struct {
    std::string wtf8, utf8;
  } cases[] = {
      {"x" + high + low + "z", "x" + pair + "z"},
      {"x" + high, "x" + lone},
      {high + "z" + low, lone + "z" + lone},
      {low + high, lone + lone},
      {high + high + low, lone + pair},
      {"\xF0\x9F\x98\x80" + high + low + high, "\xF0\x9F\x98\x80" + pair + lone},
      {run + high + low + run + high, run + pair + run + lone},
      // A high half that ends a piece, with its low half the next one's
      // first bytes; in the first piece, and in a later one.
      {filler(kPiece - 3) + high + low + "z", filler(kPiece - 3) + pair + "z"},
      {filler(2 * kPiece - 3) + high + low + "z", filler(2 * kPiece - 3) + pair + "z"},
      {filler(kPiece - 3) + high + "z", filler(kPiece - 3) + lone + "z"},
  };
  // Every cut near a character of three or four bytes, a piece's end or an
  // end of the text; the cuts in between are alike, and a few stand for all.
  const auto worth_cutting = [](std::string_view text, size_t cut) {
    constexpr size_t kNear = 80;
    if (cut % 1021 == 0 || cut % kPiece < kNear || kPiece - cut % kPiece <= kNear) return true;
    const size_t from = cut < kNear ? 0 : cut - kNear;
    const std::string_view near = text.substr(from, cut + kNear - from);
    return near.size() < 2 * kNear || std::any_of(near.begin(), near.end(), [](char b) {
             return static_cast<uint8_t>(b) >= 0xED;
           });
  };
  for (const auto& c : cases) {
    const std::string_view all(c.wtf8);
    for (const Utf8Kernels* form : testing::FormsHere(&Kernels::utf8)) {
      const std::string whole = IntoUtf8(*form, {all});
      EXPECT_TRUE(SameBytes(whole, c.utf8)) << "one write of " << all.size();
      for (size_t cut = 0; cut <= all.size(); ++cut) {
        if (!worth_cutting(all, cut)) continue;
        EXPECT_TRUE(SameBytes(IntoUtf8(*form, {all.substr(0, cut), all.substr(cut)}), whole))
            << "cut at " << cut << " of " << all.size();
      }
    }
  }
}

}  // namespace
}  // namespace linesubst
