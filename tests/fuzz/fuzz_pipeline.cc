// The whole rewrite, every form the program has, against the plain
// whole-buffer rewrite (tests/reference): the source decoded whole, split
// into lines, replaced in UTF-16 unit by unit, joined and encoded. For the
// same input, the stream is fed in random pieces once for each processor
// level this machine runs (plain, AVX2, AVX-512), and each must give the
// reference's bytes, or fail where it fails, naming the same offset.
//
// The input is read as a small program for building the case (every byte
// past the end reads as 0):
//   byte 0  the ANSI code page, one of kCodePages
//   byte 1  how the source is stored, one of kForms; bit 3 puts a few stray
//           bytes in it, bit 4 makes the search text periodic, bit 5 adds
//           one byte at its end (an odd byte after UTF-16)
//   byte 2  seed of the piece sizes
//   byte 3  tokens in the search text: below 0x80, 1 to 9 (mod 10, at
//           least 1); from 0x80, its low seven bits
//   byte 4  length of a periodic search text: 8 to 80 units
//   byte 5  tokens in the replacement (mod 8); from 0x80, repeated past
//           128 units
//   byte 6  tokens in the source (up to 255)
//   byte 7  times the source's bytes repeat: 1, or with 0xFF, until they
//           pass the 256 KiB read block (seldom: it is slow)
// then the search text's, the replacement's and the source's tokens
// (Token and SourceToken). The seed corpus (run_fuzzers.py) writes cases
// in this form.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "driver/rewrite/choose_rewriter.h"
#include "driver/rewrite/kernels.h"
#include "failure/failure.h"
#include "system/case_fold.h"
#include "system/portable/utf.h"
#include "tests/reference/string_list.h"
#include "tests/reference/whole_buffer.h"
#include "tests/support/kernel_forms.h"
#include "tests/support/replaced_line.h"
#include "tests/support/rewrite_parameters.h"
#include "textio/encodings/encoding.h"

