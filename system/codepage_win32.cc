#include <windows.h>

#include <array>
#include <climits>
#include <map>
#include <memory>
#include <vector>

#include "system/codepage.h"
#include "system/codepage_platform.h"
#include "system/portable/codepage_table.h"
#include "system/portable/utf.h"

namespace linesubst::sys {
namespace {

// A code page's tables, asked of the system once: every byte, every lead
// and trail byte pair, every UTF-16 unit. The conversions then give exactly
// what the system's services give, at the speed of a table look-up.
class SystemTables {
 public:
  // Null when the system does not know the code page.
  static std::unique_ptr<SystemTables> Ask(uint32_t code_page) {
    CPINFO info;
    if (!GetCPInfo(code_page, &info) || info.MaxCharSize > 2) return nullptr;
    auto tables = std::make_unique<SystemTables>();
    if (!tables->Fill(code_page, info)) return nullptr;
    return tables;
  }

  const CodePageTable& table() const { return table_; }

 private:
  static std::u16string Decode(uint32_t cp, const std::string& bytes) {
    std::u16string out(bytes.size() + 2, u'\0');
    const int n =
        MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()),
                            reinterpret_cast<wchar_t*>(out.data()), static_cast<int>(out.size()));
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
  }

  static std::string Encode(uint32_t cp, const std::u16string& units) {
    std::string out(units.size() * 2 + 2, '\0');
    const int n = WideCharToMultiByte(cp, 0, reinterpret_cast<const wchar_t*>(units.data()),
                                      static_cast<int>(units.size()), out.data(),
                                      static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
  }

  bool Fill(uint32_t cp, const CPINFO& info) {
    table_.code_page = cp;
    std::array<bool, 256> lead{};
    for (int r = 0; r + 1 < MAX_LEADBYTES && info.LeadByte[r] != 0; r += 2) {
      for (int b = info.LeadByte[r]; b <= info.LeadByte[r + 1]; ++b) lead[b] = true;
    }
    const bool double_byte = info.MaxCharSize == 2;
    return FillSingles(cp, lead) && (!double_byte || FillTrails(cp, lead)) &&
           FillCodes(cp, lead, double_byte);
  }

  // Every byte that is no lead byte is a character of its own: all of them
  // in one call, a unit each.
  bool FillSingles(uint32_t cp, const std::array<bool, 256>& lead) {
    std::string bytes;
    for (int b = 0; b < 256; ++b) {
      if (!lead[b]) bytes.push_back(static_cast<char>(b));
    }
    const std::u16string singles = Decode(cp, bytes);
    if (singles.size() != bytes.size()) return false;
    single_.assign(256, 0);
    for (size_t k = 0; k < bytes.size(); ++k) single_[static_cast<uint8_t>(bytes[k])] = singles[k];
    table_.single = single_.data();
    return true;
  }

  // Each lead byte with every trail byte. A zero byte stays a character of
  // its own after a lead byte, as at the end of the text.
  bool FillTrails(uint32_t cp, const std::array<bool, 256>& lead) {
    trails_.assign(256 * 256, 0);
    for (int b = 0; b < 256; ++b) {
      if (!lead[b]) continue;
      const std::u16string alone = Decode(cp, std::string(1, static_cast<char>(b)));
      if (alone.size() != 1) return false;
      table_.lone_lead = alone[0];
      uint16_t* row = &trails_[static_cast<size_t>(b) * 256];
      std::string pairs;
      for (int t = 1; t < 256; ++t) {
        pairs.push_back(static_cast<char>(b));
        pairs.push_back(static_cast<char>(t));
      }
      const std::u16string units = Decode(cp, pairs);
      if (units.size() == 255) {
        for (int t = 1; t < 256; ++t) row[t] = units[static_cast<size_t>(t - 1)];
      } else {
        for (int t = 1; t < 256; ++t) {
          const char pair[2] = {static_cast<char>(b), static_cast<char>(t)};
          const std::u16string one = Decode(cp, std::string(pair, 2));
          if (one.size() != 1) return false;
          row[t] = one[0];
        }
      }
      row[0] = table_.lone_lead;
      table_.trail[static_cast<size_t>(b)] = row;
    }
    return true;
  }

  // Every unit that is no surrogate in one call, then the surrogates one by
  // one, since two of them side by side would be one character. A lead byte
  // in the output starts a character of two bytes.
  bool FillCodes(uint32_t cp, const std::array<bool, 256>& lead, bool double_byte) {
    std::u16string units;
    for (uint32_t u = 0; u < 0x10000; ++u) {
      if (!IsSurrogate(u)) units.push_back(static_cast<char16_t>(u));
    }
    const std::string encoded = Encode(cp, units);
    codes_.assign(0x10000, 0);
    size_t at = 0;
    for (const char16_t u : units) {
      if (at >= encoded.size()) return false;
      const uint8_t first = static_cast<uint8_t>(encoded[at++]);
      uint16_t code = first;
      if (double_byte && lead[first]) {
        if (at >= encoded.size()) return false;
        code = static_cast<uint16_t>(first << 8 | static_cast<uint8_t>(encoded[at++]));
      }
      codes_[u] = code;
    }
    if (at != encoded.size()) return false;
    for (uint32_t u = 0xD800; u <= 0xDFFF; ++u) {
      const std::string one = Encode(cp, std::u16string(1, static_cast<char16_t>(u)));
      if (one.empty() || one.size() > 2) return false;
      codes_[u] = one.size() == 1 ? static_cast<uint8_t>(one[0])
                                  : static_cast<uint16_t>(static_cast<uint8_t>(one[0]) << 8 |
                                                          static_cast<uint8_t>(one[1]));
    }
    if (double_byte) {
      for (size_t h = 0; h < 256; ++h) table_.to_code[h] = &codes_[h * 256];
    } else {
      bytes_.resize(0x10000);
      for (size_t u = 0; u < 0x10000; ++u) bytes_[u] = static_cast<uint8_t>(codes_[u]);
      for (size_t h = 0; h < 256; ++h) table_.to_byte[h] = &bytes_[h * 256];
    }
    return true;
  }

  CodePageTable table_;
  std::vector<uint16_t> single_;
  std::vector<uint16_t> trails_;
  std::vector<uint16_t> codes_;
  std::vector<uint8_t> bytes_;
};

}  // namespace

