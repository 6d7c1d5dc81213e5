#include "driver/rewrite/kernels/double_byte_classes.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "tests/support/kernel_forms.h"

namespace linesubst {
namespace {

// The trail bytes among 64, byte by byte: after a lead byte that is no
// trail byte itself comes its trail.
uint64_t TrailBytesByWalk(uint64_t leads) {
  uint64_t trails = 0;
  bool trail = false;
  for (int k = 0; k < 64; ++k) {
    if (trail) {
      trails |= uint64_t{1} << k;
      trail = false;
    } else {
      trail = (leads >> k) & 1;
    }
  }
  return trails;
}

// Runs of lead bytes of every length and parity, at both ends of the 64.
TEST(TrailBytes, AgreesWithAWalk) {
  std::mt19937_64 random(3);
  for (int round = 0; round < 20000; ++round) {
    // Sparse, dense and long runs alike.
    uint64_t leads = random();
    for (int k = round % 4; k > 0; --k) leads |= random();
    if (round % 5 == 0) leads &= random();
    EXPECT_EQ(TrailBytes(leads), TrailBytesByWalk(leads)) << std::hex << leads;
  }
}

// Every form adjusts the marks of random double-byte text as the plain form
// does, whatever the marks before, for lead bytes the vector forms take as
// ranges and for lead bytes they cannot (which they leave to the plain form).
TEST(DoubleByteClassifier, EveryFormAgreesWithThePlainOne) {
  const std::string why_not = testing::WhyNoVectorFormsHere();
  if (!why_not.empty()) GTEST_SKIP() << why_not;
  std::mt19937 random(8);
  // Whether each byte, and each pair, comes back as it was: mostly.
  std::vector<uint8_t> same(0x10000);
  for (uint8_t& entry : same) entry = random() % 8 != 0;
  const DoubleByteClassifier& plain = *KernelsFor(Level::kPlain).double_byte_classifier;
  for (const int ranges : {1, 2, 3}) {
    std::array<bool, 256> lead{};
    for (int b = 0x81; b <= 0x9F; ++b) lead[static_cast<size_t>(b)] = true;
    if (ranges >= 2)
      for (int b = 0xE0; b <= 0xFC; ++b) lead[static_cast<size_t>(b)] = true;
    if (ranges >= 3) lead[0xFE] = true;
    const DoubleByteClassSpec spec = MakeDoubleByteClassSpec(lead, same.data());
    EXPECT_EQ(spec.vectorizable, ranges <= 2);
    for (const size_t words : {1, 2, 7}) {
      std::vector<uint8_t> text(64 * words + 1);
      for (uint8_t& b : text) b = random() % 3 == 0 ? random() % 0x80 : 0x80 + random() % 0x80;
      std::vector<uint64_t> marks(words);
      for (uint64_t& word : marks) word = random() % 2 == 0 ? 0 : random() * uint64_t{random()};
      for (const bool trail_first : {false, true}) {
        std::vector<uint64_t> expected = marks;
        bool expected_trail = trail_first;
        plain.adjust(text.data(), words, text.data() + text.size(), spec, same.data(),
                     &expected_trail, expected.data());
        const std::vector<const DoubleByteClassifier*> forms =
            testing::FormsHere(&Kernels::double_byte_classifier);
        for (size_t form = 1; form < forms.size(); ++form) {
          std::vector<uint64_t> adjusted = marks;
          bool trail = trail_first;
          forms[form]->adjust(text.data(), words, text.data() + text.size(), spec, same.data(),
                              &trail, adjusted.data());
          EXPECT_EQ(adjusted, expected) << "form " << form << ", " << ranges << " ranges";
          EXPECT_EQ(trail, expected_trail) << "form " << form;
        }
      }
    }
  }
}

}  // namespace
}  // namespace linesubst
