#include "driver/rewrite.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "driver/replace.h"
#include "failure/failure.h"
#include "system/case_fold.h"
#include "system/file.h"
#include "textio/files.h"
#include "textio/write_behind.h"

namespace linesubst {
namespace {

// Output goes to the destination in pieces as large as the reads.
constexpr size_t kFlushBytes = kReadBytes;
// The byte road scans and works on a piece in blocks of this size.
constexpr size_t kBlockBytes = 4096;

// Discards everything; stands in for a destination that cannot be created
// while the source is still read to its end.
class NullSink : public ByteSink {
 public:
  void Write(std::string_view) override {}
};

// Where the byte road has work to do: a CR without its LF, an LF without
// its CR, and a place where a match may begin (its first byte, and its
// second one too when the search text has two). CR LF, the common line end,
// needs nothing, and checking two bytes makes false starts rare, so the road
// stops seldom.
struct ScanSet {
  std::array<bool, 256> first{};
  std::array<bool, 256> second{};  // all true when the search text is one unit
  bool any_second = false;         // the search text is one unit long
  // For the vector scan: up to four values each (repeated to fill).
  bool vectorizable = false;
  char first_values[4] = {};
  char second_values[4] = {};
};

// The scan's rule for one byte, in plain code: the reference the vector
// scan must agree with, and what covers the edges of a piece.
inline bool NeedsWork(const char* d, size_t n, size_t k, const ScanSet& set) {
  const char c = d[k];
  if (c == '\n') return k == 0 || d[k - 1] != '\r';
  if (c == '\r') return k + 1 == n || d[k + 1] != '\n';
  return set.first[static_cast<uint8_t>(c)] &&
         (k + 1 == n || set.second[static_cast<uint8_t>(d[k + 1])]);
}

#if defined(__SSE2__) && defined(__GNUC__)
// One 32-byte half of a 64-byte step of MarkAvx2. `k` holds CR, LF, the four
// first-byte and four second-byte values, each in every lane, and then all
// ones when any second byte will do (a one-unit search text), else zero.
__attribute__((target("avx2"))) inline uint32_t MarkHalf(const char* p, const __m256i (&k)[11]) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 1));
  const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
  const __m256i lone_lf =
      _mm256_andnot_si256(_mm256_cmpeq_epi8(before, k[0]), _mm256_cmpeq_epi8(v, k[1]));
  const __m256i lone_cr =
      _mm256_andnot_si256(_mm256_cmpeq_epi8(after, k[1]), _mm256_cmpeq_epi8(v, k[0]));
  __m256i first = _mm256_cmpeq_epi8(v, k[2]);
  __m256i second = _mm256_or_si256(k[10], _mm256_cmpeq_epi8(after, k[6]));
  for (int j = 1; j < 4; ++j) {
    first = _mm256_or_si256(first, _mm256_cmpeq_epi8(v, k[2 + j]));
    second = _mm256_or_si256(second, _mm256_cmpeq_epi8(after, k[6 + j]));
  }
  const __m256i hit =
      _mm256_or_si256(_mm256_or_si256(lone_lf, lone_cr), _mm256_and_si256(first, second));
  return static_cast<uint32_t>(_mm256_movemask_epi8(hit));
}

