#include "textio/wtf8_encoding_sink.h"

#include <algorithm>
#include <cstring>

#include "system/utf.h"
#include "textio/utf16_to_wtf8.h"

namespace linesubst {
namespace {

// The text is passed on in pieces of this size.
constexpr size_t kPiece = 64 << 10;

// The length of the sequence that starts with `lead`.
size_t SequenceLength(uint8_t lead) {
  return lead < 0xE0 ? (lead < 0x80 ? 1 : 2) : lead < 0xF0 ? 3 : 4;
}

// The length of the start of `bytes` made of whole characters.
size_t WholeCharacters(std::string_view bytes) {
  const size_t n = bytes.size();
  for (size_t back = 1; back <= 3 && back <= n; ++back) {
    const uint8_t b = static_cast<uint8_t>(bytes[n - back]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    return SequenceLength(b) > back ? n - back : n;
  }
  return n;
}

}  // namespace

Wtf8EncodingSink::Wtf8EncodingSink(const sys::CodePageTable* table, ByteSink* next,
                                   const Utf8Kernels& kernels)
    : table_(table), next_(next), kernels_(kernels), out_(new char[kPiece + 64 + 8]) {
  if (table != nullptr && !table->double_byte()) {
    for (size_t k = 0; k < latin_.size(); ++k) latin_[k] = table->to_byte[0][0x80 + k];
    latin_or_null_ = latin_.data();
  }
}

void Wtf8EncodingSink::Write(std::string_view bytes) {
  if (!held_.empty()) {
    // The character the last write cut off, completed from this one.
    const size_t length = SequenceLength(static_cast<uint8_t>(held_[0]));
    const size_t take = std::min(length - held_.size(), bytes.size());
    held_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (held_.size() < length) return;
    Pass(held_);
    held_.clear();
  }
  const size_t whole = WholeCharacters(bytes);
  Pass(bytes.substr(0, whole));
  held_.assign(bytes.substr(whole));
}

void Wtf8EncodingSink::Pass(std::string_view text) {
  const char* d = text.data();
  const size_t n = text.size();
  size_t j = 0;
  while (j < n) {
    // No character takes more bytes out than in, so a piece fits; the
    // kernel may spill 64 bytes past, and the last character may end up to
    // three bytes past the piece.
    char* o = out_.get();
    const size_t limit = std::min(n, j + kPiece);
    while (j < limit) {
      if (table_ != nullptr) {
        j += kernels_.to_single_byte(d + j, limit - j, latin_or_null_, &o);
      } else {
        const size_t run = kernels_.two_byte_run(d + j, limit - j);
        std::memcpy(o, d + j, run);
        o += run;
        j += run;
      }
      if (j < limit) j = PutCharacter(d, j, &o);
    }
    next_->Write(std::string_view(out_.get(), static_cast<size_t>(o - out_.get())));
  }
}

size_t Wtf8EncodingSink::PutCharacter(const char* d, size_t j, char** out) const {
  const auto* b = reinterpret_cast<const uint8_t*>(d);
  const size_t length = SequenceLength(b[j]);
  if (table_ == nullptr) {
    if (b[j] == 0xED && b[j + 1] >= 0xA0) {
      *out = sys::PutUtf8(0xFFFD, *out);  // an unpaired surrogate
    } else {
      std::memcpy(*out, d + j, length);
      *out += length;
    }
    return j + length;
  }
  if (length == 1) {
    *(*out)++ = d[j];
    return j + 1;
  }
  char16_t units[2];
  size_t count;
  const size_t taken = Wtf8UnitsAt(d + j, units, &count);
  for (size_t k = 0; k < count; ++k) *out = sys::PutCode(*table_, units[k], *out);
  return j + taken;
}

}  // namespace linesubst
