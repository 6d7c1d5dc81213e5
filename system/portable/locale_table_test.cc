#include "system/portable/locale_table.h"

#include <gtest/gtest.h>

namespace linesubst::sys {
namespace {

TEST(CodePagesForLocale, Table) {
  struct Case {
    const char* locale;
    uint32_t ansi, oem;
  };
  // Each row as Windows' data gives the locale of the same language, script
  // and territory: what a Windows program under Wine gets with LC_ALL set to
  // the name, wherever Wine can make that locale the system one.
  const Case cases[] = {
      // The name's parts: codeset, modifier, territory.
      {"", 1252, 437},
      {"C", 1252, 437},
      {"POSIX", 1252, 437},
      {"C.UTF-8", 1252, 437},
      {"de", 1252, 850},
      {"de_DE.UTF-8@euro", 1252, 850},
      {"de_DE@nonsense", 1252, 850},
      {"xx_YY", 1252, 437},
      // The territory: English (United Kingdom) has OEM 850, English (United
      // States) 437; a locale Windows cannot make the system locale and serves
      // with Unicode only keeps the default; a territory Windows does not know
      // takes the language's.
      {"en_US.UTF-8", 1252, 437},
      {"en_GB.UTF-8", 1252, 850},
      {"en_DK.UTF-8", 1252, 437},
      {"de_IT", 1252, 437},
      {"so_SO", 65001, 65001},
      {"so_KE", 1252, 437},
      {"ar_IN", 1256, 720},
      {"no_NO", 1252, 850},
      {"zh_CN.UTF-8", 936, 936},
      {"zh_SG", 936, 936},
      {"zh_TW.UTF-8", 950, 950},
      {"zh_HK", 950, 950},
      {"cmn_TW", 950, 950},
      // The script, in the modifier or in glibc's choice for the language.
      {"sr_RS", 1251, 855},
      {"sr_RS@cyrillic", 1251, 855},
      {"sr_RS@latin", 1250, 852},
      {"sr_ME.UTF-8@latin", 1250, 852},
      {"bs_BA", 1250, 852},
      {"uz_UZ", 1254, 857},
      {"uz_UZ@cyrillic", 1251, 866},
      {"az_AZ", 1254, 857},
      {"az_AZ@cyrillic", 1251, 866},
      {"az_IR", 1252, 437},
      {"be_BY", 1251, 866},
      {"be_BY@latin", 1252, 437},
      {"tt_RU@iqtelif", 1251, 866},
      {"ca_ES@valencia", 1252, 850},
      {"pa_IN", 65001, 65001},
      {"pa_PK", 1256, 720},
      {"sd_IN", 1256, 720},
      {"sd_IN@devanagari", 65001, 65001},
      {"ks_IN", 1252, 437},
      {"ks_IN@devanagari", 65001, 65001},
      {"iu_CA", 65001, 65001},
      // One of each other pair.
      {"pl_PL.UTF-8", 1250, 852},
      {"ru_RU.UTF-8", 1251, 866},
      {"ru_UA", 1251, 866},
      {"el_GR.UTF-8", 1253, 737},
      {"tr_TR.UTF-8", 1254, 857},
      {"he_IL", 1255, 862},
      {"fa_IR", 1256, 720},
      {"lt_LT", 1257, 775},
      {"vi_VN", 1258, 1258},
      {"th_TH", 874, 874},
      {"ja_JP.UTF-8", 932, 932},
      {"ko_KR.UTF-8", 949, 949},
      {"hi_IN.UTF-8", 65001, 65001},
      {"kk_KZ", 65001, 65001},
  };
  for (const Case& c : cases) {
    const CodePagePair pages = CodePagesForLocale(c.locale);
    EXPECT_EQ(pages.ansi, c.ansi) << c.locale;
    EXPECT_EQ(pages.oem, c.oem) << c.locale;
  }
}

}  // namespace
}  // namespace linesubst::sys