// NeedsWork for d[from, to), 64 bytes a step with AVX2, where the processor
// has it (checked once at run time): `from` and `to` are multiples of 64, and
// each step's mask goes to the next of `masks`. Each step loads one byte back
// and one ahead, which the caller keeps inside the piece.
__attribute__((target("avx2"))) void MarkAvx2(const char* d, size_t from, size_t to,
                                              const ScanSet& set, uint64_t* masks) {
  __m256i k[11];
  k[10] = _mm256_set1_epi8(set.any_second ? -1 : 0);
  k[0] = _mm256_set1_epi8('\r');
  k[1] = _mm256_set1_epi8('\n');
  for (int j = 0; j < 4; ++j) {
    k[2 + j] = _mm256_set1_epi8(set.first_values[j]);
    k[6 + j] = _mm256_set1_epi8(set.second_values[j]);
  }
  for (size_t i = from; i < to; i += 64) {
    *masks++ = MarkHalf(d + i, k) | (static_cast<uint64_t>(MarkHalf(d + i + 32, k)) << 32);
  }
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

// Writes the offsets of the set bits of masks[0, words), bit k of word w
// standing for base + 64 w + k, in order; returns the end. Four offsets are
// written for every word whatever it holds, and only as many as it has are
// kept: no branch that depends on the text, apart from the rare word with
// more than four. `out` needs room for four more offsets than there are bits.
inline __attribute__((always_inline)) uint32_t* FlattenBody(const uint64_t* masks, size_t words,
                                                            uint32_t base, uint32_t* out) {
  for (size_t w = 0; w < words; ++w, base += 64) {
    uint64_t bits = masks[w];
    const int count = __builtin_popcountll(bits);
    // The top bit keeps the count of trailing zeros defined for a word
    // that has run out; such offsets are not kept.
    constexpr uint64_t kTop = uint64_t{1} << 63;
    for (int j = 0; j < 4; ++j) {
      out[j] = base + static_cast<uint32_t>(__builtin_ctzll(bits | kTop));
      bits &= bits - 1;
    }
    for (int j = 4; j < count; ++j) {
      out[j] = base + static_cast<uint32_t>(__builtin_ctzll(bits));
      bits &= bits - 1;
    }
    out += count;
  }
  return out;
}

#if defined(__x86_64__) && defined(__GNUC__)
// With the processor's own bit counting, where it has it (every processor
// with AVX2 does).
__attribute__((target("popcnt,bmi"))) uint32_t* FlattenFast(const uint64_t* masks, size_t words,
                                                            uint32_t base, uint32_t* out) {
  return FlattenBody(masks, words, base, out);
}
#endif

uint32_t* Flatten(const uint64_t* masks, size_t words, uint32_t base, uint32_t* out) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (HasAvx2()) return FlattenFast(masks, words, base, out);
#endif
  return FlattenBody(masks, words, base, out);
}

// Every byte value, in order.
std::string AllBytes() {
  std::string all(256, '\0');
  for (int b = 0; b < 256; ++b) all[static_cast<size_t>(b)] = static_cast<char>(b);
  return all;
}

// What each byte value decodes to, one by one, in `encoding`; empty when
// the encoding refuses them.
std::u16string DecodeEveryByte(const TEncoding& encoding) {
  std::u16string units;
  size_t unused;
  if (!encoding.Decode(AllBytes(), &units, &unused)) units.clear();
  return units;
}

}  // namespace

bool IsByteTransparent(const TEncoding& encoding) {
  const std::u16string units = DecodeEveryByte(encoding);
  return units.size() == 256 && units[u'\r'] == u'\r' && units[u'\n'] == u'\n' &&
         encoding.GetBytes(units) == AllBytes();
}

class Rewriter::Road {
 public:
  virtual ~Road() = default;
  virtual void Feed(std::string_view bytes, std::u16string_view name) = 0;
  virtual void Finish(std::u16string_view name) = 0;
};

// Every source the byte road cannot take: decode to UTF-16, replace, join,
// encode.
class Rewriter::TextRoad : public Road {
 public:
  TextRoad(std::u16string_view from, std::u16string_view to, const TEncoding& ansi,
           const char16_t* upper, ByteSink* sink)
      : decoder_(ansi), replacer_(from, to, upper), encoder_(ansi, true, sink, 1 << 20) {}

  void Feed(std::string_view bytes, std::u16string_view name) override {
    // Smaller slices than the byte road's: each byte becomes up to two
    // bytes of UTF-16, held two or three times over on the way.
    constexpr size_t kSlice = 1 << 20;
    for (size_t at = 0; at < bytes.size(); at += kSlice) {
      size_t bad;
      text_.clear();
      if (!decoder_.Feed(bytes.substr(at, kSlice), &text_, &bad)) RaiseInvalidUtf8(name, bad);
      Pass();
    }
  }

  void Finish(std::u16string_view name) override {
    size_t bad;
    text_.clear();
    if (!decoder_.Finish(&text_, &bad)) RaiseInvalidUtf8(name, bad);
    Pass();
    joined_.clear();
    ends_.Finish(&joined_);
    replaced_.clear();
    replacer_.Feed(joined_, &replaced_);
    replacer_.Finish(&replaced_);
    encoder_.Feed(replaced_);
    encoder_.Finish();
  }

 private:
  // The source's line ends become CR LF before the search, so that line
  // breaks inside the replacement reach the destination as they stand.
  void Pass() {
    joined_.clear();
    ends_.Feed(text_, &joined_);
    replaced_.clear();
    replacer_.Feed(joined_, &replaced_);
    encoder_.Feed(replaced_);
  }

  SourceDecoder decoder_;
  LineEnds ends_;
  StreamReplacer replacer_;
  TextEncoder encoder_;
  std::u16string text_, joined_, replaced_;
};

