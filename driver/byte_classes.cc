#include "driver/byte_classes.h"

namespace linesubst {
namespace {

void ClassifyPlain(const uint8_t* p, const ByteClassSpec& spec, ByteClasses* classes) {
  *classes = ByteClasses{0, 0, 0};
  for (int k = 0; k < 64; ++k) {
    const uint64_t bit = uint64_t{1} << k;
    if (p[k] >= 0x80) classes->high |= bit;
    if (spec.lead[p[k]]) classes->lead |= bit;
    if (p[k] == 0) classes->zero |= bit;
  }
}

}  // namespace

ByteClassSpec MakeByteClassSpec(const std::array<bool, 256>& lead) {
  ByteClassSpec spec;
  spec.lead = lead;
  spec.vectorizable = true;
  // Lead bytes as ranges.
  for (int b = 0; b < 256;) {
    if (!lead[static_cast<size_t>(b)]) {
      ++b;
      continue;
    }
    int end = b;
    while (end + 1 < 256 && lead[static_cast<size_t>(end + 1)]) ++end;
    if (spec.lead_ranges == 2) {
      spec.vectorizable = false;
      break;
    }
    spec.lead_low[spec.lead_ranges] = static_cast<uint8_t>(b);
    spec.lead_high[spec.lead_ranges] = static_cast<uint8_t>(end);
    ++spec.lead_ranges;
    b = end + 1;
  }
  return spec;
}

const ByteClassifier& PlainByteClassifier() {
  static const ByteClassifier classifier = {ClassifyPlain};
  return classifier;
}

const ByteClassifier& ByteClassifierFor(sys::VectorPath path) {
  return path >= sys::VectorPath::kAvx2 ? Avx2ByteClassifier() : PlainByteClassifier();
}

const ByteClassifier& ChosenByteClassifier() {
  static const ByteClassifier& chosen = ByteClassifierFor(sys::BestVectorPath());
  return chosen;
}

}  // namespace linesubst
