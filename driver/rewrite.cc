#include "driver/rewrite.h"

#include <algorithm>
#include <array>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "driver/replace.h"
#include "failure/failure.h"
#include "system/case_fold.h"
#include "system/file.h"
#include "textio/files.h"

namespace linesubst {
namespace {

// Reads and output pieces of this size keep memory small while each system
// call still moves plenty.
constexpr size_t kChunkBytes = 4 << 20;
constexpr size_t kFlushBytes = 4 << 20;

std::u16string Decimal(uint64_t value) {
  std::u16string digits;
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value != 0);
  return digits;
}

[[noreturn]] void RaiseInvalidUtf8(std::u16string_view name, size_t offset) {
  Raise<EEncodingError>(FormatText(u"Cannot read file \"%s\". Invalid UTF-8 at byte %s",
                                   {sys::FullPathName(name), Decimal(offset)}));
}

// Discards everything; stands in for a destination that cannot be created
// while the source is still read to its end.
class NullSink : public ByteSink {
 public:
  void Write(std::string_view) override {}
};

// Marks, one bit a byte, where `d` holds any of `bytes`: bit k of masks[w]
// stands for d[64 * w + k]. Working a whole chunk in one call keeps the
// comparison values in registers; 64 bytes a word keeps the per-byte cost low
// and lets the caller jump from one marked byte to the next.
void MarkScalar(const char* d, size_t n, const std::array<bool, 256>& marked,
                std::vector<uint64_t>* masks) {
  masks->assign((n + 63) / 64, 0);
  for (size_t i = 0; i < n; ++i) {
    if (marked[static_cast<uint8_t>(d[i])]) (*masks)[i / 64] |= uint64_t{1} << (i % 64);
  }
}

#if defined(__SSE2__)
void MarkSse2(const char* d, size_t n, const char (&bytes)[6], std::vector<uint64_t>* masks) {
  masks->assign((n + 63) / 64, 0);
  __m128i b[6];
  for (int k = 0; k < 6; ++k) b[k] = _mm_set1_epi8(bytes[k]);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    __m128i hit = _mm_cmpeq_epi8(v, b[0]);
    for (int k = 1; k < 6; ++k) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, b[k]));
    (*masks)[i / 64] |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hit)))
                        << (i % 64);
  }
  for (; i < n; ++i) {
    for (char c : bytes) {
      if (d[i] == c) {
        (*masks)[i / 64] |= uint64_t{1} << (i % 64);
        break;
      }
    }
  }
}

// AVX2 does 32 bytes a step, where the processor has it (checked once at
// run time).
__attribute__((target("avx2"))) void MarkAvx2(const char* d, size_t n, const char (&bytes)[6],
                                              std::vector<uint64_t>* masks) {
  masks->assign((n + 63) / 64, 0);
  __m256i b[6];
  for (int k = 0; k < 6; ++k) b[k] = _mm256_set1_epi8(bytes[k]);
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i + 32));
    __m256i hit_lo = _mm256_cmpeq_epi8(lo, b[0]);
    __m256i hit_hi = _mm256_cmpeq_epi8(hi, b[0]);
    for (int k = 1; k < 6; ++k) {
      hit_lo = _mm256_or_si256(hit_lo, _mm256_cmpeq_epi8(lo, b[k]));
      hit_hi = _mm256_or_si256(hit_hi, _mm256_cmpeq_epi8(hi, b[k]));
    }
    (*masks)[i / 64] =
        static_cast<uint32_t>(_mm256_movemask_epi8(hit_lo)) |
        (static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(hit_hi))) << 32);
  }
  for (; i < n; ++i) {
    for (char c : bytes) {
      if (d[i] == c) {
        (*masks)[i / 64] |= uint64_t{1} << (i % 64);
        break;
      }
    }
  }
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

}  // namespace