// A source without signature in a single-byte ANSI code page whose bytes
// map one to one onto characters and back. Decoding and encoding would give
// back the same bytes, so the bytes are searched and copied as they are:
// each is compared through the uppercase form of its character, and the
// replacement is encoded once.
class Rewriter::ByteRoad : public Road {
 public:
  ByteRoad(std::u16string_view from, std::u16string_view to, const TEncoding& ansi,
           const char16_t* upper, ByteSink* sink)
      : sink_(sink) {
    // The road is only taken where every byte decodes to one unit.
    const std::u16string units = DecodeEveryByte(ansi);
    for (size_t b = 0; b < 256; ++b) key_[b] = upper[units[b]];
    folded_.assign(from);
    for (char16_t& u : folded_) u = upper[u];
    to_bytes_ = ansi.GetBytes(to);
    never_ = folded_.empty() || folded_.find_first_of(u"\r\n") != std::u16string::npos;

    if (!never_) {
      std::vector<char> firsts, seconds;
      for (int b = 0; b < 256; ++b) {
        const char16_t key = key_[static_cast<size_t>(b)];
        if (key == folded_[0]) {
          set_.first[static_cast<size_t>(b)] = true;
          firsts.push_back(static_cast<char>(b));
        }
        if (folded_.size() < 2 || key == folded_[1]) {
          set_.second[static_cast<size_t>(b)] = true;
          seconds.push_back(static_cast<char>(b));
        }
      }
      // A search text with a character that no byte has cannot match.
      const bool can_match = !firsts.empty() && !seconds.empty();
      if (!can_match) never_ = true;
      // A letter in both cases, and the odd one that folds onto them, fit;
      // a one-unit search text lets every second byte through.
      set_.any_second = folded_.size() < 2;
      set_.vectorizable = firsts.size() <= 4 && (seconds.size() <= 4 || set_.any_second);
      for (size_t k = 0; k < 4 && can_match; ++k) {
        set_.first_values[k] = firsts[std::min(k, firsts.size() - 1)];
        set_.second_values[k] = seconds[std::min(k, seconds.size() - 1)];
      }
    }
    if (never_) {
      // Only line ends need work. CR followed by CR is a lone CR anyway, so
      // these values add nothing to the scan.
      set_ = ScanSet();
      set_.vectorizable = true;
      for (size_t k = 0; k < 4; ++k) set_.first_values[k] = set_.second_values[k] = '\r';
    }
    // Spare room for the 64-byte moves of Append.
    to_padded_ = to_bytes_ + std::string(64, '\0');
    Reset();
  }

  void Feed(std::string_view bytes, std::u16string_view) override {
    // Offsets within a piece are counted in 32 bits.
    for (size_t at = 0; at < bytes.size(); at += kReadBytes) {
      const std::string_view piece = bytes.substr(at, kReadBytes);
      if (held_.empty()) {
        Process(piece, false);
      } else {
        std::string joined = std::move(held_);
        held_.clear();
        Process(joined.append(piece), false);
      }
    }
  }

  void Finish(std::u16string_view) override {
    const std::string rest = std::move(held_);
    held_.clear();
    Process(rest, true);
    if (owe_lf_) {
      Put("\n", 1);
    } else if (open_line_) {
      Put("\r\n", 2);
    }
    Flush();
  }

 private:
  // Marks the bytes of d[lo, hi) that need work (NeedsWork): bit k of
  // masks_ for byte lo + k. `lo` is a multiple of 64; `n` is the piece's
  // size.
  void Mark(const char* d, size_t n, size_t lo, size_t hi) {
    masks_.fill(0);
    size_t vector_lo = hi, vector_hi = hi;  // what the vector scan covers
#if defined(__SSE2__) && defined(__GNUC__)
    if (HasAvx2() && set_.vectorizable) {
      vector_lo = std::min<size_t>(std::max<size_t>(lo, 64), hi);
      const size_t limit = std::min(hi, n - 1);  // room for the byte ahead
      vector_hi = limit > vector_lo ? vector_lo + (limit - vector_lo) / 64 * 64 : vector_lo;
      MarkAvx2(d, vector_lo, vector_hi, set_, masks_.data() + (vector_lo - lo) / 64);
    }
#endif
    MarkPlain(d, n, lo, lo, vector_lo);
    MarkPlain(d, n, lo, vector_hi, hi);
  }

