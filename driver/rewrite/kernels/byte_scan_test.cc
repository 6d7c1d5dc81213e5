#include "driver/rewrite/kernels/byte_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/kernel_forms.h"

namespace linesubst {
namespace {

// The offsets each form marks in `data`, block by block as the rewriter asks.
std::vector<uint32_t> Marks(const ByteScan& scan, const std::string& data,
                            const ByteScanSpec& spec) {
  std::vector<uint32_t> all;
  std::vector<uint64_t> masks(64);
  std::vector<uint32_t> offsets(4096 + 16);
  for (size_t lo = 0; lo < data.size(); lo += 4096) {
    const size_t hi = std::min(data.size(), lo + 4096);
    scan.mark(data.data(), data.size(), lo, hi, spec, masks.data());
    uint32_t* end =
        scan.flatten(masks.data(), (hi - lo + 63) / 64, static_cast<uint32_t>(lo), offsets.data());
    all.insert(all.end(), offsets.data(), end);
  }
  return all;
}

std::array<char16_t, 256> FoldedLatin1() {
  std::array<char16_t, 256> keys;
  for (int b = 0; b < 256; ++b) {
    keys[static_cast<size_t>(b)] = static_cast<char16_t>(b >= 'a' && b <= 'z' ? b - 32 : b);
  }
  return keys;
}

// The plain form marks exactly what the rule names; the vector forms, where
// the processor has them, mark the same on the same data.
TEST(ByteScan, EveryFormMarksWhatTheRuleNames) {
  std::mt19937 random(3);
  // Zero bytes too: an unused term must not stand for byte 0.
  const std::string alphabet("abAB\r\n x\xE9#\0", 11);
  std::string data;
  for (int i = 0; i < 20000; ++i) data += alphabet[random() % alphabet.size()];
  // CR LF across the first vector step and across a block, and a lone CR
  // and a lone LF on either side of a block's end.
  data.replace(63, 2, "\r\n");
  data.replace(4095, 2, "\r\n");
  data.replace(8191, 2, "\rx");
  data.replace(12287, 2, "x\n");
  // A space folded as X: a set of two terms, which not every vector step
  // takes.
  std::array<char16_t, 256> space_as_x = FoldedLatin1();
  space_as_x[' '] = u'X';
  // Space and # folded as X as well: a set of three terms, which the
  // vector scans fill up to four.
  std::array<char16_t, 256> three_as_x = space_as_x;
  three_as_x['#'] = u'X';
  struct Case {
    std::u16string folded;
    bool never_matches;
    const std::array<char16_t, 256>& keys;
  };
  const Case cases[] = {{u"AB", false, FoldedLatin1()},     {u"B", false, FoldedLatin1()},
                        {u"", true, FoldedLatin1()},        {u"\x00E9", false, FoldedLatin1()},
                        {u"AXXXXB", false, FoldedLatin1()}, {u"XA", false, space_as_x},
                        {u"AX", false, space_as_x},         {u"XA", false, three_as_x},
                        {u"AX", false, three_as_x},         {u"XX", false, three_as_x}};
  for (const Case& c : cases) {
    const ByteScanSpec spec = MakeByteScanSpec(c.folded, c.never_matches, c.keys);
    for (size_t n : {data.size(), size_t{1}, size_t{63}, size_t{64}, size_t{65}, size_t{4097}}) {
      const std::string piece = data.substr(0, n);
      std::vector<uint32_t> expected;
      for (size_t k = 0; k < piece.size(); ++k) {
        if (NeedsWork(piece.data(), piece.size(), k, spec)) {
          expected.push_back(static_cast<uint32_t>(k));
        }
      }
      for (const Level level : testing::LevelsHere()) {
        EXPECT_EQ(Marks(*KernelsFor(level).byte_scan, piece, spec), expected)
            << n << " at level " << static_cast<int>(level);
      }
    }
  }
}

// Every form marks what the rule names on bytes of any value, for sets of
// one to four terms of any byte, with and without last terms, at any
// distance.
TEST(ByteScan, EveryFormMarksWhatTheRuleNamesOnAnyBytes) {
  std::mt19937 random(14);
  for (int round = 0; round < 300; ++round) {
    std::string data(1 + random() % 9000, '\0');
    for (char& c : data) {
      const unsigned pick = random() % 16;
      c = static_cast<char>(pick == 0 ? '\r' : pick == 1 ? '\n' : random());
    }
    ByteScanSpec spec;
    spec.vectorizable = true;
    // Line ends are the rule's own, never in a set: no line holds one.
    const auto terms = [&](ByteTerms* set, std::array<bool, 256>* bytes) {
      set->count = 1 + static_cast<int>(random() % ByteTerms::kMax);
      for (int t = 0; t < set->count; ++t) {
        set->mask[t] = random() % 2 ? 0x20 : 0;
        do {
          set->value[t] = static_cast<uint8_t>(random() | set->mask[t]);
        } while ((set->value[t] & ~0x20) == '\r' || (set->value[t] & ~0x20) == '\n');
      }
      for (int b = 0; b < 256; ++b) {
        for (int t = 0; t < set->count; ++t) {
          if ((b | set->mask[t]) == set->value[t]) (*bytes)[static_cast<size_t>(b)] = true;
        }
      }
    };
    terms(&spec.first_terms, &spec.first);
    if (random() % 3 == 0) {
      spec.last.fill(true);
    } else {
      terms(&spec.last_terms, &spec.last);
      spec.last_offset = 1 + random() % 40;
    }
    std::vector<uint32_t> expected;
    for (size_t k = 0; k < data.size(); ++k) {
      if (NeedsWork(data.data(), data.size(), k, spec))
        expected.push_back(static_cast<uint32_t>(k));
    }
    for (const Level path : testing::LevelsHere()) {
      EXPECT_EQ(Marks(*KernelsFor(path).byte_scan, data, spec), expected)
          << round << " at level " << static_cast<int>(path);
    }
  }
}

}  // namespace
}  // namespace linesubst
