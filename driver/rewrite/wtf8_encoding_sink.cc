#include "driver/rewrite/wtf8_encoding_sink.h"

#include <algorithm>
#include <cstring>

#include "driver/rewrite/utf16_to_wtf8.h"
#include "system/portable/utf.h"

namespace linesubst {
namespace {

// The length of the sequence that starts with `lead`.
size_t SequenceLength(uint8_t lead) {
  return lead < 0xE0 ? (lead < 0x80 ? 1 : 2) : lead < 0xF0 ? 3 : 4;
}

// Whether p[0, 3) are the three bytes UTF-8 would give a high surrogate,
// or a low one.
bool IsHighSurrogateAt(const char* p) {
  return static_cast<uint8_t>(p[0]) == 0xED && (static_cast<uint8_t>(p[1]) & 0xF0) == 0xA0;
}
bool IsLowSurrogateAt(const char* p) {
  return static_cast<uint8_t>(p[0]) == 0xED && (static_cast<uint8_t>(p[1]) & 0xF0) == 0xB0;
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
    // What the last write left, completed from the front of this one: at
    // most six bytes were held, and eight more finish them and the
    // character after them, so only a few bytes are copied.
    const size_t held = held_.size();
    const size_t take = std::min<size_t>(bytes.size(), 8);
    held_.append(bytes.substr(0, take));
    const size_t whole = Passable(held_);
    if (whole < held) {
      // Too few bytes came to tell: all of them wait.
      held_.append(bytes.substr(take));
      return;
    }
    Encode(std::string_view(held_).substr(0, whole));
    bytes.remove_prefix(whole - held);
    held_.clear();
  }
  const size_t whole = Passable(bytes);
  Encode(bytes.substr(0, whole));
  held_.assign(bytes.substr(whole));
}

void Wtf8EncodingSink::Finish() {
  const std::string rest = std::move(held_);
  held_.clear();
  Encode(rest);
}

size_t Wtf8EncodingSink::Passable(std::string_view text) const {
  size_t whole = WholeCharacters(text);
  if (table_ == nullptr && whole >= 3 && IsHighSurrogateAt(text.data() + whole - 3)) whole -= 3;
  return whole;
}

void Wtf8EncodingSink::Encode(std::string_view text) {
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
      if (j < limit) j = PutCharacter(d, j, n, &o);
    }
    next_->Write(std::string_view(out_.get(), static_cast<size_t>(o - out_.get())));
  }
}

size_t Wtf8EncodingSink::PutCharacter(const char* d, size_t j, size_t n, char** out) const {
  const auto* b = reinterpret_cast<const uint8_t*>(d);
  const size_t length = SequenceLength(b[j]);
  if (table_ == nullptr) {
    if (IsHighSurrogateAt(d + j) && j + 6 <= n && IsLowSurrogateAt(d + j + 3)) {
      // Two halves that became neighbours: one character.
      char16_t high[2], low[2];
      size_t count;
      Wtf8UnitsAt(d + j, high, &count);
      Wtf8UnitsAt(d + j + 3, low, &count);
      *out = sys::PutUtf8(sys::CombineSurrogates(high[0], low[0]), *out);
      return j + 6;
    }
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