bool IsByteTransparent(const TEncoding& encoding) {
  std::string all(256, '\0');
  for (int b = 0; b < 256; ++b) all[static_cast<size_t>(b)] = static_cast<char>(b);
  std::u16string units;
  size_t unused;
  if (!encoding.Decode(all, &units, &unused) || units.size() != 256) return false;
  return units[u'\r'] == u'\r' && units[u'\n'] == u'\n' && encoding.GetBytes(units) == all;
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
      : decoder_(ansi), replacer_(from, to, upper), joiner_(ansi, true, sink, 1 << 20) {}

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
    replaced_.clear();
    replacer_.Finish(&replaced_);
    joiner_.Feed(replaced_);
    joiner_.Finish();
  }

 private:
  void Pass() {
    replaced_.clear();
    replacer_.Feed(text_, &replaced_);
    joiner_.Feed(replaced_);
  }

  SourceDecoder decoder_;
  StreamReplacer replacer_;
  LineJoiner joiner_;
  std::u16string text_, replaced_;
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
    std::string all(256, '\0');
    for (int b = 0; b < 256; ++b) all[static_cast<size_t>(b)] = static_cast<char>(b);
    std::u16string units;
    size_t unused;
    ansi.Decode(all, &units, &unused);
    for (int b = 0; b < 256; ++b) key_[static_cast<size_t>(b)] = upper[units[static_cast<size_t>(b)]];
    folded_.assign(from);
    for (char16_t& u : folded_) u = upper[u];
    to_bytes_ = ansi.GetBytes(to);
    never_ = folded_.empty() || folded_.find_first_of(u"\r\n") != std::u16string::npos;

    interesting_.fill(false);
    interesting_[static_cast<uint8_t>('\r')] = interesting_[static_cast<uint8_t>('\n')] = true;
    std::vector<char> firsts;
    if (!never_) {
      for (int b = 0; b < 256; ++b) {
        if (key_[static_cast<size_t>(b)] == folded_[0]) {
          interesting_[static_cast<size_t>(b)] = true;
          firsts.push_back(static_cast<char>(b));
        }
      }
      // A search text with a character that no byte has cannot match.
      if (firsts.empty()) never_ = true;
    }
    // Up to four bytes can begin a match (a letter in both cases, and the
    // odd one that folds onto them); with more, the table decides.
    vector_ = firsts.size() <= 4;
    scan_bytes_[0] = '\r';
    scan_bytes_[1] = '\n';
    for (size_t k = 0; k < 4; ++k) {
      scan_bytes_[k + 2] = firsts.empty() ? '\r' : firsts[std::min(k, firsts.size() - 1)];
    }
    out_.reserve(kFlushBytes + kChunkBytes / 2);
  }

  void Feed(std::string_view bytes, std::u16string_view) override {
    if (held_.empty()) {
      Process(bytes, false);
    } else {
      std::string joined = held_ + std::string(bytes);
      held_.clear();
      Process(joined, false);
    }
    if (out_.size() >= kFlushBytes) Flush();
  }

  void Finish(std::u16string_view) override {
    const std::string rest = std::move(held_);
    held_.clear();
    Process(rest, true);
    if (owe_lf_) {
      out_ += '\n';
    } else if (open_line_) {
      out_ += "\r\n";
    }
    Flush();
  }

 private:
  // Marks every byte of `d` that is CR, LF or can begin a match.
  void Mark(const char* d, size_t n) {
#if defined(__SSE2__)
    if (vector_) {
      if (HasAvx2()) {
        MarkAvx2(d, n, scan_bytes_, &masks_);
      } else {
        MarkSse2(d, n, scan_bytes_, &masks_);
      }
      return;
    }
#endif
    MarkScalar(d, n, interesting_, &masks_);
  }

  void Process(std::string_view data, bool last) {
    const char* d = data.data();
    const size_t n = data.size();
    if (n == 0) return;
    size_t span = 0;  // first byte not yet copied to out_
    bool cr_before = false;
    if (owe_lf_) {
      // The previous piece ended with CR: an LF here completes the pair.
      cr_before = d[0] == '\n';
      if (!cr_before) out_ += '\n';
      owe_lf_ = false;
    }
    const size_t m = folded_.size();
    Mark(d, n);
    size_t next = 0;  // bytes before it are dealt with
    for (size_t w = 0; w < masks_.size(); ++w) {
      for (uint64_t bits = masks_[w]; bits != 0; bits &= bits - 1) {
        const size_t i = w * 64 + static_cast<size_t>(__builtin_ctzll(bits));
        if (i < next) continue;
        next = i + 1;
        const char c = d[i];
        if (c == '\r') {
          open_line_ = false;
          if (i + 1 == n) {
            // Whether an LF follows is for the next piece to tell.
            owe_lf_ = !last;
            if (last) {
              out_.append(d + span, n - span);
              out_ += '\n';
              span = n;
            }
          } else if (d[i + 1] == '\n') {
            next = i + 2;  // CR LF stays as it is
          } else {
            out_.append(d + span, i + 1 - span);
            out_ += '\n';
            span = i + 1;
          }
          continue;
        }
        if (c == '\n') {
          open_line_ = false;
          if (!(i > 0 ? d[i - 1] == '\r' : cr_before)) {
            out_.append(d + span, i - span);
            out_ += "\r\n";
            span = i + 1;
          }
          continue;
        }
        // A byte that can begin a match.
        open_line_ = true;
        const size_t available = std::min(m, n - i);
        size_t k = 1;
        while (k < available && key_[static_cast<uint8_t>(d[i + k])] == folded_[k]) ++k;
        if (k == m) {
          out_.append(d + span, i - span);
          out_ += to_bytes_;
          if (out_.size() >= kFlushBytes) Flush();
          next = span = i + m;
        } else if (k == available && !last) {
          // The piece ends inside what may be a match: keep it for the next.
          out_.append(d + span, i - span);
          held_.assign(d + i, n - i);
          return;
        }
      }
    }
    out_.append(d + span, n - span);
    const char tail = d[n - 1];
    if (tail != '\r' && tail != '\n') open_line_ = true;
  }

  void Flush() {
    if (!out_.empty()) sink_->Write(out_);
    out_.clear();
  }

  ByteSink* sink_;
  std::array<char16_t, 256> key_;
  std::array<bool, 256> interesting_;
  std::u16string folded_;
  std::string to_bytes_;
  bool never_ = false;
  bool vector_ = false;
  char scan_bytes_[6];
  std::vector<uint64_t> masks_;
  std::string out_;
  std::string held_;
  bool owe_lf_ = false;      // a CR ended the last piece; its LF, if any, comes next
  bool open_line_ = false;   // text since the last line end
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
  Rewriter rewriter(from, to, ansi, sys::UpperCaseTable(),
                    created ? static_cast<ByteSink*>(&output) : &nowhere);
  std::string chunk;
  while (input.Read(kChunkBytes, &chunk)) rewriter.Feed(chunk, source);
  rewriter.Finish(source);
  // The destination may be the source: it must be closed before it is
  // replaced.
  input.Close();
  if (!created) DestinationFile::RaiseCreateError(destination, create_error);
  output.Commit();
}

}  // namespace linesubst