  // Mark's rule byte by byte, for d[from, to).
  void MarkPlain(const char* d, size_t n, size_t lo, size_t from, size_t to) {
    for (size_t k = from; k < to; ++k) {
      if (NeedsWork(d, n, k, set_)) masks_[(k - lo) / 64] |= uint64_t{1} << (k % 64);
    }
  }

  void Process(std::string_view data, bool last) {
    const char* d = data.data();
    const size_t n = data.size();
    if (n == 0) return;
    const char* const d_end = d + n;
    size_t span = 0;  // first byte not yet copied to the output
    bool cr_before = false;
    if (owe_lf_) {
      // The previous piece ended with CR: an LF here completes the pair.
      cr_before = d[0] == '\n';
      if (!cr_before) Put("\n", 1);
      owe_lf_ = false;
    }
    // The loop below runs once for every match, so what it touches lives in
    // locals: the output is written through a char pointer, which may alias
    // any member.
    const size_t m = folded_.size();
    const char16_t* const folded = folded_.data();
    const char16_t* const key = key_.data();
    const char* const to = to_padded_.data();
    const char* const to_end = to + to_padded_.size();
    const size_t to_size = to_bytes_.size();
    const bool never = never_;
    char* out = pos_;
    size_t next = 0;  // bytes before it are dealt with
    // Block by block, each scanned and then worked on while it is still in
    // the processor's nearest cache.
    for (size_t lo = 0; lo < n; lo += kBlockBytes) {
      const size_t hi = std::min(n, lo + kBlockBytes);
      Mark(d, n, lo, hi);
      const uint32_t* const marked_end =
          Flatten(masks_.data(), (hi - lo + 63) / 64, static_cast<uint32_t>(lo), marked_.data());
      for (const uint32_t* marked = marked_.data(); marked != marked_end; ++marked) {
        const size_t i = *marked;
        if (i < next) continue;
        next = i + 1;
        const char c = d[i];
        if (c == '\r') {
          if (i + 1 == n) {
            // Whether an LF follows is for the next piece to tell.
            owe_lf_ = !last;
            if (last) {
              out = Append(out, d + span, n - span, d_end);
              out = Append(out, "\n", 1, nullptr);
              span = n;
            }
          } else if (d[i + 1] == '\n') {
            next = i + 2;  // CR LF stays as it is
          } else {
            out = Append(out, d + span, i + 1 - span, d_end);
            out = Append(out, "\n", 1, nullptr);
            span = i + 1;
          }
          continue;
        }
        if (c == '\n') {
          if (!(i > 0 ? d[i - 1] == '\r' : cr_before)) {
            out = Append(out, d + span, i - span, d_end);
            out = Append(out, "\r\n", 2, nullptr);
            span = i + 1;
          }
          continue;
        }
        // A byte that can begin a match.
        if (never) continue;
        const size_t available = std::min(m, n - i);
        // The scan has checked the first byte, and the second where there is
        // one.
        size_t k = std::min<size_t>(available, 2);
        while (k < available && key[static_cast<uint8_t>(d[i + k])] == folded[k]) ++k;
        if (k == m) {
          out = Append(out, d + span, i - span, d_end);
          out = Append(out, to, to_size, to_end);
          next = span = i + m;
        } else if (k == available && !last) {
          // The piece ends inside what may be a match: keep it for the next.
          out = Append(out, d + span, i - span, d_end);
          pos_ = out;
          held_.assign(d + i, n - i);
          return;
        }
      }
    }
    const char tail = d[n - 1];
    open_line_ = tail != '\r' && tail != '\n';
    pos_ = out;
    if (span == 0 && pos_ == out_.data.get()) {
      // Nothing to change in the whole piece: it goes out as it came in.
      sink_->Write(data);
      return;
    }
    Put(d + span, n - span);
  }

  // Appends `count` bytes at `p` to the output at `out` and returns its new
  // end. A piece of up to 64 bytes, the common case, is moved as a whole 64
  // bytes when `readable_end` allows reading them: no loop whose length
  // varies from piece to piece, so no branch to mispredict. What lands past
  // the piece is overwritten by the next one or never sent, and the buffer
  // has spare room for it.
  char* Append(char* out, const char* p, size_t count, const char* readable_end) {
    if (count <= static_cast<size_t>(out_limit_ - out)) {
      if (count <= 64 && readable_end != nullptr && readable_end - p >= 64) {
        std::memcpy(out, p, 64);
      } else {
        std::memcpy(out, p, count);
      }
      return out + count;
    }
    pos_ = out;
    Put(p, count);
    return pos_;
  }

