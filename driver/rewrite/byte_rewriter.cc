#include "driver/rewrite/byte_rewriter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "textio/held_back.h"

namespace linesubst {
namespace {

// The search text as eight-byte words of masks and values, mask then value,
// where each of its units is one byte, or a letter's two cases differing in
// bit 0x20 (ByteTerms): a byte b at position k matches when (b | mask[k]) ==
// value[k]. The last word is padded with bytes that match anything. Empty
// when a unit needs more than one term.
std::vector<uint64_t> WordTerms(const std::u16string& folded,
                                const std::array<char16_t, 256>& keys) {
  const size_t words = (folded.size() + 7) / 8;
  std::vector<uint8_t> mask(words * 8, 0xFF), value(words * 8, 0xFF);
  for (size_t k = 0; k < folded.size(); ++k) {
    std::array<bool, 256> set;
    for (size_t b = 0; b < 256; ++b) set[b] = keys[b] == folded[k];
    ByteTerms terms;
    if (!TermsFor(set, &terms) || terms.count != 1) return {};
    mask[k] = terms.mask[0];
    value[k] = terms.value[0];
  }
  std::vector<uint64_t> out(words * 2);
  for (size_t w = 0; w < words; ++w) {
    std::memcpy(&out[2 * w], &mask[8 * w], 8);
    std::memcpy(&out[2 * w + 1], &value[8 * w], 8);
  }
  return out;
}

}  // namespace

ByteRewriter::ByteRewriter(const SearchText& search, ByteForm form, const Kernels& kernels,
                           ByteSink* sink)
    : pass_(*kernels.byte_pass),
      scan_(*kernels.byte_scan),
      dense_replace_(*kernels.dense_replace),
      search_(search),
      non_ascii_(std::move(form.non_ascii)),
      double_byte_(std::move(form.double_byte)),
      keys_(search.ByteKeys(form.byte_units)),
      never_matches_(search.never_matches()),
      converts_spans_(non_ascii_ != nullptr && non_ascii_->ConvertsAscii()),
      spec_(MakeByteScanSpec(search.folded(), never_matches_, keys_)),
      to_bytes_(std::move(form.to_bytes)),
      output_(sink),
      offset_(form.signature_size) {
  // A search text with a character that no byte has cannot match, and then
  // no byte is marked as a start.
  never_matches_ = std::none_of(spec_.first.begin(), spec_.first.end(), [](bool b) { return b; });
  const size_t search_size = search.folded().size();
  // Short search texts are compared a word at a time; a long one, which
  // could make that slow, with its borders.
  if (!never_matches_ && search_size <= 32) word_terms_ = WordTerms(search.folded(), keys_);
  dense_ = search_size == 1 && !never_matches_ && to_bytes_.size() <= DenseReplace::kMaxTo &&
           !converts_spans_ && double_byte_ == nullptr;
  to_padded_ = to_bytes_ + std::string(ByteOutput::kSpare, '\0');
  stops_.fill(false);
  stops_['\r'] = stops_['\n'] = true;
  if (non_ascii_ != nullptr) std::fill(stops_.begin() + 0x80, stops_.end(), true);
  output_.Put(form.preamble.data(), form.preamble.size());
}

void ByteRewriter::Feed(std::string_view bytes) {
  for (size_t at = 0; at < bytes.size(); at += kMaxPiece) {
    HeldBack<char> joined(&held_, bytes.substr(at, kMaxPiece));
    joined.Hold(Work(joined.joined(), false));
  }
}

void ByteRewriter::Finish() {
  const std::string rest = std::move(held_);
  held_.clear();
  Work(rest, true);  // the last piece holds nothing back
  const std::string_view end = UnitsOf<char>(AddedAtTheEnd(line_ends_));
  output_.Put(end.data(), end.size());
  output_.Flush();
}

size_t ByteRewriter::Work(std::string_view data, bool last) {
  if (data.empty()) return 0;
  const PieceEnd end = pass_.work(*this, {data.data(), data.size(), last, offset_}, line_ends_);
  offset_ += end.held_from;
  line_ends_ = end.line_ends;
  return end.held_from;
}

char* ByteRewriter::ConvertSpan(char* out, Piece piece, size_t from, size_t to, size_t* end) {
  size_t j = from;
  while (j < to) {
    out = output_.Room(out, kStep * NonAsciiConversion::kMaxGrowth + NonAsciiConversion::kSlack);
    const NonAsciiConversion::Converted converted =
        non_ascii_->Convert(piece, j, std::min(to, j + kStep), &out);
    j = converted.end;
    if (converted.cut) break;
  }
  if (end != nullptr) *end = j;
  return out;
}

}  // namespace linesubst
