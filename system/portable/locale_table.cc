#include "system/portable/locale_table.h"

#include <string>

namespace linesubst::sys {
namespace {

struct Entry {
  std::string_view language;  // "ll" or "ll_TT" (territory entries win)
  CodePagePair pages;
};

// Windows' own choices per language. Territory entries come first where one
// language spans two scripts or two Windows defaults.
constexpr Entry kTable[] = {
    {"zh_TW", {950, 950}},
    {"zh_HK", {950, 950}},
    {"zh_MO", {950, 950}},
    {"zh", {936, 936}},
    {"ja", {932, 932}},
    {"ko", {949, 949}},
    {"en", {1252, 437}},
    // Western European.
    {"af", {1252, 850}},
    {"br", {1252, 850}},
    {"ca", {1252, 850}},
    {"co", {1252, 850}},
    {"cy", {1252, 850}},
    {"da", {1252, 850}},
    {"de", {1252, 850}},
    {"es", {1252, 850}},
    {"eu", {1252, 850}},
    {"fi", {1252, 850}},
    {"fo", {1252, 850}},
    {"fr", {1252, 850}},
    {"fy", {1252, 850}},
    {"ga", {1252, 850}},
    {"gd", {1252, 850}},
    {"gl", {1252, 850}},
    {"id", {1252, 850}},
    {"is", {1252, 850}},
    {"it", {1252, 850}},
    {"lb", {1252, 850}},
    {"ms", {1252, 850}},
    {"nb", {1252, 850}},
    {"nl", {1252, 850}},
    {"nn", {1252, 850}},
    {"no", {1252, 850}},
    {"oc", {1252, 850}},
    {"pt", {1252, 850}},
    {"rm", {1252, 850}},
    {"sv", {1252, 850}},
    {"sw", {1252, 850}},
    // Central European.
    {"bs", {1250, 852}},
    {"cs", {1250, 852}},
    {"hr", {1250, 852}},
    {"hu", {1250, 852}},
    {"pl", {1250, 852}},
    {"ro", {1250, 852}},
    {"sk", {1250, 852}},
    {"sl", {1250, 852}},
    {"sq", {1250, 852}},
    // Cyrillic.
    {"be", {1251, 866}},
    {"bg", {1251, 866}},
    {"kk", {1251, 866}},
    {"ky", {1251, 866}},
    {"mk", {1251, 866}},
    {"mn", {1251, 866}},
    {"ru", {1251, 866}},
    {"sr", {1251, 866}},
    {"tg", {1251, 866}},
    {"tt", {1251, 866}},
    {"uk", {1251, 866}},
    {"el", {1253, 737}},
    {"az", {1254, 857}},
    {"tr", {1254, 857}},
    {"uz", {1254, 857}},
    {"he", {1255, 862}},
    {"yi", {1255, 862}},
    {"ar", {1256, 720}},
    {"fa", {1256, 720}},
    {"ur", {1256, 720}},
    {"et", {1257, 775}},
    {"lt", {1257, 775}},
    {"lv", {1257, 775}},
    {"vi", {1258, 1258}},
    {"th", {874, 874}},
    // Languages that Windows serves with Unicode only.
    {"am", {65001, 65001}},
    {"as", {65001, 65001}},
    {"bn", {65001, 65001}},
    {"gu", {65001, 65001}},
    {"hi", {65001, 65001}},
    {"hy", {65001, 65001}},
    {"ka", {65001, 65001}},
    {"km", {65001, 65001}},
    {"kn", {65001, 65001}},
    {"lo", {65001, 65001}},
    {"ml", {65001, 65001}},
    {"mr", {65001, 65001}},
    {"ne", {65001, 65001}},
    {"or", {65001, 65001}},
    {"pa", {65001, 65001}},
    {"si", {65001, 65001}},
    {"ta", {65001, 65001}},
    {"te", {65001, 65001}},
};

constexpr CodePagePair kDefault = {1252, 437};

}  // namespace

CodePagePair CodePagesForLocale(std::string_view locale) {
  const size_t cut = locale.find_first_of(".@");
  if (cut != std::string_view::npos) locale = locale.substr(0, cut);
  const std::string_view language = locale.substr(0, locale.find('_'));
  for (const Entry& e : kTable) {
    if (e.language == locale || e.language == language) return e.pages;
  }
  return kDefault;
}

}  // namespace linesubst::sys
