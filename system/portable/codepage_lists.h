// A code page as lists of what it has beyond a few rules, the form in which
// the Linux build keeps Windows' code-page data (system/codepage_data.inc,
// made by scripts/gen_codepage_tables.py), and the tables of
// codepage_table.h made from them.
//
// The rules: a byte below 0x80 is itself both ways; a lead byte by itself
// decodes to 0; a code the lists leave out decodes to the code page's
// lone-lead character; a character is written as the last code listed as
// its own, then as its best-fit code if it has one, and else as the
// code page's default character.
//
// Everything here is constexpr, so that tables can be made at compile time
// as well as at run time.
#ifndef LINESUBST_SYSTEM_PORTABLE_CODEPAGE_LISTS_H_
#define LINESUBST_SYSTEM_PORTABLE_CODEPAGE_LISTS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace linesubst::sys {

// Consecutive codes from `code`, and their characters. As a best fit: the
// characters written as `code`.
struct CodeChars {
  uint16_t code;
  std::u16string_view chars;
};

// `count` consecutive codes from `code`, and as many consecutive characters
// from `first`.
struct CodeRange {
  uint16_t code;
  char16_t first;
  uint16_t count;
};

// Where a list packed into 16-bit units lies. Packed, the lists hold no
// pointer, and so take no relocation when the program starts: each
// CodeChars is its code, its count and its characters; each CodeRange its
// code, first character and count.
struct Units {
  const uint16_t* begin = nullptr;
  const uint16_t* end = nullptr;
};

template <typename T, size_t N>
constexpr size_t PackedSize(const T (&list)[N]) {
  size_t size = 0;
  for (const T& item : list) {
    if constexpr (std::is_same_v<T, CodeChars>) {
      size += 2 + item.chars.size();
    } else {
      size += 3;
    }
  }
  return size;
}

template <size_t kSize, typename T, size_t N>
constexpr std::array<uint16_t, kSize> PackList(const T (&list)[N]) {
  std::array<uint16_t, kSize> units{};
  size_t at = 0;
  for (const T& item : list) {
    units[at++] = item.code;
    if constexpr (std::is_same_v<T, CodeChars>) {
      units[at++] = static_cast<uint16_t>(item.chars.size());
      for (char16_t u : item.chars) units[at++] = u;
    } else {
      units[at++] = item.first;
      units[at++] = item.count;
    }
  }
  return units;
}

template <const auto& kList>
constexpr auto kPacked = PackList<PackedSize(kList)>(kList);

// The packed form of a list; Units{} for none.
template <const auto& kList>
constexpr Units Pack{kPacked<kList>.data(), kPacked<kList>.data() + kPacked<kList>.size()};

struct LeadRange {
  uint8_t low, high;  // both 0 after the last
};

struct CodePageLists {
  uint16_t code_page;
  uint8_t default_char;
  char16_t lone_lead;
  LeadRange leads[6];
  Units chars;     // CodeChars: the codes that are characters
  Units ranges;    // CodeRange: more of them, listed after `chars`
  Units best_fit;  // CodeChars
};

// Calls f(code, character) for each code listed as a character, in order.
template <typename F>
constexpr void ForEachChar(const CodePageLists& lists, F f) {
  for (const uint16_t* c = lists.chars.begin; c != lists.chars.end; c += 2 + c[1]) {
    for (size_t k = 0; k < c[1]; ++k) f(c[0] + k, c[2 + k]);
  }
  for (const uint16_t* r = lists.ranges.begin; r != lists.ranges.end; r += 3) {
    for (size_t k = 0; k < r[2]; ++k) f(r[0] + k, r[1] + k);
  }
}

// Calls f(code, character) for each best-fit character.
template <typename F>
constexpr void ForEachBestFit(const CodePageLists& lists, F f) {
  for (const uint16_t* c = lists.best_fit.begin; c != lists.best_fit.end; c += 2 + c[1]) {
    for (size_t k = 0; k < c[1]; ++k) f(c[0], c[2 + k]);
  }
}

constexpr bool DoubleByte(const CodePageLists& lists) { return lists.leads[0].high != 0; }

// The rows of 256 units the decoding side takes: each byte's character, then
// one per lead byte.
constexpr size_t DecodeRows(const CodePageLists& lists) {
  size_t rows = 1;
  for (const LeadRange& r : lists.leads) {
    if (r.high != 0) rows += r.high - r.low + 1u;
  }
  return rows;
}

// Which high bytes of UTF-16 units encode to anything but the default
// character: ASCII's, and those of the characters listed.
constexpr std::array<bool, 256> UsedHighBytes(const CodePageLists& lists) {
  std::array<bool, 256> used{};
  used[0] = true;
  const auto mark = [&used](size_t, size_t u) { used[u >> 8] = true; };
  ForEachChar(lists, mark);
  ForEachBestFit(lists, mark);
  return used;
}

