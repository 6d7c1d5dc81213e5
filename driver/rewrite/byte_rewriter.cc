#include "driver/rewrite/byte_rewriter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "driver/rewrite/kernels/dense_replace.h"
#include "textio/held_back.h"

namespace linesubst {
namespace {

// The output goes to the sink in pieces of this size.
constexpr size_t kOutputBytes = 256 << 10;
// Pieces are worked on in blocks of this size: scanned, then rewritten while
// still in the processor's nearest cache.
constexpr size_t kBlockBytes = 4096;
// The bytes a converter is handed at a time, for the output's room.
constexpr size_t kStep = 4096;
// What Append may move past the end of what it appends.
constexpr size_t kSpare = 128;
// Offsets within a piece are counted in 32 bits.
constexpr size_t kMaxPiece = 1 << 30;

// Whether the bytes at p match the search text as `terms` (WordTerms) put
// it: eight bytes a step, `size` bytes in all.
inline bool MatchesInWords(const char* p, const uint64_t* terms, size_t size) {
  for (size_t at = 0; at < size; at += 8, terms += 2) {
    uint64_t bytes;
    std::memcpy(&bytes, p + at, 8);
    if ((bytes | terms[0]) != terms[1]) return false;
  }
  return true;
}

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

ByteRewriter::ByteRewriter(const SearchText& search, std::u16string_view byte_units,
                           std::string_view preamble, std::string to_bytes,
                           std::unique_ptr<NonAsciiConversion> non_ascii, size_t signature_size,
                           ByteSink* sink, VectorPath path,
                           std::unique_ptr<DoubleByteMarks> double_byte)
    : sink_(sink),
      scan_(ByteScanFor(path)),
      non_ascii_(std::move(non_ascii)),
      double_byte_(std::move(double_byte)),
      dense_replace_(DenseReplaceFor(path)),
      offset_(signature_size),
      keys_(search.ByteKeys(byte_units)),
      folded_(search.folded()),
      never_matches_(search.never_matches()),
      converts_spans_(non_ascii_ != nullptr && non_ascii_->ConvertsAscii()),
      spec_(MakeByteScanSpec(folded_, never_matches_, keys_)),
      to_bytes_(std::move(to_bytes)),
      out_(new char[kOutputBytes + kSpare]) {
  // A search text with a character that no byte has cannot match, and then
  // no byte is marked as a start.
  never_matches_ = std::none_of(spec_.first.begin(), spec_.first.end(), [](bool b) { return b; });
  // Short search texts are compared a word at a time; a long one, which
  // could make that slow, with its borders.
  if (!never_matches_ && folded_.size() <= 32) word_terms_ = WordTerms(folded_, keys_);
  for (size_t k = 0; k <= folded_.size(); ++k) borders_.push_back(search.border(k));
  to_padded_ = to_bytes_ + std::string(kSpare, '\0');
  pos_ = out_.get();
  out_limit_ = pos_ + kOutputBytes;
  Put(preamble.data(), preamble.size());
}

void ByteRewriter::Feed(std::string_view bytes) {
  for (size_t at = 0; at < bytes.size(); at += kMaxPiece) {
    HeldBack<char> joined(&held_, bytes.substr(at, kMaxPiece));
    Process(joined.joined(), false);
  }
}

void ByteRewriter::Finish() {
  const std::string rest = std::move(held_);
  held_.clear();
  Process(rest, true);
  if (ended_with_cr_) {
    pos_ = WriteLineEnd(pos_, LineEnd::kLfAfterCr);
  } else if (line_open_) {
    pos_ = WriteLineEnd(pos_, LineEnd::kCrLf);
  }
  Flush();
}

// Appends `count` bytes at `p` to the output at `out` and returns its new
// end. A piece of up to 128 bytes, the common case, is moved as a whole 128
// bytes when `readable_end` allows reading them: no loop whose length varies
// from piece to piece and no call, so hardly a branch to mispredict. What
// lands past the piece is overwritten by the next one or never sent, and
// the buffer has spare room for it.
inline char* ByteRewriter::Append(char* out, const char* p, size_t count,
                                  const char* readable_end) {
  if (count <= static_cast<size_t>(out_limit_ - out)) {
    if (count <= 128 && readable_end != nullptr && readable_end - p >= 128) {
      std::memcpy(out, p, 64);
      std::memcpy(out + 64, p + 64, 64);
    } else {
      std::memcpy(out, p, count);
    }
    return out + count;
  }
  pos_ = out;
  Put(p, count);
  return pos_;
}

inline char* ByteRewriter::WriteLineEnd(char* out, LineEnd end) {
  return end == LineEnd::kLfAfterCr ? Append(out, "\n", 1, nullptr)
                                    : Append(out, "\r\n", 2, nullptr);
}

void ByteRewriter::Process(std::string_view data, bool last) {
  const char* d = data.data();
  const size_t n = data.size();
  if (n == 0) return;
  const char* const d_end = d + n;
  const uint64_t offset = offset_;
  offset_ += n;     // less what is held back for the next piece, below
  size_t span = 0;  // first byte not yet copied to the output
  bool cr_before = false;
  if (ended_with_cr_) {
    // The previous piece ended with CR: an LF here completes the pair.
    cr_before = d[0] == '\n';
    if (!cr_before) pos_ = WriteLineEnd(pos_, LineEnd::kLfAfterCr);
    ended_with_cr_ = false;
  }
  // A CR or LF that a double-byte character took as its trail byte is no
  // line end.
  bool last_took_line_end = false;
  // The loop below runs once for every match, so what it touches lives in
  // locals: the output is written through a char pointer, which may alias
  // any member.
  const size_t m = folded_.size();
  const char16_t* const folded = folded_.data();
  const char16_t* const key = keys_.data();
  const char* const to = to_padded_.data();
  const char* const to_end = to + to_padded_.size();
  const size_t to_size = to_bytes_.size();
  const bool never = never_matches_;
  const uint32_t* const borders = borders_.data();
  const uint64_t* const words = word_terms_.empty() ? nullptr : word_terms_.data();
  const size_t words_size = word_terms_.size() / 2 * 8;
  // A one-byte search text, and a replacement short enough for
  // DenseReplace, in text that is copied as it is.
  const bool dense = m == 1 && !never && to_size <= DenseReplace::kMaxTo && !converts_spans_ &&
                     double_byte_ == nullptr;
  char* out = pos_;
  size_t next = 0;  // bytes before it are dealt with
  const bool spans = converts_spans_;
  // With spans, the text before same_until comes out as it came in.
  size_t same_until = 0;
  bool same_stopped = !spans;
  // The text from `span` to `until` goes out: as it is, or converted.
  // Inlined: it runs for every match.
  const auto emit = [&](size_t until) __attribute__((always_inline)) {
    if (spans && until > same_until) {
      out = ConvertSpan(out, d, span, until, n, last, offset);
    } else {
      out = Append(out, d + span, until - span, d_end);
    }
  };
  const auto hold = [&](size_t from) {
    emit(from);
    pos_ = out;
    held_.assign(d + from, n - from);
    offset_ -= n - from;
  };
  // The work at mark i, one not dealt with yet; true when the piece is
  // done with, the rest held for the next. Inlined: it runs for every
  // mark.
  const auto work = [&](size_t i) __attribute__((always_inline))->bool {
    next = i + 1;
    const char c = d[i];
    if (c == '\r') {
      if (i + 1 == n) {
        // Whether an LF follows is for the next piece to tell.
        ended_with_cr_ = !last;
        if (last) {
          emit(n);
          out = WriteLineEnd(out, LineEnd::kLfAfterCr);
          span = n;
        }
      } else if (d[i + 1] == '\n') {
        next = i + 2;  // CR LF stays as it is
      } else {
        emit(i + 1);
        out = WriteLineEnd(out, LineEnd::kLfAfterCr);
        span = i + 1;
      }
      return false;
    }
    if (c == '\n') {
      if (!(i > 0 ? d[i - 1] == '\r' : cr_before)) {
        emit(i);
        out = WriteLineEnd(out, LineEnd::kCrLf);
        span = i + 1;
      }
      return false;
    }
    if (static_cast<uint8_t>(c) >= 0x80 && non_ascii_ != nullptr) {
      // Characters that DoubleByteMarks found to need converting, in
      // steps that fit the output's room.
      emit(i);
      span = i;
      size_t j = i;
      NonAsciiConversion::Converted converted;
      do {
        out = Room(out, kStep * NonAsciiConversion::kMaxGrowth + NonAsciiConversion::kSlack);
        converted = non_ascii_->Convert(d, j, n, std::min(n, j + kStep), last, offset, &out);
        j = converted.end;
        // Only the step's end stops it inside a run of such bytes, whose
        // next ones the scan has not marked.
      } while (!converted.cut && j < n && static_cast<uint8_t>(d[j]) >= 0x80);
      if (converted.cut) {
        span = j;  // what was converted is out already
        hold(j);
        return true;
      }
      span = next = j;
      last_took_line_end = (converted.took_cr || converted.took_lf) && j == n;
      if (converted.took_cr && j < n && d[j] == '\n') {
        // The LF after such a CR ends a line by itself.
        out = WriteLineEnd(out, LineEnd::kCrLf);
        span = next = j + 1;
      }
      return false;
    }
    // A byte that can begin a match.
    if (never) return false;
    size_t start = i;
    size_t k;
    if (m <= 2) {
      // The scan has compared the first and the last byte: all of it.
      k = m <= n - i ? m : n - i;
    } else if (words != nullptr && n - i >= words_size) {
      k = MatchesInWords(d + i, words, words_size) ? m : 0;
    } else {
      // The scan has checked the first byte. After a mismatch the search
      // goes on from the next possible start, with what is known to match
      // there, so no byte is compared twice over.
      k = 1;
      for (;;) {
        while (k < m && start + k < n && key[static_cast<uint8_t>(d[start + k])] == folded[k]) {
          ++k;
        }
        if (k == m || start + k == n) break;
        const size_t b = borders[k];
        start += k - b;
        k = b;
        if (k == 0) break;
      }
      // Starts before here cannot match, and what lies between is text
      // of the search text, no line end.
      next = std::max(next, start);
    }
    if (k == m) {
      emit(start);
      if (to_size <= 16 && static_cast<size_t>(out_limit_ - out) >= 16) {
        std::memcpy(out, to, 16);  // the usual short replacement
        out += to_size;
      } else {
        out = Append(out, to, to_size, to_end);
      }
      next = span = start + m;
    } else if (k > 0 && start + k == n && !last) {
      // The piece ends inside what may be a match: keep it for the next.
      hold(start);
      return true;
    }
    return false;
  };
  for (size_t lo = 0; lo < n; lo += kBlockBytes) {
    const size_t hi = std::min(n, lo + kBlockBytes);
    if (!same_stopped) {
      // Where the first character that needs converting is, once found,
      // the rest of the piece is converted.
      same_until = non_ascii_->SameUntil(d, std::max(same_until, lo), hi, n);
      same_stopped = same_until < hi;
    }
    if (double_byte_ != nullptr) {
      double_byte_->Mark(d, n, lo, hi, scan_, spec_, masks_.data());
    } else {
      scan_.mark(d, n, lo, hi, spec_, masks_.data());
    }
    const size_t words_in_block = (hi - lo + 63) / 64;
    if (dense) {
      // 64 bytes with two marks or more go out whole, every match
      // replaced, unless a line end in them needs work; the rest mark by
      // mark.
      for (size_t word = 0; word < words_in_block; ++word) {
        uint64_t bits = masks_[word];
        const size_t word_start = lo + 64 * word;
        if ((bits & (bits - 1)) != 0 && word_start >= next && word_start + 64 <= n) {
          emit(word_start);
          span = word_start;
          out = Room(out, DenseReplace::kRoom);
          const size_t written = dense_replace_.replace(d + word_start, bits, to, to_size, out);
          if (written != DenseReplace::kNotTaken) {
            out += written;
            span = next = word_start + 64;
            continue;
          }
        }
        for (; bits != 0; bits &= bits - 1) {
          const size_t i = word_start + static_cast<size_t>(__builtin_ctzll(bits));
          if (i >= next && work(i)) return;
        }
      }
      continue;
    }
    // Most blocks of text that seldom matches have no mark at all.
    uint64_t any = 0;
    for (size_t word = 0; word < words_in_block; ++word) any |= masks_[word];
    if (any == 0) continue;
    const uint32_t* const marked_end =
        scan_.flatten(masks_.data(), words_in_block, static_cast<uint32_t>(lo), marked_.data());
    for (const uint32_t* marked = marked_.data(); marked != marked_end; ++marked) {
      const size_t i = *marked;
      if (i >= next && work(i)) return;
    }
  }
  const char tail = d[n - 1];
  line_open_ = (tail != '\r' && tail != '\n') || last_took_line_end;
  if (spans && n > same_until) {
    size_t end;
    out = ConvertSpan(out, d, span, n, n, last, offset, &end);
    pos_ = out;
    if (end < n) {
      // A character cut off by the piece's end waits for the next.
      held_.assign(d + end, n - end);
      offset_ -= n - end;
    }
    return;
  }
  pos_ = out;
  if (span == 0 && pos_ == out_.get()) {
    // Nothing to change in the whole piece: it goes out as it came in.
    sink_->Write(data);
    return;
  }
  Put(d + span, n - span);
}

char* ByteRewriter::ConvertSpan(char* out, const char* d, size_t from, size_t to, size_t n,
                                bool last, uint64_t offset, size_t* end) {
  size_t j = from;
  while (j < to) {
    out = Room(out, kStep * NonAsciiConversion::kMaxGrowth + NonAsciiConversion::kSlack);
    const NonAsciiConversion::Converted converted =
        non_ascii_->Convert(d, j, n, std::min(to, j + kStep), last, offset, &out);
    j = converted.end;
    if (converted.cut) break;
  }
  if (end != nullptr) *end = j;
  return out;
}

void ByteRewriter::Put(const char* p, size_t count) {
  if (count == 0) return;
  const size_t room = static_cast<size_t>(out_limit_ - pos_);
  if (count <= room) {
    std::memcpy(pos_, p, count);
    pos_ += count;
    return;
  }
  Flush();
  if (count >= kOutputBytes) {
    sink_->Write(std::string_view(p, count));
  } else {
    std::memcpy(pos_, p, count);
    pos_ += count;
  }
}

char* ByteRewriter::Room(char* out, size_t count) {
  if (count <= static_cast<size_t>(out_limit_ - out)) return out;
  pos_ = out;
  Flush();
  return pos_;
}

void ByteRewriter::Flush() {
  const size_t size = static_cast<size_t>(pos_ - out_.get());
  if (size != 0) sink_->Write(std::string_view(out_.get(), size));
  pos_ = out_.get();
}

}  // namespace linesubst