// The system's services called directly: for a code page whose conversions
// the tables cannot hold (none of the system's own).
std::u16string DecodeWithoutTables(uint32_t cp, std::string_view bytes) {
  std::u16string out;
  if (bytes.empty()) return out;
  // The source is below 2 GiB, so one call pair covers it.
  const int in_len = static_cast<int>(bytes.size());
  const int n = MultiByteToWideChar(cp, 0, bytes.data(), in_len, nullptr, 0);
  if (n <= 0) return out;
  out.resize(static_cast<size_t>(n));
  MultiByteToWideChar(cp, 0, bytes.data(), in_len, reinterpret_cast<wchar_t*>(out.data()), n);
  return out;
}

std::string EncodeWithoutTables(uint32_t cp, std::u16string_view text) {
  // The services take int counts; text is encoded in chunks that never end
  // inside a surrogate pair.
  constexpr size_t kMaxChunk = INT_MAX / 4;
  std::string out;
  while (!text.empty()) {
    size_t take = text.size() < kMaxChunk ? text.size() : kMaxChunk;
    if (take < text.size() && IsHighSurrogate(text[take - 1])) --take;
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int len = static_cast<int>(take);
    const int n = WideCharToMultiByte(cp, 0, wide, len, nullptr, 0, nullptr, nullptr);
    if (n > 0) {
      const size_t base = out.size();
      out.resize(base + static_cast<size_t>(n));
      WideCharToMultiByte(cp, 0, wide, len, out.data() + base, n, nullptr, nullptr);
    }
    text.remove_prefix(take);
  }
  return out;
}

// The tables live until the process ends, as the encodings that use them do.
const CodePageTable* TablesOf(uint32_t code_page) {
  static std::map<uint32_t, std::unique_ptr<SystemTables>>* asked =
      new std::map<uint32_t, std::unique_ptr<SystemTables>>;
  auto it = asked->find(code_page);
  if (it == asked->end()) it = asked->emplace(code_page, SystemTables::Ask(code_page)).first;
  return it->second ? &it->second->table() : nullptr;
}

uint32_t AnsiCodePage() { return GetACP(); }

uint32_t OemCodePage() { return GetOEMCP(); }

CodePageSetting AnsiCodePageSetting() { return {}; }

CodePageSetting OemCodePageSetting() { return {}; }

bool IsCodePageValid(uint32_t code_page) {
  CPINFO info;
  return GetCPInfo(code_page, &info) != 0;
}

}  // namespace linesubst::sys