// The rows of 256 codes the encoding side takes: one of the default
// character, which every other high byte shares, and one per used high byte.
constexpr size_t EncodeRows(const CodePageLists& lists) {
  size_t rows = 1;
  for (bool used : UsedHighBytes(lists)) rows += used;
  return rows;
}

// Fills `rows` (DecodeRows(lists) * 256 units) with the decoding side, and
// `lead_row` with each lead byte's row (0 for every other byte). Each is a
// pointer, or an array, which compilers index much faster in a constant
// expression.
template <typename Rows, typename LeadRow>
constexpr void FillDecoding(const CodePageLists& lists, Rows&& rows, LeadRow&& lead_row) {
  for (size_t b = 0; b < 256; ++b) lead_row[b] = 0;
  size_t next = 1;
  for (const LeadRange& r : lists.leads) {
    if (r.high == 0) break;
    for (size_t b = r.low; b <= r.high; ++b) lead_row[b] = static_cast<uint16_t>(next++);
  }
  for (size_t b = 0; b < 256; ++b) {
    rows[b] = lead_row[b] ? 0 : b < 0x80 ? static_cast<uint16_t>(b) : uint16_t{lists.lone_lead};
  }
  for (size_t k = 256; k < next * 256; ++k) rows[k] = lists.lone_lead;
  ForEachChar(lists, [&](size_t code, uint16_t u) {
    rows[code > 0xFF ? lead_row[code >> 8] * 256u + (code & 0xFF) : code] = u;
  });
}

// Fills `rows` (EncodeRows(lists) * 256 codes of type Code) with the
// encoding side, and `row` with each high byte's row; like FillDecoding's.
template <typename Code, typename Rows, typename Row>
constexpr void FillEncoding(const CodePageLists& lists, Rows&& rows, Row&& row) {
  const std::array<bool, 256> used = UsedHighBytes(lists);
  size_t next = 1;
  for (size_t h = 0; h < 256; ++h) row[h] = used[h] ? static_cast<uint16_t>(next++) : 0;
  for (size_t k = 0; k < next * 256; ++k) rows[k] = lists.default_char;
  for (size_t u = 0; u < 0x80; ++u) rows[row[0] * 256u + u] = static_cast<Code>(u);
  const auto put = [&](size_t code, size_t u) {
    rows[row[u >> 8] * 256u + (u & 0xFF)] = static_cast<Code>(code);
  };
  ForEachChar(lists, put);
  ForEachBestFit(lists, put);
}

// A double-byte code page's tables, made at compile time (see
// codepage_posix.cc for why).
template <size_t kDecodeRows, size_t kEncodeRows>
struct DoubleByteTables {
  uint16_t decode[kDecodeRows * 256] = {};
  uint16_t lead_row[256] = {};
  uint16_t encode[kEncodeRows * 256] = {};
  uint16_t encode_row[256] = {};
};

template <size_t kDecodeRows, size_t kEncodeRows>
constexpr DoubleByteTables<kDecodeRows, kEncodeRows> MakeDoubleByteTables(
    const CodePageLists& lists) {
  DoubleByteTables<kDecodeRows, kEncodeRows> tables{};
  FillDecoding(lists, tables.decode, tables.lead_row);
  FillEncoding<uint16_t>(lists, tables.encode, tables.encode_row);
  return tables;
}

// Where a code page's tables made at compile time lie.
struct CompiledTables {
  const uint16_t* decode;
  const uint16_t* lead_row;
  const uint16_t* encode;
  const uint16_t* encode_row;
};

template <const CodePageLists& kLists>
constexpr auto kDoubleByteTables =
    MakeDoubleByteTables<DecodeRows(kLists), EncodeRows(kLists)>(kLists);

template <const CodePageLists& kLists>
constexpr CompiledTables kCompiledTables{
    kDoubleByteTables<kLists>.decode, kDoubleByteTables<kLists>.lead_row,
    kDoubleByteTables<kLists>.encode, kDoubleByteTables<kLists>.encode_row};

// A code page: a single-byte one's lists, a double-byte one's tables made
// at compile time (its lists are then not needed, and not kept).
struct CodePageEntry {
  uint16_t code_page;
  char16_t lone_lead;
  const CodePageLists* lists;
  const CompiledTables* compiled;
};

template <const CodePageLists& kLists>
constexpr CodePageEntry Entry() {
  if constexpr (DoubleByte(kLists)) {
    return {kLists.code_page, kLists.lone_lead, nullptr, &kCompiledTables<kLists>};
  } else {
    return {kLists.code_page, kLists.lone_lead, &kLists, nullptr};
  }
}

}  // namespace linesubst::sys

#endif  // LINESUBST_SYSTEM_PORTABLE_CODEPAGE_LISTS_H_
