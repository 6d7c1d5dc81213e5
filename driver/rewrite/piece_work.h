// The byte rewriter's work on one piece, for the files of the byte pass,
// which compile it for each processor level (byte_pass.h): the marks of the
// scan, block by block, each taken by its step (a line end, a high byte, a
// start of a match, or a dense word taken whole), and the text between them
// copied. Runs of marks that are starts of a match go to TakeMatches first.
//
// Each level's form inlines all of it into one function compiled for that
// level, the steps of a match and of a line end included; what it calls
// that is not inlined (a conversion, a kernel, the output's flush) is code
// every level shares and compiles for none. The level_objects test holds
// the objects of the vector levels to that.
//
// It runs once for every mark, so what the steps share lives in this
// object, a local of the level's function, and the rewriter's settings they
// read are copied in: the output is written through a char pointer, which
// may alias any member of the rewriter but no local whose address goes
// nowhere. So every step is inlined, and a call that is not gets copies,
// never the object itself.
#ifndef LINESUBST_DRIVER_REWRITE_PIECE_WORK_H_
#define LINESUBST_DRIVER_REWRITE_PIECE_WORK_H_

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "driver/rewrite/byte_pass.h"
#include "driver/rewrite/byte_rewriter.h"
#include "driver/rewrite/line_end_rule.h"

namespace linesubst {

class PieceWork {
 public:
  __attribute__((always_inline))
  PieceWork(ByteRewriter& rewriter, Piece piece, LineEndCarry line_ends)
      : rewriter_(rewriter),
        output_(rewriter.output_),
        piece_(piece),
        text_(piece.data),
        size_(piece.size),
        text_end_(piece.data + piece.size),
        search_size_(rewriter.search_.folded().size()),
        keys_(rewriter.keys_.data()),
        to_(rewriter.to_padded_.data()),
        to_end_(rewriter.to_padded_.data() + rewriter.to_padded_.size()),
        to_size_(rewriter.to_bytes_.size()),
        words_(rewriter.word_terms_.empty() ? nullptr : rewriter.word_terms_.data()),
        words_size_(rewriter.word_terms_.size() / 2 * 8),
        never_matches_(rewriter.never_matches_),
        converts_spans_(rewriter.converts_spans_),
        dense_(rewriter.dense_),
        converts_high_bytes_(rewriter.non_ascii_ != nullptr),
        takes_matches_(words_ != nullptr && !never_matches_ && !dense_ && to_size_ <= 64),
        same_stopped_(!rewriter.converts_spans_),
        line_ends_(piece.data, piece.size, line_ends) {}

  // Works through the piece; returns where it stopped, and what the next
  // piece needs.
  __attribute__((always_inline)) PieceEnd Run() {
    out_ = output_.WriteLineEnd(output_.end(), line_ends_.AtStart());
    for (size_t lo = 0; lo < size_; lo += ByteRewriter::kBlockBytes) {
      if (WorkBlock({lo, std::min(size_, lo + ByteRewriter::kBlockBytes)})) {
        return {held_from_, line_ends_.Left()};
      }
    }
    return End();
  }

 private:
  // What TakeMatches works with: the piece, the search text as WordTerms,
  // the replacement (followed by 64 bytes that may be read), and the output's
  // limit.
  struct MatchRun {
    const char* text;
    size_t near_end;  // marks from here on lie within 128 bytes of the piece's end
    const uint64_t* words;
    size_t words_size;   // the bytes they compare
    size_t search_size;  // the search text's length
    const char* to;
    size_t to_size;  // at most 64
    const char* out_limit;
    const bool* stops;  // the bytes whose marks are no start of a match
  };

