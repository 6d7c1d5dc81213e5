#include "driver/rewrite/kernels/dense_replace.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/kernel_forms.h"

namespace linesubst {
namespace {

// Every form replaces the marked bytes as the rule says, for replacements
// of none, one and two bytes and any number of marks, and leaves 64 bytes
// with a marked line end alone.
TEST(DenseReplace, EveryFormFollowsTheRule) {
  const std::vector<const DenseReplace*> forms = testing::FormsHere(&Kernels::dense_replace);
  std::mt19937_64 random(8);
  const char alphabet[] = "eEx \r\n\xE9";
  for (int round = 0; round < 2000; ++round) {
    std::string word(64, ' ');
    for (char& c : word) c = alphabet[random() % 7];
    // Sparse, dense and full marks.
    uint64_t marks = random();
    if (round % 3 == 0) marks &= random();
    if (round % 5 == 0) marks = ~uint64_t{0};
    bool line_end_marked = false;
    for (int k = 0; k < 64; ++k) {
      if (((marks >> k) & 1) && (word[k] == '\r' || word[k] == '\n')) line_end_marked = true;
    }
    for (const std::string to : {"", "Q", "QR"}) {
      std::string expected;
      for (int k = 0; k < 64; ++k) expected += ((marks >> k) & 1) ? to : std::string(1, word[k]);
      for (size_t form = 0; form < forms.size(); ++form) {
        std::string out(DenseReplace::kRoom, '?');
        const size_t written =
            forms[form]->replace(word.data(), marks, to.data(), to.size(), out.data());
        if (line_end_marked) {
          EXPECT_EQ(written, DenseReplace::kNotTaken) << round << " form " << form;
        } else {
          ASSERT_NE(written, DenseReplace::kNotTaken) << round << " form " << form;
          EXPECT_EQ(out.substr(0, written), expected) << round << " form " << form;
        }
      }
    }
  }
}

}  // namespace
}  // namespace linesubst
