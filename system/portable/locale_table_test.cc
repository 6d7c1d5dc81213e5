#include "system/portable/locale_table.h"

#include <gtest/gtest.h>

namespace linesubst::sys {
namespace {

TEST(CodePagesForLocale, Table) {
  struct Case {
    const char* locale;
    uint32_t ansi, oem;
  };
  const Case cases[] = {
      {"", 1252, 437},
      {"C", 1252, 437},
      {"POSIX", 1252, 437},
      {"C.UTF-8", 1252, 437},
      {"en_US.UTF-8", 1252, 437},
      {"en_GB", 1252, 437},
      {"de_DE.UTF-8", 1252, 850},
      {"fr_FR@euro", 1252, 850},
      {"pl_PL.UTF-8", 1250, 852},
      {"cs_CZ", 1250, 852},
      {"ru_RU.UTF-8", 1251, 866},
      {"uk_UA", 1251, 866},
      {"el_GR.UTF-8", 1253, 737},
      {"tr_TR.UTF-8", 1254, 857},
      {"ja_JP.UTF-8", 932, 932},
      {"zh_CN.UTF-8", 936, 936},
      {"zh_TW.UTF-8", 950, 950},
      {"zh_HK", 950, 950},
      {"ko_KR.UTF-8", 949, 949},
      {"hi_IN.UTF-8", 65001, 65001},
      {"hy_AM", 65001, 65001},
      {"ka_GE", 65001, 65001},
      {"xx_YY", 1252, 437},
  };
  for (const Case& c : cases) {
    const CodePagePair pages = CodePagesForLocale(c.locale);
    EXPECT_EQ(pages.ansi, c.ansi) << c.locale;
    EXPECT_EQ(pages.oem, c.oem) << c.locale;
  }
}

}  // namespace
}  // namespace linesubst::sys