  // Where the work stands: the output's end, the first byte not yet gone
  // out, and the first byte not yet dealt with.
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
  // leaves to the steps.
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
      if (i >= run.near_end || run.stops[static_cast<uint8_t>(run.text[i])]) break;
      if (!MatchesInWords(run.text + i, run.words, run.words_size)) {
        next = i + 1;
        continue;
      }
      // The text before the match, moved 128 bytes whole as Append does,
      // and the replacement, 16 or 64 bytes whole.
      const size_t count = i - span;
      if (count + 192 > static_cast<size_t>(run.out_limit - out)) break;
      if (count <= 128) {
        std::memcpy(out, run.text + span, 64);
        std::memcpy(out + 64, run.text + span + 64, 64);
      } else {
        std::memcpy(out, run.text + span, count);
      }
      out += count;
      if (run.to_size <= 16) {
        std::memcpy(out, run.to, 16);
      } else {
        std::memcpy(out, run.to, 64);
      }
      out += run.to_size;
      span = next = i + run.search_size;
    }
    *progress = {out, span, next};
    return at;
  }

  // The marks of `block`, each worked on in turn; true when the piece is
  // done with, the rest held for the next.
  __attribute__((always_inline)) bool WorkBlock(Block block) {
    if (!same_stopped_) {
      // Where the first character that needs converting is, once found,
      // the rest of the piece is converted.
      same_until_ =
          rewriter_.non_ascii_->SameUntil(piece_, std::max(same_until_, block.lo), block.hi);
      same_stopped_ = same_until_ < block.hi;
    }
    uint64_t* const masks = rewriter_.masks_.data();
    if (rewriter_.double_byte_ != nullptr) {
      rewriter_.double_byte_->Mark(std::string_view(text_, size_), block, rewriter_.scan_,
                                   rewriter_.spec_, masks);
    } else {
      rewriter_.scan_.mark(text_, size_, block.lo, block.hi, rewriter_.spec_, masks);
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
    uint32_t* const marked = rewriter_.marked_.data();
    const uint32_t* const marked_end =
        rewriter_.scan_.flatten(masks, words, static_cast<uint32_t>(block.lo), marked);
    // The marks go to TakeMatches, and those it leaves to the steps; text
    // that is converted goes out through the steps alone.
    const bool take = takes_matches_ && (!converts_spans_ || same_until_ >= block.hi);
    const MatchRun run{text_,
                       size_ > 128 ? size_ - 128 : 0,
                       words_,
                       words_size_,
                       search_size_,
                       to_,
                       to_size_,
                       output_.limit(),
                       rewriter_.stops_.data()};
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
    if ((masks[0] & (masks[0] - 1)) == 0 || word_start < next_ || word_start + 64 > size_) {
      return 0;
    }
    count = std::min(count, (size_ - word_start) / 64);
    Emit(word_start);
    span_ = word_start;
    size_t taken = 0;
    while (taken < count) {
      char* out = output_.Room(out_, DenseReplace::kRoom);
      const size_t now = rewriter_.dense_replace_.replace_words(text_ + word_start + 64 * taken,
                                                                masks + taken, count - taken, to_,
                                                                to_size_, &out, output_.limit());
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
    const char c = text_[i];
    if (c == '\r' || c == '\n') {
      AtLineEnd(i, line_ends_.AfterCr(i));
      return false;
    }
    if (static_cast<uint8_t>(c) >= 0x80 && converts_high_bytes_) return AtHighByte(i);
    if (never_matches_) return false;
    return AtStart(i);
  }

  // A CR or an LF that ends a line: what the rule adds beside it goes out
  // there. `after_cr` whether a CR that ends a line comes right before it.
  __attribute__((always_inline)) void AtLineEnd(size_t i, bool after_cr) {
    const AddedLineEnd added = line_ends_.At(i, after_cr);
    if (added == AddedLineEnd::kNothing) return;
    const size_t where = line_ends_.Where(added, i);
    Emit(where);
    out_ = output_.WriteLineEnd(out_, added);
    span_ = where;
  }

  // A byte above 0x7F that starts characters to convert: they are, in
  // steps that fit the output's room.
  __attribute__((always_inline)) bool AtHighByte(size_t i) {
    Emit(i);
    span_ = i;
    size_t j = i;
    NonAsciiConversion::Converted converted;
    do {
      char* out = output_.Room(
          out_, ByteRewriter::kStep * NonAsciiConversion::kMaxGrowth + NonAsciiConversion::kSlack);
      converted =
          rewriter_.non_ascii_->Convert(piece_, j, std::min(size_, j + ByteRewriter::kStep), &out);
      out_ = out;
      j = converted.end;
      // Only the step's end stops it inside a run of such bytes, whose
      // next ones the scan has not marked.
    } while (!converted.cut && j < size_ && static_cast<uint8_t>(text_[j]) >= 0x80);
    if (converted.cut) {
      span_ = j;  // what was converted is out already
      Hold(j);
      return true;
    }
    span_ = next_ = j;
    // A CR or LF that a double-byte character took as its trail byte is no
    // line end.
    ends_in_trail_byte_ = (converted.took_cr || converted.took_lf) && j == size_;
    if (converted.took_cr && j < size_ && text_[j] == '\n') {
      // The LF after such a CR ends a line by itself, which the scan left.
      AtLineEnd(j, false);
      next_ = j + 1;
    }
    return false;
  }

  // A byte that can begin a match.
  __attribute__((always_inline)) bool AtStart(size_t i) {
    size_t start = i;
    size_t matched;
    if (search_size_ <= 2) {
      // The scan has compared the first and the last byte: all of it.
      matched = search_size_ <= size_ - i ? search_size_ : size_ - i;
    } else if (words_ != nullptr && size_ - i >= words_size_) {
      matched = MatchesInWords(text_ + i, words_, words_size_) ? search_size_ : 0;
    } else {
      // The scan has checked the first byte.
      matched = rewriter_.search_.MatchFrom(&start, size_, [keys = keys_, text = text_](size_t j) {
        return keys[static_cast<uint8_t>(text[j])];
      });
      // Starts before here cannot match, and what lies between is text
      // of the search text, no line end.
      next_ = std::max(next_, start);
    }
    if (matched == search_size_) {
      Emit(start);
      if (to_size_ <= 16 && static_cast<size_t>(output_.limit() - out_) >= 16) {
        std::memcpy(out_, to_, 16);  // the usual short replacement
        out_ += to_size_;
      } else {
        out_ = output_.Append(out_, to_, to_size_, to_end_);
      }
      next_ = span_ = start + search_size_;
    } else if (matched > 0 && start + matched == size_ && !piece_.last) {
      // The piece ends inside what may be a match: keep it for the next.
      Hold(start);
      return true;
    }
    return false;
  }

  // The text from span_ to `until` goes out: as it is, or converted.
  __attribute__((always_inline)) void Emit(size_t until) {
    if (converts_spans_ && until > same_until_) {
      out_ = rewriter_.ConvertSpan(out_, piece_, span_, until);
    } else {
      out_ = output_.Append(out_, text_ + span_, until - span_, text_end_);
    }
  }

  // The text before `from` goes out, and the rest waits for the next piece.
  __attribute__((always_inline)) void Hold(size_t from) {
    Emit(from);
    output_.set_end(out_);
    held_from_ = from;
  }

  // After the last mark: the rest of the piece goes out.
  __attribute__((always_inline)) PieceEnd End() {
    const LineEndCarry line_ends = line_ends_.End(ends_in_trail_byte_);
    if (converts_spans_ && size_ > same_until_) {
      size_t end;
      out_ = rewriter_.ConvertSpan(out_, piece_, span_, size_, &end);
      output_.set_end(out_);
      // A character cut off by the piece's end waits for the next.
      return {end, line_ends};
    }
    output_.set_end(out_);
    if (span_ == 0 && output_.empty()) {
      // Nothing to change in the whole piece: it goes out as it came in.
      output_.Send(std::string_view(text_, size_));
    } else {
      output_.Put(text_ + span_, size_ - span_);
    }
    return {size_, line_ends};
  }

  ByteRewriter& rewriter_;
  ByteOutput& output_;
  const Piece piece_;
  const char* const text_;  // piece_.data
  const size_t size_;       // piece_.size
  const char* const text_end_;
  const size_t search_size_;  // the search text's length
  const char16_t* const keys_;
  const char* const to_;  // the replacement, padded
  const char* const to_end_;
  const size_t to_size_;
  const uint64_t* const words_;  // WordTerms, or null
  const size_t words_size_;      // the bytes they compare
  const bool never_matches_;
  const bool converts_spans_;
  const bool dense_;
  const bool converts_high_bytes_;  // the rewriter has a NonAsciiConversion
  const bool takes_matches_;        // TakeMatches takes the search text and the replacement

  char* out_ = nullptr;  // the output's end
  size_t span_ = 0;      // the first byte not yet gone out
  size_t next_ = 0;      // the bytes before it are dealt with
  // With converts_spans_, the text before same_until_ comes out as it came
  // in.
  size_t same_until_ = 0;
  bool same_stopped_;
  PieceLineEnds<char> line_ends_;
  bool ends_in_trail_byte_ = false;  // the last byte was the trail byte of a character
  size_t held_from_ = 0;             // where Hold left the rest for the next piece
};

}  // namespace linesubst

#endif  // LINESUBST_DRIVER_REWRITE_PIECE_WORK_H_