  // Appends to the output, which goes to the sink whenever it is full.
  void Put(const char* p, size_t count) {
    const size_t room = static_cast<size_t>(out_limit_ - pos_);
    if (count <= room) {
      std::memcpy(pos_, p, count);
      pos_ += count;
      return;
    }
    Flush();
    if (count >= kFlushBytes) {
      sink_->Write(std::string_view(p, count));
    } else {
      std::memcpy(pos_, p, count);
      pos_ += count;
    }
  }

  // Hands the output over to the sink, which may give other memory back.
  void Flush() {
    out_.size = static_cast<size_t>(pos_ - out_.data.get());
    if (out_.size != 0) sink_->Hand(&out_);
    Reset();
  }

  // Starts the output afresh, in memory of its full size.
  void Reset() {
    if (out_.capacity < kFlushBytes + 64) {
      out_.data.reset(new char[kFlushBytes + 64]);
      out_.capacity = kFlushBytes + 64;
    }
    out_.size = 0;
    pos_ = out_.data.get();
    out_limit_ = pos_ + kFlushBytes;
  }

  ByteSink* sink_;
  std::array<char16_t, 256> key_;
  std::u16string folded_;
  std::string to_bytes_;
  std::string to_padded_;  // to_bytes_ and 64 bytes more
  bool never_ = false;
  ScanSet set_;
  std::array<uint64_t, kBlockBytes / 64> masks_;
  std::array<uint32_t, kBlockBytes + 4> marked_;  // offsets of the set bits of masks_
  ByteBlock out_;                                 // kFlushBytes and 64 spare, written up to pos_
  char* out_limit_ = nullptr;                     // kFlushBytes into out_
  char* pos_ = nullptr;
  std::string held_;
  bool owe_lf_ = false;     // a CR ended the last piece; its LF, if any, comes next
  bool open_line_ = false;  // text since the last line end
};

Rewriter::Rewriter(std::u16string_view from, std::u16string_view to, const TEncoding& ansi,
                   const char16_t* upper, ByteSink* sink)
    : from_(from), to_(to), ansi_(ansi), upper_(upper), sink_(sink) {}

Rewriter::~Rewriter() = default;

void Rewriter::Choose(const std::string& start) {
  const TEncoding* found;
  TEncoding::GetBufferEncoding(start, &found, ansi_);
  if (found == &ansi_ && ansi_.GetPreamble().empty() && IsByteTransparent(ansi_)) {
    road_ = std::make_unique<ByteRoad>(from_, to_, ansi_, upper_, sink_);
  } else {
    road_ = std::make_unique<TextRoad>(from_, to_, ansi_, upper_, sink_);
  }
}

void Rewriter::Feed(std::string_view bytes, std::u16string_view source_name) {
  if (!road_) {
    // The signature is at most three bytes long.
    start_.append(bytes);
    if (start_.size() < 3) return;
    Choose(start_);
    const std::string start = std::move(start_);
    start_.clear();
    road_->Feed(start, source_name);
    return;
  }
  road_->Feed(bytes, source_name);
}

void Rewriter::Finish(std::u16string_view source_name) {
  if (!road_) {
    Choose(start_);
    if (!start_.empty()) road_->Feed(start_, source_name);
    start_.clear();
  }
  road_->Finish(source_name);
}

void RewriteFile(std::u16string_view source, std::u16string_view destination,
                 std::u16string_view from, std::u16string_view to, const TEncoding& ansi) {
  // The destination is looked at before the source is opened: on Windows the
  // check asks for the destination without sharing, which the open source
  // would refuse when both are the same file.
  DestinationFile output;
  sys::SystemError create_error;
  const bool created = output.Begin(destination, &create_error);
  SourceFile input(source);
  NullSink nowhere;
  // The system copies the bytes to the file while the next ones are made.
  WriteBehind behind(created ? static_cast<ByteSink*>(&output) : &nowhere, kFlushBytes);
  Rewriter rewriter(from, to, ansi, sys::UpperCaseTable(), &behind);
  std::string chunk;
  while (input.Read(kReadBytes, &chunk)) rewriter.Feed(chunk, source);
  rewriter.Finish(source);
  behind.Finish();
  // The destination may be the source: it must be closed before it is
  // replaced.
  input.Close();
  if (!created) DestinationFile::RaiseCreateError(destination, create_error);
  output.Commit();
}

}  // namespace linesubst
