// The byte rewriter's work on one piece, for the files that compile it for
// each processor level: byte_rewriter.cc the plain one, byte_rewriter_avx2.cc
// and byte_rewriter_avx512.cc the vector ones. Each level's ProcessAt
// inlines all of it, the steps of a match and of a line end included, and
// what is not inlined is a member of that level's Pass: so no level's code
// stands in for another's.
#ifndef LINESUBST_DRIVER_REWRITE_BYTE_REWRITER_PASS_H_
#define LINESUBST_DRIVER_REWRITE_BYTE_REWRITER_PASS_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "driver/rewrite/byte_rewriter.h"

namespace linesubst {

// Appends `count` bytes at `p` to the output at `out` and returns its new
// end. A piece of up to 128 bytes, the common case, is moved as a whole 128
// bytes when `readable_end` allows reading them: no loop whose length varies
// from piece to piece and no call, so hardly a branch to mispredict. What
// lands past the piece is overwritten by the next one or never sent, and
// the buffer has spare room for it.
__attribute__((always_inline)) inline char* ByteRewriter::Append(char* out, const char* p,
                                                                 size_t count,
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

__attribute__((always_inline)) inline char* ByteRewriter::WriteLineEnd(char* out, LineEnd end) {
  return end == LineEnd::kLfAfterCr ? Append(out, "\n", 1, nullptr)
                                    : Append(out, "\r\n", 2, nullptr);
}

// The work on one piece: the marks of the scan, block by block, each taken
// by its step (a line end, a high byte, a start of a match, or a dense word
// taken whole), and the text between them copied. Runs of marks that are
// starts of a match go to TakeMatches first.
//
// It runs once for every mark, so what the steps share lives in this
// object, a local of RunPass, and the rewriter's settings they read are
// copied in: the output is written through a char pointer, which may alias
// any member of the rewriter but no local whose address goes nowhere. So
// every step is inlined, and a call that is not gets copies, never the
// object itself.
template <Level kLevel>
class ByteRewriter::Pass {
 public:
  Pass(ByteRewriter& rewriter, Piece piece)
      : r_(rewriter),
        piece_(piece),
        d_(piece.data),
        n_(piece.size),
        d_end_(piece.data + piece.size),
        m_(rewriter.search_.folded().size()),
        key_(rewriter.keys_.data()),
        to_(rewriter.to_padded_.data()),
        to_end_(rewriter.to_padded_.data() + rewriter.to_padded_.size()),
        to_size_(rewriter.to_bytes_.size()),
        words_(rewriter.word_terms_.empty() ? nullptr : rewriter.word_terms_.data()),
        words_size_(rewriter.word_terms_.size() / 2 * 8),
        never_(rewriter.never_matches_),
        spans_(rewriter.converts_spans_),
        dense_(rewriter.dense_),
        non_ascii_(rewriter.non_ascii_ != nullptr),
        takes_matches_(words_ != nullptr && !never_ && !dense_ && to_size_ <= 64),
        same_stopped_(!rewriter.converts_spans_) {}

  // Works through the piece, and leaves in the rewriter what the next
  // piece needs.
  __attribute__((always_inline)) void Run() {
    AfterCr();
    out_ = r_.pos_;
    for (size_t lo = 0; lo < n_; lo += kBlockBytes) {
      if (WorkBlock({lo, std::min(n_, lo + kBlockBytes)})) return;
    }
    End();
  }

 private:
  // What TakeMatches works with: the piece, the search text as WordTerms,
  // the replacement (followed by 64 bytes that may be read), and the output's
  // limit.
  struct MatchRun {
    const char* d;
    size_t near_end;  // marks from here on lie within 128 bytes of the piece's end
    const uint64_t* words;
    size_t words_size;  // the bytes they compare
    size_t m;           // the search text's length
    const char* to;
    size_t to_size;  // at most 64
    const char* out_limit;
    const bool* stops;  // the bytes whose marks are no start of a match
  };

  // Where a pass stands: the output's end, the first byte not yet gone out,
  // and the first byte not yet dealt with.
  struct Progress {
    char* out;
    size_t span;
    size_t next;
  };

  // Whether the bytes at p match the search text as `terms` (WordTerms) put
  // it: eight bytes a step, `size` bytes in all.
  __attribute__((always_inline)) static bool MatchesInWords(const char* p, const uint64_t* terms,
                                                            size_t size) {
    for (size_t at = 0; at < size; at += 8, terms += 2) {
      uint64_t bytes;
      std::memcpy(&bytes, p + at, 8);
      if ((bytes | terms[0]) != terms[1]) return false;
    }
    return true;
  }

  // The work at most marks of text with many matches, in a loop of its own
  // that keeps little more than the output's end in registers: from `at`, as
  // long as each mark is a place where a match may start, in reach of its
  // words, and the output has room, the match is compared, and the text
  // before a match and its replacement go out. Returns the first mark it
  // leaves to the pass's steps.
  __attribute__((always_inline)) static const uint32_t* TakeMatches(const MatchRun& run,
                                                                    const uint32_t* at,
                                                                    const uint32_t* end,
                                                                    Progress* progress) {
    char* out = progress->out;
    size_t span = progress->span;
    size_t next = progress->next;
    for (; at != end; ++at) {
      const size_t i = *at;
      if (i < next) continue;
      if (i >= run.near_end || run.stops[static_cast<uint8_t>(run.d[i])]) break;
      if (!MatchesInWords(run.d + i, run.words, run.words_size)) {
        next = i + 1;
        continue;
      }
      // The text before the match, moved 128 bytes whole as Append does,
      // and the replacement, 16 or 64 bytes whole.
      const size_t count = i - span;
      if (count + 192 > static_cast<size_t>(run.out_limit - out)) break;
      if (count <= 128) {
        std::memcpy(out, run.d + span, 64);
        std::memcpy(out + 64, run.d + span + 64, 64);
      } else {
        std::memcpy(out, run.d + span, count);
      }
      out += count;
      if (run.to_size <= 16) {
        std::memcpy(out, run.to, 16);
      } else {
        std::memcpy(out, run.to, 64);
      }
      out += run.to_size;
      span = next = i + run.m;
    }
    *progress = {out, span, next};
    return at;
  }

  // A CR ended the piece before: an LF here completes the pair, and
  // anything else makes it a line end of its own.
  __attribute__((always_inline)) void AfterCr() {
    if (!r_.ended_with_cr_) return;
    cr_before_ = d_[0] == '\n';
    if (!cr_before_) r_.pos_ = r_.WriteLineEnd(r_.pos_, LineEnd::kLfAfterCr);
    r_.ended_with_cr_ = false;
  }

  // The marks of `block`, each worked on in turn; true when the piece is
  // done with, the rest held for the next.
  __attribute__((always_inline)) bool WorkBlock(Block block) {
    if (!same_stopped_) {
      // Where the first character that needs converting is, once found,
      // the rest of the piece is converted.
      same_until_ = r_.non_ascii_->SameUntil(piece_, std::max(same_until_, block.lo), block.hi);
      same_stopped_ = same_until_ < block.hi;
    }
    uint64_t* const masks = r_.masks_.data();
    if (r_.double_byte_ != nullptr) {
      r_.double_byte_->Mark(std::string_view(d_, n_), block, r_.scan_, r_.spec_, masks);
    } else {
      r_.scan_.mark(d_, n_, block.lo, block.hi, r_.spec_, masks);
    }
    const size_t words = (block.hi - block.lo + 63) / 64;
    if (dense_) {
      for (size_t word = 0; word < words; ++word) {
        const size_t word_start = block.lo + 64 * word;
        const size_t taken = DenseWords(word_start, masks + word, words - word);
        if (taken > 0) {
          word += taken - 1;
          continue;
        }
        for (uint64_t bits = masks[word]; bits != 0; bits &= bits - 1) {
          const size_t i = word_start + static_cast<size_t>(__builtin_ctzll(bits));
          if (i >= next_ && Work(i)) return true;
        }
      }
      return false;
    }
    // Most blocks of text that seldom matches have no mark at all.
    uint64_t any = 0;
    for (size_t word = 0; word < words; ++word) any |= masks[word];
    if (any == 0) return false;
    uint32_t* const marked = r_.marked_.data();
    const uint32_t* const marked_end =
        r_.scan_.flatten(masks, words, static_cast<uint32_t>(block.lo), marked);
    // The marks go to TakeMatches, and those it leaves to the steps; text
    // that is converted goes out through the steps alone.
    const bool take = takes_matches_ && (!spans_ || same_until_ >= block.hi);
    const MatchRun run{d_,       n_ > 128 ? n_ - 128 : 0, words_,          words_size_, m_, to_,
                       to_size_, r_.out_limit_,           r_.stops_.data()};
    for (const uint32_t* at = marked; at != marked_end;) {
      if (take) {
        Progress progress{out_, span_, next_};
        at = TakeMatches(run, at, marked_end, &progress);
        out_ = progress.out;
        span_ = progress.span;
        next_ = progress.next;
        if (at == marked_end) break;
      }
      const size_t i = *at++;
      if (i >= next_ && Work(i)) return true;
    }
    return false;
  }

  // With a dense replacement: from the 64 bytes at word_start on, of the
  // `count` whose marks are at masks, each 64 with two marks or more goes
  // out whole, every match replaced, unless a line end in them needs work;
  // returns how many did. The kernel takes them a run at a time, stopping
  // where the output lacks room until it has been made.
  __attribute__((always_inline)) size_t DenseWords(size_t word_start, const uint64_t* masks,
                                                   size_t count) {
    if ((masks[0] & (masks[0] - 1)) == 0 || word_start < next_ || word_start + 64 > n_) return 0;
    count = std::min(count, (n_ - word_start) / 64);
    Emit(word_start);
    span_ = word_start;
    size_t taken = 0;
    while (taken < count) {
      char* out = r_.Room(out_, DenseReplace::kRoom);
      const size_t now =
          r_.dense_replace_.replace_words(d_ + word_start + 64 * taken, masks + taken,
                                          count - taken, to_, to_size_, &out, r_.out_limit_);
      out_ = out;
      if (now == 0) break;
      taken += now;
    }
    if (taken > 0) span_ = next_ = word_start + 64 * taken;
    return taken;
  }

  // The work at mark i, one not dealt with yet; true when the piece is done
  // with, the rest held for the next.
  __attribute__((always_inline)) bool Work(size_t i) {
    next_ = i + 1;
    const char c = d_[i];
    if (c == '\r' || c == '\n') {
      AtLineEnd(i);
      return false;
    }
    if (static_cast<uint8_t>(c) >= 0x80 && non_ascii_) return AtHighByte(i);
    if (never_) return false;
    return AtStart(i);
  }

  // A CR or an LF that is not half of a CR LF.
  __attribute__((always_inline)) void AtLineEnd(size_t i) {
    if (d_[i] == '\n') {
      if (!(i > 0 ? d_[i - 1] == '\r' : cr_before_)) {
        Emit(i);
        out_ = r_.WriteLineEnd(out_, LineEnd::kCrLf);
        span_ = i + 1;
      }
      return;
    }
    if (i + 1 == n_) {
      // Whether an LF follows is for the next piece to tell.
      r_.ended_with_cr_ = !piece_.last;
      if (piece_.last) {
        Emit(n_);
        out_ = r_.WriteLineEnd(out_, LineEnd::kLfAfterCr);
        span_ = n_;
      }
    } else if (d_[i + 1] == '\n') {
      next_ = i + 2;  // CR LF stays as it is
    } else {
      Emit(i + 1);
      out_ = r_.WriteLineEnd(out_, LineEnd::kLfAfterCr);
      span_ = i + 1;
    }
  }

  // A byte above 0x7F that starts characters to convert: they are, in
  // steps that fit the output's room.
  __attribute__((always_inline)) bool AtHighByte(size_t i) {
    Emit(i);
    span_ = i;
    size_t j = i;
    NonAsciiConversion::Converted converted;
    do {
      char* out =
          r_.Room(out_, kStep * NonAsciiConversion::kMaxGrowth + NonAsciiConversion::kSlack);
      converted = r_.non_ascii_->Convert(piece_, j, std::min(n_, j + kStep), &out);
      out_ = out;
      j = converted.end;
      // Only the step's end stops it inside a run of such bytes, whose
      // next ones the scan has not marked.
    } while (!converted.cut && j < n_ && static_cast<uint8_t>(d_[j]) >= 0x80);
    if (converted.cut) {
      span_ = j;  // what was converted is out already
      Hold(j);
      return true;
    }
    span_ = next_ = j;
    // A CR or LF that a double-byte character took as its trail byte is no
    // line end.
    took_line_end_ = (converted.took_cr || converted.took_lf) && j == n_;
    if (converted.took_cr && j < n_ && d_[j] == '\n') {
      // The LF after such a CR ends a line by itself.
      out_ = r_.WriteLineEnd(out_, LineEnd::kCrLf);
      span_ = next_ = j + 1;
    }
    return false;
  }

  // A byte that can begin a match.
  __attribute__((always_inline)) bool AtStart(size_t i) {
    size_t start = i;
    size_t k;
    if (m_ <= 2) {
      // The scan has compared the first and the last byte: all of it.
      k = m_ <= n_ - i ? m_ : n_ - i;
    } else if (words_ != nullptr && n_ - i >= words_size_) {
      k = MatchesInWords(d_ + i, words_, words_size_) ? m_ : 0;
    } else {
      // The scan has checked the first byte.
      k = r_.search_.MatchFrom(
          &start, n_, [key = key_, d = d_](size_t j) { return key[static_cast<uint8_t>(d[j])]; });
      // Starts before here cannot match, and what lies between is text
      // of the search text, no line end.
      next_ = std::max(next_, start);
    }
    if (k == m_) {
      Emit(start);
      if (to_size_ <= 16 && static_cast<size_t>(r_.out_limit_ - out_) >= 16) {
        std::memcpy(out_, to_, 16);  // the usual short replacement
        out_ += to_size_;
      } else {
        out_ = r_.Append(out_, to_, to_size_, to_end_);
      }
      next_ = span_ = start + m_;
    } else if (k > 0 && start + k == n_ && !piece_.last) {
      // The piece ends inside what may be a match: keep it for the next.
      Hold(start);
      return true;
    }
    return false;
  }

  // The text from span_ to `until` goes out: as it is, or converted.
  __attribute__((always_inline)) void Emit(size_t until) {
    if (spans_ && until > same_until_) {
      out_ = r_.ConvertSpan(out_, piece_, span_, until);
    } else {
      out_ = r_.Append(out_, d_ + span_, until - span_, d_end_);
    }
  }

  // The text before `from` goes out, and the rest waits for the next piece.
  __attribute__((always_inline)) void Hold(size_t from) {
    Emit(from);
    r_.pos_ = out_;
    r_.held_.assign(d_ + from, n_ - from);
    r_.offset_ -= n_ - from;
  }

  // After the last mark: the rest of the piece goes out.
  __attribute__((always_inline)) void End() {
    const char tail = d_[n_ - 1];
    r_.line_open_ = (tail != '\r' && tail != '\n') || took_line_end_;
    if (spans_ && n_ > same_until_) {
      size_t end;
      out_ = r_.ConvertSpan(out_, piece_, span_, n_, &end);
      r_.pos_ = out_;
      if (end < n_) {
        // A character cut off by the piece's end waits for the next.
        r_.held_.assign(d_ + end, n_ - end);
        r_.offset_ -= n_ - end;
      }
      return;
    }
    r_.pos_ = out_;
    if (span_ == 0 && r_.pos_ == r_.out_.get()) {
      // Nothing to change in the whole piece: it goes out as it came in.
      r_.sink_->Write(std::string_view(d_, n_));
      return;
    }
    r_.Put(d_ + span_, n_ - span_);
  }

  ByteRewriter& r_;
  const Piece piece_;
  const char* const d_;
  const size_t n_;
  const char* const d_end_;
  const size_t m_;  // the search text's length
  const char16_t* const key_;
  const char* const to_;  // the replacement, padded
  const char* const to_end_;
  const size_t to_size_;
  const uint64_t* const words_;  // WordTerms, or null
  const size_t words_size_;      // the bytes they compare
  const bool never_;
  const bool spans_;  // converts_spans_
  const bool dense_;
  const bool non_ascii_;      // the rewriter has a NonAsciiConversion
  const bool takes_matches_;  // TakeMatches takes the search text and the replacement

  char* out_ = nullptr;  // the output's end
  size_t span_ = 0;      // the first byte not yet gone out
  size_t next_ = 0;      // the bytes before it are dealt with
  // With spans_, the text before same_until_ comes out as it came in.
  size_t same_until_ = 0;
  bool same_stopped_;
  bool cr_before_ = false;      // the piece starts with the LF of a CR LF
  bool took_line_end_ = false;  // the last byte was the trail byte of a character
};

template <Level kLevel>
__attribute__((always_inline)) inline void ByteRewriter::RunPass(std::string_view data, bool last) {
  Pass<kLevel> pass(*this, {data.data(), data.size(), last, offset_});
  offset_ += data.size();  // less what is held back for the next piece
  pass.Run();
}

}  // namespace linesubst

#endif  // LINESUBST_DRIVER_REWRITE_BYTE_REWRITER_PASS_H_
