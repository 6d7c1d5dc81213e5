#include "textio/encodings/encoding.h"

#include <gtest/gtest.h>

#include "failure/failure.h"
#include "system/codepage.h"

namespace linesubst {
namespace {

TEST(GetBufferEncoding, Signatures) {
  const TEncoding& ansi = TEncoding::ANSI();
  struct Case {
    std::string bytes;
    const TEncoding* encoding;
    size_t skip;
  };
  const Case cases[] = {
      {"", &ansi, 0},
      {"\xEF\xBB\xBF", &TEncoding::UTF8(), 3},
      {"\xEF\xBB\xBFx", &TEncoding::UTF8(), 3},
      {"\xEF\xBB", &ansi, 0},
      {"\xFF\xFE", &TEncoding::Unicode(), 2},
      {std::string("\xFF\xFE\0\0", 4), &TEncoding::Unicode(), 2},
      {"\xFE\xFF", &TEncoding::BigEndianUnicode(), 2},
      {"\xFF", &ansi, 0},
      {"\xFE", &ansi, 0},
      {"\xBB\xBF", &ansi, 0},
  };
  for (const Case& c : cases) {
    const TEncoding* found = nullptr;
    EXPECT_EQ(TEncoding::GetBufferEncoding(c.bytes, &found, ansi), c.skip) << c.bytes.size();
    EXPECT_EQ(found, c.encoding) << c.bytes.size();
  }
}

TEST(PreambleForCodePage, OnlyUnicodeCodePagesHaveOne) {
  EXPECT_EQ(PreambleForCodePage(1200), "\xFF\xFE");
  EXPECT_EQ(PreambleForCodePage(1201), "\xFE\xFF");
  EXPECT_EQ(PreambleForCodePage(65001), "\xEF\xBB\xBF");
  EXPECT_EQ(PreambleForCodePage(1252), "");
  EXPECT_EQ(PreambleForCodePage(932), "");
}

TEST(TMBCSEncoding, RefusesAnUnknownCodePage) {
  EXPECT_THROW(TMBCSEncoding(99999), EEncodingError);
  try {
    TMBCSEncoding bad(12345);
  } catch (const EEncodingError& e) {
    EXPECT_EQ(e.Message(), u"Invalid code page");
  }
  EXPECT_EQ(TMBCSEncoding(0).CodePage(), sys::AnsiCodePage());
}

TEST(TUnicodeEncoding, RoundTripsEveryUnit) {
  const std::u16string text(u"A\xD800\u00E9\0", 4);
  for (const TEncoding* e : {&TEncoding::Unicode(), &TEncoding::BigEndianUnicode()}) {
    std::u16string back;
    size_t unused;
    ASSERT_TRUE(e->Decode(e->GetBytes(text), &back, &unused));
    EXPECT_EQ(back, text);
  }
  EXPECT_EQ(TEncoding::BigEndianUnicode().GetBytes(u"A"), std::string("\0A", 2));
}

}  // namespace
}  // namespace linesubst
