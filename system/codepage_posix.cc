// Code pages on POSIX. There is no system setting for them, so the ANSI/OEM
// pair comes from the locale the way Windows would choose it, and the
// conversions use tables made at build time from Windows' own code-page data
// (scripts/gen_codepage_tables.py), so that they give what Windows gives,
// best-fit characters included.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "system/codepage.h"
#include "system/portable/codepage_table.h"
#include "system/portable/locale_table.h"
#include "system/portable/utf.h"

namespace linesubst::sys {
namespace {

// One generated code page: blocks by number (see the generator).
struct CodePageData {
  uint16_t code_page;
  uint8_t max_char_size;
  uint16_t unicode_default;  // what a lead byte without its trail byte becomes
  uint16_t single;           // kWideBlocks
  uint16_t lead[256];        // kWideBlocks, or kNoBlock for a byte that is no lead byte
  uint16_t encode[256];      // kByteBlocks (single-byte) or kWideBlocks (double-byte)
};

constexpr uint16_t kNoBlock = 0xFFFF;

#include "system/codepage_data.inc"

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

// The tables of `code_page`, or null when there are none. They point into
// the generated data and live until the process ends.
const CodePageTable* FindTable(uint32_t code_page) {
  static std::map<uint32_t, std::unique_ptr<CodePageTable>>* made =
      new std::map<uint32_t, std::unique_ptr<CodePageTable>>;
  const auto it = made->find(code_page);
  if (it != made->end()) return it->second.get();
  const CodePageData* data =
      std::find_if(std::begin(kCodePages), std::end(kCodePages),
                   [code_page](const CodePageData& d) { return d.code_page == code_page; });
  if (data == std::end(kCodePages)) return nullptr;
  auto table = std::make_unique<CodePageTable>();
  table->code_page = code_page;
  table->single = kWideBlocks[data->single];
  table->lone_lead = static_cast<char16_t>(data->unicode_default);
  for (size_t b = 0; b < 256; ++b) {
    if (data->lead[b] != kNoBlock) table->trail[b] = kWideBlocks[data->lead[b]];
    if (data->max_char_size == 1) {
      table->to_byte[b] = kByteBlocks[data->encode[b]];
    } else {
      table->to_code[b] = kWideBlocks[data->encode[b]];
    }
  }
  const CodePageTable* result = table.get();
  made->emplace(code_page, std::move(table));
  return result;
}

}  // namespace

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

const CodePageTable* CodePageTableFor(uint32_t code_page) {
  return code_page == kCodePageUtf8 ? nullptr : FindTable(code_page);
}

bool IsCodePageValid(uint32_t code_page) {
  return code_page == kCodePageUtf8 || FindTable(code_page) != nullptr;
}

std::u16string MultiByteToWide(uint32_t code_page, std::string_view bytes) {
  if (code_page == kCodePageUtf8) return DecodeUtf8Lenient(bytes);
  const CodePageTable* table = FindTable(code_page);
  return table ? DecodeWithTable(*table, bytes) : std::u16string();
}

size_t CompletePrefix(uint32_t code_page, std::string_view bytes) {
  if (code_page == kCodePageUtf8) return Utf8CompletePrefix(bytes);
  const CodePageTable* table = FindTable(code_page);
  return table ? CompletePrefixWithTable(*table, bytes) : bytes.size();
}

std::string WideToMultiByte(uint32_t code_page, std::u16string_view text) {
  if (code_page == kCodePageUtf8) return EncodeUtf8(text);
  const CodePageTable* table = FindTable(code_page);
  return table ? EncodeWithTable(*table, text) : std::string();
}

}  // namespace linesubst::sys
