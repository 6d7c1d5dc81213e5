#include "driver/rewrite/kernels/dense_replace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/kernel_forms.h"

namespace linesubst {
namespace {

// Every form replaces the marked bytes of `word` as the rule says, for
// replacements of none, one and two bytes, or leaves the 64 bytes alone
// where a marked byte is a line end.
void ExpectEveryFormReplaces(const std::string& word, uint64_t marks, const std::string& where) {
  bool line_end_marked = false;
  for (int k = 0; k < 64; ++k) {
    if (((marks >> k) & 1) && (word[k] == '\r' || word[k] == '\n')) line_end_marked = true;
  }
  // In a block of exactly 64 bytes, where the sanitizers see a read past it.
  const std::unique_ptr<char[]> exact(new char[64]);
  std::memcpy(exact.get(), word.data(), 64);
  for (const std::string to : {"", "Q", "\xFFR"}) {
    std::string expected;
    for (int k = 0; k < 64; ++k) expected += ((marks >> k) & 1) ? to : std::string(1, word[k]);
    const std::vector<const DenseReplace*> forms = testing::FormsHere(&Kernels::dense_replace);
    for (size_t form = 0; form < forms.size(); ++form) {
      // Followed by bytes that no form may write.
      std::string out(DenseReplace::kRoom + 16, '?');
      const size_t written =
          forms[form]->replace(exact.get(), marks, to.data(), to.size(), out.data());
      EXPECT_EQ(out.substr(DenseReplace::kRoom), std::string(16, '?')) << where << " form " << form;
      if (line_end_marked) {
        EXPECT_EQ(written, DenseReplace::kNotTaken) << where << " form " << form;
      } else {
        ASSERT_NE(written, DenseReplace::kNotTaken) << where << " form " << form;
        EXPECT_EQ(out.substr(0, written), expected) << where << " form " << form;
      }
    }
  }
}

// Any number of marks, on text with line ends.
TEST(DenseReplace, EveryFormFollowsTheRule) {
  std::mt19937_64 random(8);
  const char alphabet[] = "eEx \r\n\xE9";
  for (int round = 0; round < 2000; ++round) {
    std::string word(64, ' ');
    for (char& c : word) c = alphabet[random() % 7];
    // Sparse, dense and full marks.
    uint64_t marks = random();
    if (round % 3 == 0) marks &= random();
    if (round % 5 == 0) marks = ~uint64_t{0};
    ExpectEveryFormReplaces(word, marks, std::to_string(round));
  }
}

// Every way to mark eight bytes, in each eight of the 64, with bytes of
// any value around them: the forms that go eight bytes at a time look each
// eight's marks up.
TEST(DenseReplace, EveryFormTakesEveryMarkingOfEightBytes) {
  std::mt19937_64 random(10);
  for (int group = 0; group < 8; ++group) {
    for (uint64_t eight = 0; eight < 256; ++eight) {
      std::string word(64, ' ');
      for (char& c : word) c = static_cast<char>(random());
      // The other eights random, or all marked, which puts the output's
      // end near kRoom.
      const uint64_t others = random() % 2 ? random() : ~uint64_t{0};
      const uint64_t marks = (others & ~(uint64_t{0xFF} << (8 * group))) | eight << (8 * group);
      ExpectEveryFormReplaces(word, marks,
                              "marks " + std::to_string(eight) + " at " + std::to_string(group));
    }
  }
}

// Every form replaces a run of words one after the other, and stops before
// a word with fewer than two marks, with a marked line end, or without
// room for it; bytes of any value.
TEST(DenseReplace, EveryFormTakesRunsOfWords) {
  const std::vector<const DenseReplace*> forms = testing::FormsHere(&Kernels::dense_replace);
  std::mt19937_64 random(9);
  for (int round = 0; round < 3000; ++round) {
    const size_t words = 1 + random() % 8;
    std::string text(64 * words, ' ');
    for (char& c : text) c = static_cast<char>(random());
    std::vector<uint64_t> masks(words);
    for (uint64_t& marks : masks) {
      marks = random();
      if (random() % 2) marks &= random();
      if (random() % 7 == 0) marks &= uint64_t{1} << (random() % 64);  // one mark or none
    }
    const std::string to = std::string("QR").substr(0, random() % 3);
    // Room for a few words, or for all.
    const size_t room =
        random() % 2 ? (words + 1) * DenseReplace::kRoom : random() % (words * DenseReplace::kRoom);
    std::string expected;
    size_t expected_words = 0;
    for (size_t w = 0; w < words; ++w) {
      const uint64_t marks = masks[w];
      if ((marks & (marks - 1)) == 0 || room - expected.size() < DenseReplace::kRoom ||
          room < expected.size()) {
        break;
      }
      bool line_end_marked = false;
      std::string replaced;
      for (int k = 0; k < 64; ++k) {
        const char c = text[64 * w + static_cast<size_t>(k)];
        if ((marks >> k) & 1) {
          line_end_marked |= c == '\r' || c == '\n';
          replaced += to;
        } else {
          replaced += c;
        }
      }
      if (line_end_marked) break;
      expected += replaced;
      ++expected_words;
    }
    for (size_t form = 0; form < forms.size(); ++form) {
      std::string out(room + DenseReplace::kRoom, '?');
      char* end = out.data();
      const size_t taken = forms[form]->replace_words(text.data(), masks.data(), words, to.data(),
                                                      to.size(), &end, out.data() + room);
      EXPECT_EQ(taken, expected_words) << round << " form " << form;
      EXPECT_EQ(std::string(out.data(), end), expected) << round << " form " << form;
    }
  }
}

}  // namespace
}  // namespace linesubst