namespace {

using linesubst::TEncoding;
using linesubst::TMBCSEncoding;

constexpr uint32_t kCodePages[] = {874,  932,  936,  949,  950,  1250, 1251, 1252,
                                   1253, 1254, 1255, 1256, 1257, 1258, 65001};

enum Form { kCodePage, kUtf8WithSignature, kUtf8, kUtf16Le, kUtf16Be, kRawBytes, kFormCount };

// Characters of every kind the rewrite treats apart: ASCII letters in both
// cases and signs; letters whose best fit in some code page is ASCII
// (ā, Ł, ∞, fullwidth a); letters whose upper case is another unit, and
// some without one of their own (ı, ς, ß); letters one code page has and
// another lacks; CJK and Hangul; a pair and lone surrogates of both kinds;
// U+FFFD, U+FEFF, U+0000; the line ends; and "?", which some code pages
// decode bytes they do not define to.
const std::u16string kTokens[] = {u"a",
                                  u"A",
                                  u"b",
                                  u"B",
                                  u"c",
                                  u"%",
                                  u"1",
                                  u" ",
                                  u"\\",
                                  u"\u0101",
                                  u"\u0100",
                                  u"\u0141",
                                  u"\u0142",
                                  u"\u221E",
                                  u"\uFF41",
                                  u"\u00E9",
                                  u"\u00C9",
                                  u"\u00FC",
                                  u"\u00DC",
                                  u"\u0436",
                                  u"\u0416",
                                  u"\u03C9",
                                  u"\u03A9",
                                  u"\u03C2",
                                  u"\u03A3",
                                  u"\u0131",
                                  u"\u0130",
                                  u"\u00DF",
                                  u"\u00FF",
                                  u"\u0178",
                                  u"\u20AC",
                                  u"\u00C7",
                                  u"\u6587",
                                  u"\u4E2D",
                                  u"\u3042",
                                  u"\uD55C",
                                  u"\U0001F600",
                                  std::u16string(1, u'\xD800'),
                                  std::u16string(1, u'\xDBFF'),
                                  std::u16string(1, u'\xDC00'),
                                  std::u16string(1, u'\xDFFF'),
                                  u"\uFFFD",
                                  u"\uFEFF",
                                  std::u16string(1, u'\0'),
                                  u"\r",
                                  u"\n",
                                  u"\r\n",
                                  u"?"};
constexpr size_t kTokenCount = std::size(kTokens);

// Lead bytes of the double-byte code pages, as units.
constexpr char16_t kLeads[] = {0x81, 0x82, 0x88, 0x9F, 0xA4, 0xB0, 0xE0, 0xFC};

// Reads the input from the front; past its end, zeros.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  char16_t Unit() {
    const uint8_t low = Byte();
    return static_cast<char16_t>(low | Byte() << 8);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

const TMBCSEncoding& Encoding(uint32_t code_page) {
  static std::vector<std::unique_ptr<TMBCSEncoding>> made;
  for (const auto& e : made) {
    if (e->CodePage() == code_page) return *e;
  }
  made.push_back(std::make_unique<TMBCSEncoding>(code_page));
  return *made.back();
}

// A token: one of kTokens, a raw unit (any UTF-16 unit), or one or two
// bytes decoded in the code page (a character it surely has).
std::u16string Token(Reader& in, const TMBCSEncoding& ansi) {
  const size_t pick = in.Byte();
  if (pick < kTokenCount) return kTokens[pick];
  if (pick < 0xC0) return std::u16string(1, in.Unit());
  std::string bytes(1, static_cast<char>(in.Byte()));
  if (pick >= 0xE0) bytes += static_cast<char>(in.Byte());
  std::u16string text;
  size_t unused;
  ansi.Decode(bytes, &text, &unused);
  return text;
}

// The first unit of a token.
char16_t UnitOf(const std::u16string& token) { return token.empty() ? u'?' : token[0]; }

// Each unit of `text` folded or not, as `bits` says.
std::u16string MixedCase(const std::u16string& text, uint32_t bits) {
  const char16_t* upper = linesubst::sys::UpperCaseTable();
  std::u16string out = text;
  for (size_t k = 0; k < out.size(); ++k) {
    if (bits >> (k % 32) & 1) out[k] = upper[out[k]];
  }
  return out;
}

// A source token: besides the tokens, the search text in its own case, in
// a mix of cases, cut short, with one unit changed, or after a lead byte,
// so that matches and near misses are common; and runs of ASCII that fill
// whole 64-byte words.
std::u16string SourceToken(Reader& in, const TMBCSEncoding& ansi, const std::u16string& from) {
  const uint8_t kind = in.Byte();
  switch (kind >> 5) {
    case 0:
      return from;
    case 1:
      return MixedCase(from, static_cast<uint32_t>(in.Byte()) * 0x01010101u);
    case 2:
      return from.substr(0, from.empty() ? 0 : in.Byte() % from.size());
    case 3: {
      std::u16string near = from;
      if (!near.empty()) near[in.Byte() % near.size()] = UnitOf(Token(in, ansi));
      return near;
    }
    case 4:
      return std::u16string(1 + (kind & 0x1F) * 7, u'x');
    case 5:
      // A unit whose low byte is a lead byte of some double-byte page,
      // then the search text: stored as raw bytes, the text's first byte
      // is a trail byte, where no match may begin.
      return std::u16string(1, kLeads[kind % std::size(kLeads)]) + from;
    default:
      return Token(in, ansi);
  }
}

std::string Utf16Bytes(const std::u16string& text, bool big_endian) {
  const TEncoding& utf16 = big_endian ? TEncoding::BigEndianUnicode() : TEncoding::Unicode();
  return std::string(utf16.GetPreamble()) + utf16.GetBytes(text);
}

// The pieces the stream is fed in: mostly short, sometimes near the 4 KiB
// blocks the rewriter works in, sometimes past the 256 KiB read block.
std::vector<size_t> PieceSizes(size_t total, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<size_t> sizes;
  for (size_t done = 0; done < total;) {
    size_t n;
    switch (random() % 8) {
      case 0:
      case 1:
      case 2:
        n = 1 + random() % 64;
        break;
      case 3:
      case 4:
        n = 1 + random() % 600;
        break;
      case 5:
        n = 64 * (1 + random() % 70) + random() % 3;
        break;
      case 6:
        n = 4096 - 2 + random() % 5;
        break;
      default:
        n = (200 << 10) + random() % (100 << 10);
        break;
    }
    n = std::min(n, total - done);
    sizes.push_back(n);
    done += n;
  }
  return sizes;
}

// The streamed rewrite at one processor level; false when it refuses the
// source, with *bad the offset it names.
bool Streamed(const linesubst::RewriteParameters& parameters, std::string_view text,
              const std::vector<size_t>& sizes, std::string* out, uint64_t* bad) {
  struct StringSink : linesubst::ByteSink {
    void Write(std::string_view bytes) override { out->append(bytes); }
    std::string* out;
  } sink;
  sink.out = out;
  try {
    const auto rewriter = linesubst::MakeRewriter(parameters, &sink);
    size_t done = 0;
    for (const size_t n : sizes) {
      rewriter->Feed(text.substr(done, n));
      done += n;
    }
    rewriter->Finish();
  } catch (const linesubst::InvalidUtf8& invalid) {
    *bad = invalid.offset;
    return false;
  }
  return true;
}

// Where the whole-buffer reference finds the source's UTF-8 not well formed:
// the file offset of the first bad byte, as its decoding of the whole text
// after the signature tells it.
uint64_t ReferenceInvalidOffset(std::string_view source, const TMBCSEncoding& ansi) {
  const TEncoding* found;
  const size_t skip = TEncoding::GetBufferEncoding(source, &found, ansi);
  std::u16string unused;
  size_t invalid_at = 0;
  if (found->Decode(source.substr(skip), &unused, &invalid_at)) std::abort();
  return skip + invalid_at;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  const TMBCSEncoding& ansi = Encoding(kCodePages[in.Byte() % std::size(kCodePages)]);
  const uint8_t form_byte = in.Byte();
  const Form form = static_cast<Form>(form_byte % kFormCount);
  const bool stray_bytes = form_byte & 0x08;
  const bool periodic = form_byte & 0x10;
  const bool odd_end = form_byte & 0x20;
  const uint8_t piece_seed = in.Byte();
  const uint8_t from_byte = in.Byte();
  const size_t from_tokens = std::max(1, from_byte < 0x80 ? from_byte % 10 : from_byte & 0x7F);
  const size_t periodic_length = 8 + in.Byte() % 73;
  const uint8_t to_byte = in.Byte();
  const size_t to_tokens = to_byte % 8;
  const size_t source_tokens = in.Byte();
  const uint8_t repeat = in.Byte();

  std::u16string from;
  for (size_t k = 0; k < from_tokens; ++k) from += Token(in, ansi);
  if (periodic) {
    // A text that repeats itself, its last unit sometimes another: every
    // mismatch inside it leaves a long border to go on with.
    const std::u16string period = from;
    while (from.size() < periodic_length) from += period;
    from.resize(periodic_length);
    if (piece_seed & 1) from.back() = UnitOf(Token(in, ansi));
  }
  std::u16string to;
  for (size_t k = 0; k < to_tokens; ++k) to += Token(in, ansi);
  if ((to_byte & 0x80) && !to.empty()) {
    // Longer than the rewriter's whole moves of 128 bytes.
    const std::u16string once = to;
    while (to.size() <= 128) to += once;
  }
  std::u16string text;
  for (size_t k = 0; k < source_tokens; ++k) text += SourceToken(in, ansi, from);

  std::string source;
  switch (form) {
    case kCodePage:
      source = ansi.GetBytes(text);
      break;
    case kUtf8WithSignature:
      source = "\xEF\xBB\xBF" + linesubst::sys::EncodeUtf8(text);
      break;
    case kUtf8:
      source = linesubst::sys::EncodeUtf8(text);
      break;
    case kUtf16Le:
    case kUtf16Be:
      source = Utf16Bytes(text, form == kUtf16Be);
      break;
    default:
      for (const char16_t u : text) source += static_cast<char>(u);
      break;
  }
  if (repeat == 0xFF && !source.empty()) {
    // Just past the 256 KiB read block, whatever the form: a signature
    // repeated inside is text like any other.
    const std::string once = source;
    while (source.size() <= (256u << 10) + 64) source += once;
  }
  if (stray_bytes && !source.empty()) {
    // Bytes no encoder writes: cut characters, stray lead and trail bytes,
    // anywhere in the source.
    for (int k = 0; k < 3; ++k) {
      const uint32_t place = in.Byte() | in.Byte() << 8 | in.Byte() << 16;
      source[place % source.size()] = static_cast<char>(in.Byte());
    }
  }
  if (odd_end) source += static_cast<char>(in.Byte());

  const char16_t* upper = linesubst::sys::UpperCaseTable();
  std::string whole;
  bool whole_ok = true;
  try {
    whole = linesubst::reference::RewriteBytes(source, from, to, ansi, upper);
  } catch (const linesubst::EEncodingError&) {
    whole_ok = false;
  }
  if (whole_ok && source.size() < 4096) {
    // The program's replace rule agrees with the plain one on every line.
    linesubst::TStringList list(ansi);
    list.LoadFromBytes(source, u"src");
    for (size_t i = 0; i < list.Count(); ++i) {
      const std::u16string_view line = list.Get(i);
      if (linesubst::testing::ReplacedLine(line, from, to, upper) !=
          linesubst::reference::ReplaceAllIgnoreCase(line, from, to, upper)) {
        std::abort();
      }
    }
  }

  linesubst::RewriteParameters parameters =
      linesubst::testing::ParametersFor(source, from, to, ansi);
  const std::string_view body = std::string_view(source).substr(parameters.signature_size);
  const uint64_t whole_bad = whole_ok ? 0 : ReferenceInvalidOffset(source, ansi);
  for (const linesubst::Level level : linesubst::testing::LevelsHere()) {
    parameters.kernels = &linesubst::KernelsFor(level);
    std::string streamed;
    uint64_t bad = 0;
    const uint32_t seed = piece_seed * 3u + static_cast<uint32_t>(level);
    if (Streamed(parameters, body, PieceSizes(body.size(), seed), &streamed, &bad) != whole_ok) {
      std::abort();
    }
    if (whole_ok ? streamed != whole : bad != whole_bad) std::abort();
  }
  return 0;
}
