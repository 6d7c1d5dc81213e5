/*
 * Serves both case directions from full 65536-entry tables, each expanded from its sorted-out
 * pairs on first use and kept for the life of the process.
 */
#include <array>

#include "system/case_fold.h"

namespace linesubst::sys {
namespace {

struct CasePair {
  char16_t from;
  char16_t to;
};

#include "system/case_table_data.inc"

template <size_t N>
std::array<char16_t, 0x10000>* BuildTable(const CasePair (&pairs)[N]) {
  auto* table = new std::array<char16_t, 0x10000>;
  // Identity comes first, so a unit without a pair, such as a digit or a surrogate, maps to
  // itself.
  for (size_t u = 0; u < table->size(); ++u) (*table)[u] = static_cast<char16_t>(u);
  for (const CasePair& p : pairs) (*table)[p.from] = p.to;
  return table;
}

}  // namespace

const char16_t* UpperCaseTable() {
  static const std::array<char16_t, 0x10000>* table = BuildTable(kSimpleUpper);
  return table->data();
}

void LowerCaseInPlace(std::u16string* text) {
  static const std::array<char16_t, 0x10000>* table = BuildTable(kSimpleLower);
  for (char16_t& u : *text) u = (*table)[u];
}

}  // namespace linesubst::sys
