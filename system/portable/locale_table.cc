#include "system/portable/locale_table.h"

#include <string>

namespace linesubst::sys {
namespace {

// The locales that share a pair of code pages, as keys "ll", "ll_TT",
// "ll@modifier" and "ll_TT@modifier" separated by spaces.
struct Group {
  CodePagePair pages;
  std::string_view keys;
};

// Windows' locale data for the same language, script and territory. A
// locale served by Unicode only has no code pages of its own: it gives 65001
// where Windows can make it the system locale, and elsewhere (it has no
// locale id) Windows keeps the default, as for a language it does not know.
// A glibc name without a modifier is in the script glibc writes it in: sr is
// Cyrillic, iu syllabics.
constexpr Group kGroups[] = {
    {{1252, 437}, "az_IR be@latin bo_IN de_IT en om_KE"},
    {{1252, 850},
     "af br ca co cy da de dsb en_AG en_AU en_BW en_CA en_GB en_HK en_IE en_NG en_NZ en_SC en_ZM "
     "es eu ff fi fo fr fy ga gd gl hsb id is it kl lb ms nb nl nn no nso oc pt quz rm se sv tn "
     "wa wo xh zu"},
    {{1250, 852}, "bs cs hr hu pl ro sk sl sq sr@latin tk"},
    {{1251, 855}, "sr"},
    {{1251, 866}, "az@cyrillic be bg ky mk mn ru sah tg tt uk uz@cyrillic"},
    {{1253, 737}, "el"},
    {{1254, 857}, "az tr uz"},
    {{1255, 862}, "he"},
    {{1256, 720}, "ar ckb fa pa_PK sd ug ur"},
    {{1257, 775}, "et lt lv"},
    {{1258, 1258}, "vi"},
    {{874, 874}, "th"},
    {{932, 932}, "ja"},
    {{936, 936}, "zh"},
    {{949, 949}, "ko"},
    {{950, 950}, "cmn_TW zh_HK zh_MO zh_TW"},
    {{65001, 65001},
     "am as bn bo chr dv dz gu hi hy iu ka kk km kn kok ks@devanagari lo mi ml mni mr mt my ne om "
     "or pa ps sa sd@devanagari si so_SO st syr ta te ti ts ve yi"},
};

// C, POSIX, English (United States), and whatever Windows does not know.
constexpr CodePagePair kDefault = {1252, 437};

bool HasKey(std::string_view keys, std::string_view key) {
  while (!keys.empty()) {
    const size_t end = keys.find(' ');
    if (keys.substr(0, end) == key) return true;
    if (end == std::string_view::npos) break;
    keys.remove_prefix(end + 1);
  }
  return false;
}

const CodePagePair* Find(std::string_view key) {
  for (const Group& g : kGroups) {
    if (HasKey(g.keys, key)) return &g.pages;
  }
  return nullptr;
}

}  // namespace

CodePagePair CodePagesForLocale(std::string_view locale) {
  // language[_territory][.codeset][@modifier]
  std::string_view modifier;
  const size_t at = locale.find('@');
  if (at != std::string_view::npos) {
    modifier = locale.substr(at);
    locale = locale.substr(0, at);
  }
  locale = locale.substr(0, locale.find('.'));
  const std::string_view language = locale.substr(0, locale.find('_'));
  std::string keys[] = {std::string(locale) + std::string(modifier),
                        std::string(language) + std::string(modifier), std::string(locale),
                        std::string(language)};
  for (const std::string& key : keys) {
    if (const CodePagePair* pages = Find(key)) return *pages;
  }
  return kDefault;
}

}  // namespace linesubst::sys
