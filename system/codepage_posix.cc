// Code pages on POSIX. There is no system setting for them, so the ANSI/OEM
// pair comes from the locale the way Windows would choose it, and the
// conversions use tables made from Windows' own code-page data
// (codepage_data.inc, see codepage_lists.h), so that they give what Windows
// gives, best-fit characters included.
//
// A double-byte code page's tables are made at compile time: made at run
// time, their 90 to 140 KB would be fresh pages of memory on every start,
// and their faults alone cost 5 to 8% of a start where it was measured. A
// single-byte one's, a few KB, are made the first time they are needed,
// which keeps the program small.
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "system/codepage.h"
#include "system/codepage_platform.h"
#include "system/portable/codepage_lists.h"
#include "system/portable/codepage_table.h"
#include "system/portable/locale_table.h"
#include "system/portable/utf.h"

namespace linesubst::sys {
namespace {

using namespace std::string_view_literals;

#include "system/codepage_data.inc"

// A code page's tables and, when they are made at run time, the memory they
// point into.
struct OwnedTable {
  CodePageTable table;
  std::unique_ptr<uint16_t[]> decode;
  std::unique_ptr<uint8_t[]> encode;
};

std::string_view Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string_view(v) : std::string_view();
}

CodePagePair LocalePages() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const std::string_view v = Env(name);
    if (!v.empty()) return CodePagesForLocale(v);
  }
  return CodePagesForLocale("");
}

// A setting that is present but not a number names code page 0, which no
// table serves, so the run fails with "Invalid code page" instead of
// silently using another code page.
uint32_t PageFromSetting(const char* name, uint32_t fallback) {
  const std::string_view v = Env(name);
  if (v.empty()) return fallback;
  uint32_t value = 0;
  for (char c : v) {
    if (c < '0' || c > '9' || value > 0xFFFFFu) return 0;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value;
}

CodePageSetting SettingNamed(const char* name) {
  const std::string_view value = Env(name);
  if (value.empty()) return {};
  return {DecodeUtf8Escaped(name), DecodeUtf8Escaped(value)};
}

}  // namespace

const CodePageTable* TablesOf(uint32_t code_page) {
  static std::map<uint32_t, std::unique_ptr<OwnedTable>>* made =
      new std::map<uint32_t, std::unique_ptr<OwnedTable>>;
  const auto it = made->find(code_page);
  if (it != made->end()) return &it->second->table;
  const CodePageEntry* entry =
      std::find_if(std::begin(kCodePages), std::end(kCodePages),
                   [code_page](const CodePageEntry& e) { return e.code_page == code_page; });
  if (entry == std::end(kCodePages)) return nullptr;
  auto owned = std::make_unique<OwnedTable>();
  CodePageTable& table = owned->table;
  table.code_page = code_page;
  table.lone_lead = entry->lone_lead;
  // Each lead byte's row of table.single, and each high byte's row of the
  // encoding side.
  uint16_t rows[2][256];
  const uint16_t* lead_row = rows[0];
  const uint16_t* encode_row = rows[1];
  if (entry->compiled != nullptr) {
    const CompiledTables& compiled = *entry->compiled;
    table.single = compiled.decode;
    lead_row = compiled.lead_row;
    encode_row = compiled.encode_row;
    for (size_t h = 0; h < 256; ++h) table.to_code[h] = compiled.encode + encode_row[h] * 256u;
  } else {
    const CodePageLists& lists = *entry->lists;
    owned->decode = std::make_unique<uint16_t[]>(DecodeRows(lists) * 256);
    owned->encode = std::make_unique<uint8_t[]>(EncodeRows(lists) * 256);
    FillDecoding(lists, owned->decode.get(), rows[0]);
    FillEncoding<uint8_t>(lists, owned->encode.get(), rows[1]);
    table.single = owned->decode.get();
    for (size_t h = 0; h < 256; ++h) table.to_byte[h] = owned->encode.get() + encode_row[h] * 256u;
  }
  for (size_t b = 0; b < 256; ++b) {
    if (lead_row[b] != 0) table.trail[b] = table.single + lead_row[b] * 256u;
  }
  const CodePageTable* result = &owned->table;
  made->emplace(code_page, std::move(owned));
  return result;
}

uint32_t AnsiCodePage() {
  static const uint32_t cp = PageFromSetting("LINESUBST_ACP", LocalePages().ansi);
  return cp;
}

CodePageSetting AnsiCodePageSetting() { return SettingNamed("LINESUBST_ACP"); }

CodePageSetting OemCodePageSetting() { return SettingNamed("LINESUBST_OEMCP"); }

uint32_t OemCodePage() {
  static const uint32_t cp = PageFromSetting("LINESUBST_OEMCP", LocalePages().oem);
  return cp;
}

bool IsCodePageValid(uint32_t code_page) {
  return code_page == kCodePageUtf8 || TablesOf(code_page) != nullptr;
}

std::u16string DecodeWithoutTables(uint32_t, std::string_view) { return std::u16string(); }

std::string EncodeWithoutTables(uint32_t, std::u16string_view) { return std::string(); }

}  // namespace linesubst::sys
