#include "driver/rewrite/double_byte_marks.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "system/codepage.h"
#include "tests/support/kernel_forms.h"

namespace linesubst {
namespace {

// Character by character: which bytes the adjustment leaves marked, for a
// piece whose marks were all clear, or all set, before.
std::vector<bool> Reference(const sys::CodePageTable& table, const std::string& piece,
                            bool marked_before) {
  const auto* b = reinterpret_cast<const uint8_t*>(piece.data());
  std::vector<bool> marks(piece.size(), marked_before);
  for (size_t k = 0; k < piece.size();) {
    if (table.trail[b[k]] != nullptr) {
      if (k + 1 == piece.size() || b[k + 1] == 0) {
        marks[k++] = true;
        continue;
      }
      const std::string pair = piece.substr(k, 2);
      const std::string back =
          sys::WideToMultiByte(table.code_page, sys::MultiByteToWide(table.code_page, pair));
      marks[k] = marks[k] || back != pair;
      marks[k + 1] = false;
      k += 2;
      continue;
    }
    if (b[k] >= 0x80) {
      const std::string one = piece.substr(k, 1);
      marks[k] =
          marks[k] ||
          sys::WideToMultiByte(table.code_page, sys::MultiByteToWide(table.code_page, one)) != one;
    }
    ++k;
  }
  return marks;
}

std::vector<bool> Adjusted(const sys::CodePageTable& table, const DoubleByteClassifier& classifier,
                           const std::string& piece, bool marked_before) {
  DoubleByteMarks marks(table, classifier);
  std::vector<bool> out;
  std::vector<uint64_t> masks(64);
  for (size_t lo = 0; lo < piece.size(); lo += 4096) {
    const size_t hi = std::min(piece.size(), lo + 4096);
    std::fill(masks.begin(), masks.end(), marked_before ? ~uint64_t{0} : 0);
    marks.Adjust(piece, {lo, hi}, masks.data());
    for (size_t k = lo; k < hi; ++k) out.push_back((masks[(k - lo) / 64] >> ((k - lo) % 64)) & 1);
  }
  return out;
}

// The forms this processor can run.
std::vector<const DoubleByteClassifier*> FormsHere() {
  return testing::FormsHere(&Kernels::double_byte_classifier);
}

// Lead bytes in runs of every length and parity, across 64-byte words and
// 4 KiB blocks, zero bytes after them, bytes that do not come back: the
// adjustment agrees with a walk character by character, in every form.
TEST(DoubleByteMarks, AgreeWithAWalkCharacterByCharacter) {
  const std::vector<const DoubleByteClassifier*> forms = FormsHere();
  for (const uint32_t cp : {932u, 936u, 949u, 950u}) {
    const sys::CodePageTable* table = sys::CodePageTableFor(cp);
    ASSERT_NE(table, nullptr);
    std::mt19937 random(cp);
    // Lead bytes of rows that come back whole and of rows with gaps, and
    // trail bytes at the edges of the rows' ranges.
    const char bytes[] = {'\x81', '\x82', '\x9F', '\xE0', '\xED', '\xFC', '\xA4',
                          '\xF9', '\xA1', '\x40', 'n',    '\r',   '\n',   '\0',
                          ' ',    '\xFF', '\x3F', '\x7E', '\x7F', '\x80', '\xFD',
                          '\xFE', '\xA0', '\x87', '\xEE', '\xFA', '\xC8', '\xA3'};
    for (const size_t size : {1, 63, 64, 65, 127, 5000, 9000}) {
      std::string piece(size, ' ');
      for (char& c : piece) c = bytes[random() % sizeof bytes];
      for (const bool marked_before : {false, true}) {
        const std::vector<bool> expected = Reference(*table, piece, marked_before);
        for (size_t form = 0; form < forms.size(); ++form) {
          EXPECT_EQ(Adjusted(*table, *forms[form], piece, marked_before), expected)
              << cp << " size " << size << " form " << form;
        }
      }
    }
  }
}

// Every lead byte with every byte after it, and every byte above 0x7F by
// itself: which characters the vector forms vouch for comes from tables
// built from the code page, and each of their entries is checked here.
TEST(DoubleByteMarks, AgreeOnEveryPair) {
  const std::vector<const DoubleByteClassifier*> forms = FormsHere();
  for (const uint32_t cp : {932u, 936u, 949u, 950u}) {
    const sys::CodePageTable* table = sys::CodePageTableFor(cp);
    ASSERT_NE(table, nullptr);
    std::string piece;
    for (int b = 0x80; b < 0x100; ++b) {
      if (table->trail[b] == nullptr) {
        piece += {static_cast<char>(b), ' '};
        continue;
      }
      for (int t = 1; t < 0x100; ++t) piece += {static_cast<char>(b), static_cast<char>(t)};
    }
    const std::vector<bool> expected = Reference(*table, piece, false);
    for (size_t form = 0; form < forms.size(); ++form) {
      EXPECT_EQ(Adjusted(*table, *forms[form], piece, false), expected) << cp << " form " << form;
    }
  }
}

// The scan's marks made in the same pass as the adjustment, where a form
// does that, equal the scan's own marks adjusted: for sets of first and last
// bytes of every size the vector forms take, last bytes near and past a
// word and a block, and line ends and lead bytes at the edges of words,
// blocks and pieces.
TEST(DoubleByteMarks, MarkInOnePassAsTheScanThenTheAdjustment) {
  const sys::CodePageTable* table = sys::CodePageTableFor(932);
  ASSERT_NE(table, nullptr);
  struct Case {
    std::string first, last;
    size_t last_offset;
  };
  const Case cases[] = {{"", "", 1},
                        {"nN", "", 1},
                        {"nN", "eE", 5},
                        {"aAbB\x81", "\r", 1},
                        {"abcxABCX", "nNeEx\n", 70},
                        {"n", "e", 5000}};
  const char bytes[] = {'n',  'N',    'e',    'E',    'a', 'b',  'x',    '\r',
                        '\n', '\x81', '\x82', '\x40', ' ', '\0', '\xA4', '\xE0'};
  std::mt19937 random(7);
  for (const Case& c : cases) {
    ByteScanSpec spec;
    for (const char b : c.first) spec.first[static_cast<uint8_t>(b)] = true;
    spec.last.fill(c.last.empty());
    for (const char b : c.last) spec.last[static_cast<uint8_t>(b)] = true;
    spec.last_offset = c.last_offset;
    ASSERT_TRUE(TermsFor(spec.first, &spec.first_terms));
    if (!c.last.empty()) {
      ASSERT_TRUE(TermsFor(spec.last, &spec.last_terms));
    }
    spec.vectorizable = true;
    // Random text, then the same with a CR LF, a lone CR and a lone LF
    // across each edge of a word and a block.
    for (const size_t size : {1, 63, 64, 65, 130, 4096 + 70, 9000}) {
      for (int edges = 0; edges < 4; ++edges) {
        std::string piece(size, ' ');
        for (char& b : piece) b = bytes[random() % sizeof bytes];
        for (const size_t edge : {64, 4096, 8192}) {
          if (edges == 0 || edge >= size) continue;
          piece[edge - 1] = edges == 3 ? 'x' : '\r';
          piece[edge] = edges == 2 ? 'x' : '\n';
        }
        for (const DoubleByteClassifier* form : FormsHere()) {
          DoubleByteMarks split(*table, *KernelsFor(Level::kPlain).double_byte_classifier),
              joined(*table, *form);
          std::vector<uint64_t> expected(64), marks(64, ~uint64_t{0});
          for (size_t lo = 0; lo < size; lo += 4096) {
            const size_t hi = std::min(size, lo + 4096);
            KernelsFor(Level::kPlain)
                .byte_scan->mark(piece.data(), size, lo, hi, spec, expected.data());
            split.Adjust(piece, {lo, hi}, expected.data());
            joined.Mark(piece, {lo, hi}, *KernelsFor(Level::kPlain).byte_scan, spec, marks.data());
            for (size_t w = 0; w < (hi - lo + 63) / 64; ++w) {
              ASSERT_EQ(marks[w], expected[w])
                  << "first " << c.first << " size " << size << " at " << lo + 64 * w;
            }
          }
        }
      }
    }
  }
}

// A piece ends where the text given says, not where the memory after it
// happens to hold a zero byte: with lead bytes and other bytes that are not
// zero past its end, at every place of its end within a word, a lead byte
// at the end stays a character by itself, in every form, adjusting alone
// and with the scan's marks made in the same pass.
TEST(DoubleByteMarks, StopAtThePiecesEndWhateverFollowsIt) {
  const DoubleByteClassifier& plain = *KernelsFor(Level::kPlain).double_byte_classifier;
  const ByteScan& scan = *KernelsFor(Level::kPlain).byte_scan;
  // A search text of lead and trail bytes, whose last byte the scan looks
  // for past the piece's end too.
  ByteScanSpec scan_spec;
  scan_spec.first[0x81] = true;
  scan_spec.last[0x40] = true;
  scan_spec.last_offset = 1;
  ASSERT_TRUE(TermsFor(scan_spec.first, &scan_spec.first_terms));
  ASSERT_TRUE(TermsFor(scan_spec.last, &scan_spec.last_terms));
  scan_spec.vectorizable = true;
  const char bytes[] = {'\x81', '\x82', '\xA4', '\xE0', '\x40', '\xA1', 'a', '\r', '\n', ' '};
  // What follows the piece in memory: each starts with a byte that some of
  // the code pages take as a trail byte.
  const std::string fill(64, '\x81');
  const std::string afters[] = {"\x81\x40\x81\xA1\xFE\n" + fill, "\xA1\x81\x40" + fill,
                                "\x40\x81" + fill, "A" + fill};
  std::mt19937 random(17);
  for (const uint32_t cp : {932u, 936u, 949u, 950u}) {
    const sys::CodePageTable* table = sys::CodePageTableFor(cp);
    ASSERT_NE(table, nullptr);
    // Pieces of one word and more up to two words and more, followed in
    // memory by each of `afters`; every other one ends with a lead byte.
    std::vector<std::string> texts;
    for (size_t size = 64; size < 192; ++size) {
      for (const bool lead_last : {false, true}) {
        std::string text(size, ' ');
        for (char& b : text) b = bytes[random() % sizeof bytes];
        if (lead_last) text.replace(size - 2, 2, "a\x81");
        texts.push_back(text);
      }
    }
    DoubleByteMarks split(*table, plain);
    for (const DoubleByteClassifier* form : FormsHere()) {
      DoubleByteMarks alone(*table, *form), joined(*table, *form);
      for (const std::string& text : texts) {
        const size_t size = text.size();
        const std::vector<bool> expected = Reference(*table, text, false);
        for (const std::string& after : afters) {
          const std::string memory = text + after;
          const std::string_view piece(memory.data(), size);
          const std::string where = std::to_string(cp) + " size " + std::to_string(size) +
                                    " before " + std::to_string(static_cast<uint8_t>(after[0]));
          std::vector<uint64_t> adjusted((size + 63) / 64, 0);
          alone.Adjust(piece, {0, size}, adjusted.data());
          for (size_t k = 0; k < size; ++k) {
            EXPECT_EQ((adjusted[k / 64] >> (k % 64)) & 1, expected[k]) << where << " byte " << k;
          }
          std::vector<uint64_t> marks(adjusted.size()), one_pass(marks.size(), ~uint64_t{0});
          scan.mark(piece.data(), size, 0, size, scan_spec, marks.data());
          split.Adjust(piece, {0, size}, marks.data());
          joined.Mark(piece, {0, size}, scan, scan_spec, one_pass.data());
          EXPECT_EQ(one_pass, marks) << where << " in one pass";
        }
      }
    }
  }
}

}  // namespace
}  // namespace linesubst
