#include "driver/rewrite/choose_rewriter.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "driver/rewrite/byte_rewriter.h"
#include "driver/rewrite/kernels/processor.h"
#include "failure/failure.h"
#include "system/case_fold.h"
#include "tests/reference/whole_buffer.h"
#include "tests/support/kernel_forms.h"
#include "tests/support/rewrite_parameters.h"
#include "tests/support/string_sink.h"
#include "textio/files/source_file.h"

namespace linesubst {
namespace {

using namespace std::string_literals;
using testing::StringSink;

struct Fixture {
  const char* name;
  std::string bytes;
  std::u16string from, to;
};

// The whole-buffer result, or false when the source is refused.
bool WholeBuffer(const Fixture& f, const TEncoding& ansi, std::string* out) {
  try {
    *out = reference::RewriteBytes(f.bytes, f.from, f.to, ansi, sys::UpperCaseTable());
    return true;
  } catch (const EEncodingError&) {
    return false;
  }
}

RewriteParameters ParametersFor(const Fixture& f, const TMBCSEncoding& ansi,
                                Level level = BestLevel()) {
  return testing::ParametersFor(f.bytes, f.from, f.to, ansi, level);
}

// Feeds the text after the signature in pieces of `sizes`, in turn.
bool Streamed(Rewriter* rewriter, std::string_view text, const std::vector<size_t>& sizes) {
  try {
    size_t at = 0, k = 0;
    while (at < text.size()) {
      const size_t n = std::min(sizes[k++ % sizes.size()], text.size() - at);
      rewriter->Feed(text.substr(at, n));
      at += n;
    }
    rewriter->Finish();
  } catch (const InvalidUtf8&) {
    return false;
  }
  return true;
}

// Many kilobytes of short lines with every kind of line end and match, and
// a match, a CR LF pair, a lone CR and a lone LF placed across the 4 KiB
// marks where bulk work tends to divide a piece.
std::string ManyBlocks() {
  std::mt19937 random(11);
  const char* tokens[] = {"needle", "NeEdLe", "need", "x", " ", "\r\n", "\r", "\n", "\xE9"};
  std::string text;
  while (text.size() < 17000) text += tokens[random() % 9];
  text.replace(4096 - 3, 6, "nEEdle");
  text.replace(8192 - 1, 2, "\r\n");
  text.replace(12288 - 1, 2, "\rx");
  text.replace(16384 - 1, 2, "x\n");
  return text;
}

std::string Repeated(std::string_view piece, size_t times) {
  std::string out;
  for (size_t k = 0; k < times; ++k) out += piece;
  return out;
}

std::u16string Repeated(std::u16string_view piece, size_t times) {
  std::u16string out;
  for (size_t k = 0; k < times; ++k) out += piece;
  return out;
}

// Text with characters of several bytes everywhere, "needle" among them,
// shifted by `shift` bytes so that characters straddle the 4 KiB blocks and
// the scan's 64-byte steps at every alignment.
std::string MixedBlocks(const std::vector<const char*>& tokens, int seed, size_t shift) {
  std::mt19937 random(static_cast<unsigned>(seed));
  std::string text(shift, 'x');
  while (text.size() < 9000) text += tokens[random() % tokens.size()];
  return text;
}

std::vector<Fixture> Fixtures() {
  std::string long_line(3000, 'x');
  long_line += "NeEdLe";
  std::vector<Fixture> fixtures = {
      {"crlf", "ab\r\ncd\r\n\r\nef", u"cd", u"Z"},
      {"lone cr and lf", "a\rb\nc\n\rd\r\r\ne\r", u"b", u"BB"},
      {"ends with cr", "x\r", u"x", u"y"},
      {"empty", "", u"a", u"b"},
      {"only line ends", "\n\n\r\r\n", u"a", u"b"},
      {"match across chunks", "needle NEEDLE nEeDlE needl", u"needle", u"N"},
      {"overlaps", "aaaaaaa\naaa", u"aa", u"b"},
      {"long line", long_line, u"needle", u"-"},
      {"dense", std::string(500, 'e') + "\r\n" + std::string(300, 'E'), u"e", u"<E>"},
      // Matches every few bytes, replaced 64 bytes at a time where no line
      // end in them needs work.
      {"dense into two", Repeated("eEe\r\nxe eEE ee x", 300) + "e\re\ne" + Repeated("eE", 200),
       u"e", u"EE"},
      {"dense into one", Repeated("eEe\r\nxe eEE ee x", 300) + "e\re\ne" + Repeated("eE", 200),
       u"E", u"x"},
      {"dense into none", Repeated("eEe\r\nxe eEE ee x", 300) + "e\re\ne" + Repeated("eE", 200),
       u"e", u""},
      // The same with LF alone after each line, which the scan marks in
      // every line: a dense word that holds one is left to the steps.
      {"dense into two, LF-ended", Repeated("eEe\nxe eEE ee x", 300) + "e\ne" + Repeated("eE", 200),
       u"e", u"EE"},
      {"dense into none, LF-ended", Repeated("eE\nxe eEE\ne x", 300), u"e", u""},
      // And in UTF-8 with its signature (into 65001, or encoded into a code
      // page), among characters of two, three and four bytes.
      {"dense in utf8",
       "\xEF\xBB\xBF" + Repeated("e\xC3\xA9"
                                 "Ee \xE4\xB8\xAD"
                                 "ee\r\nE\xF0\x9F\x98\x80"
                                 "eE\n",
                                 200),
       u"e", u"EE"},
      {"nul", std::string("a\0b\0\r\n\0", 7), std::u16string(u"\0", 1), u"0"},
      {"search with line end", "ab\r\ncd", u"b\r\nc", u"X"},
      {"utf8 split",
       "\xEF\xBB\xBF"
       "caf\xC3\xA9 \xE4\xB8\xAD\xF0\x9F\x98\x80\r\nCAF\xC3\x89",
       u"caf\u00E9", u"tea"},
      {"utf8 invalid at end",
       "\xEF\xBB\xBF"
       "abc\xC3",
       u"a", u"b"},
      {"utf8 invalid inside",
       "\xEF\xBB\xBF"
       "ab\xE4\xB8"
       "cd",
       u"a", u"b"},
      // Without a signature, converted from the bad byte on in steps of 4
      // KiB: a character across a step's end, then only ASCII to the end.
      {"utf8 character across a step",
       "\xFF" + std::string(4094, 'a') + "\xE2\x82\xAC" + std::string(1000, 'b') + "\r\n", u"zzz",
       u"y"},
      {"utf16le pair split",
       "\xFF\xFE"
       "a\0=\xD8\x00\xDE\r\0\n\0A\0"s,
       u"a", u"\u00E9"},
      {"utf16be odd byte", std::string("\xFE\xFF\0a\0\r\0b!", 9), u"B", u"c"},
      // A high surrogate last, waiting for a low one, and an odd byte after
      // it, which decoding drops: the surrogate stays a lone one.
      {"utf16be lone high surrogate, then an odd byte",
       std::string("\xFE\xFF\x00\x61\xD8\x00\xDC", 7), u"a", u"b"},
      {"utf16le lone high surrogate, then an odd byte",
       std::string("\xFF\xFE\x61\x00\x00\xD8\xDC", 7), u"a", u"b"},
      {"utf16 only signature", "\xFF\xFE", u"a", u"b"},
      {"latin1 bytes", "caf\xE9 CAF\xC9 \x81\x8D\xFF\r\n\x9F", u"caf\u00E9", u"x\u4E2Dx"},
      {"replacement outside code page", "a%1b\n", u"%1", u"\u4E2D\U0001F600"},
      // A search text whose last character the code page lacks matches
      // nothing, also where the scan compares only its first byte.
      // In 936, 949 and 950 a lead byte without its trail byte, or with a
      // byte that is no trail byte, is "?", which an ASCII search text can
      // match.
      {"lead byte as a question mark", std::string("a\x81?B\r\nx\x81\r\n\x81\0\n\x81", 14), u"?",
       u"XY"},
      {"lead byte as a question mark, then more", "x\x81?B\r\n", u"?b", u"X"},
      // Lone surrogates that end up side by side are one character in
      // UTF-8, as encoding the whole text makes them.
      {"halves joined by a removal",
       std::string("\xFF\xFE\x00\xD8"
                   "a\x00\x00\xDC",
                   8),
       u"a", u""},
      {"halves joined by a replacement",
       std::string("\xFF\xFE\x00\xD8"
                   "a\x00",
                   6),
       u"a", std::u16string(1, u'\xDC00')},
      {"halves joined by two replacements", "aa", u"a", std::u16string(u"\xDC00\xD800", 2)},
      {"halves joined by two replacements, after a signature",
       "\xEF\xBB\xBF"
       "aa",
       u"a", std::u16string(u"\xDC00\xD800", 2)},
      {"second unit lacking", Repeated("Machine Name,Policy Target\r\n", 3), u"a\u0101", u"#"},
      {"second unit lacking, long text", Repeated("Machine Name,Policy Target\r\n", 300),
       u"a\u0416", u"#"},
      // Line breaks in the replacement are written as they stand, not made
      // CR LF.
      {"replacement with line breaks", "a\nba\r\n\xEF", u"A", u"\n\r-\r\n"},
      {"many blocks", ManyBlocks(), u"needle", u"pin"},
      {"sjis",
       "\x82\xA0\x82\xA2\x93\xFA\x96\x7B\r\n\x82\xA0"
       "A\x81",
       u"\u3044", u"i"},
      // Search texts that repeat themselves, short and long, across the
      // 4 KiB blocks: a mismatch must not lose a match that overlaps it.
      {"aab in aaaab", Repeated("aaaab\n", 2000), u"aab", u"-"},
      {"abab..c", Repeated("ab", 3000) + "c" + Repeated("ab", 30) + "abc\n",
       Repeated(u"ab", 20) + u"c", u"<>"},
      // The scan finds starts by the first and the last unit; the middle
      // one is compared word by word where eight bytes remain, and unit by
      // unit nearer the end.
      {"middle unit differs, near the end", "aXc abc", u"abc", u"<>"},
      {"middle unit differs, in longer text", Repeated("aXc abc AxC ABC aXc\r\n", 40), u"abc",
       u"<>"},
      // Longer than the word compare takes: the borders decide where the
      // search goes on after a mismatch.
      {"border after a mismatch", Repeated("aabaaabaaaa" + std::string(26, 'c') + "\r\n", 200),
       u"aabaaaa" + std::u16string(26, u'c'), u"X"},
      {"long run", std::string(9000, 'a') + "b\r\n" + std::string(5000, 'A') + "B",
       std::u16string(40, u'a') + u"b", u"!"},
      // UTF-8 and double-byte text searched for ASCII, worked on as bytes:
      // characters cut by the end, bad bytes, a match that would start on a
      // trail byte, a lead byte before CR LF and before a zero byte.
      {"utf8 ascii search",
       "\xEF\xBB\xBF"
       "caf\xC3\xA9 needle \xE4\xB8\xAD\xF0\x9F\x98\x80\r\nNEEDLE\xC3\x89\xC3",
       u"needle", u"pin"},
      // A lead byte that takes the last LF as its trail byte leaves the last
      // line open.
      {"lead takes the last line end", "ab\x82\n\x82\r\x82\r\n\x82\n", u"ab", u"x"},
      // ... and in mid-text, where the line goes on after it: an LF and a CR
      // taken, and a CR taken before an LF, which ends the line itself.
      {"lead takes a line end in mid-text",
       Repeated("ab\x82\ncd ab\x82\rab\x82\r\nef\x82\nab\r\n", 40), u"ab", u"x"},
      {"utf8 bad in the middle",
       "\xEF\xBB\xBF"
       "needle\xC3(needle",
       u"needle", u"pin"},
      // Characters of two and three bytes across the 4 KiB blocks.
      {"utf8 across blocks",
       "\xEF\xBB\xBF" + std::string(4095, 'a') + "\xC3\xA9" + std::string(4094, 'b') +
           "\xE4\xB8\xAD needle\r\n",
       u"needle", u"pin"},
      {"utf8 without signature across blocks",
       std::string(4095, 'a') + "\xC3\xA9" + std::string(4095, 'b') + "\xE4\xB8\xAD needle\r\n",
       u"needle", u"pin"},
      {"sjis ascii search",
       std::string("\x82\xA0needle\x82needle\x81\r\n\x81\x00"
                   "A\x82\xA2\x93\xFA\x96\x7B\r\n\x82\xA0"
                   "A\x81",
                   33),
       u"needle", u"pin"},
  };
  const std::vector<const char*> utf8 = {
      "needle",          "NEEDLE",   "x",        " ",        "\r\n",     "\n",
      "\xC3\xA9",        "\xC2\x80", "\xC2\xA0", "\xC4\x85", "\xDF\xBF", "\xE4\xB8\xAD",
      "\xF0\x9F\x98\x80"};
  const std::vector<const char*> sjis = {"needle",   "\x82needle", "x ",       "\r\n", "\n",
                                         "\x82\xA0", "\x93\xFA",   "\x83\x65", "\xB1", "\x81\r\n",
                                         "\x81",     "\x82\x6E",   "\xEA\xA4"};
  // UTF-16 of both byte orders, from units: pairs, lone surrogates of both
  // kinds, ASCII and not.
  const std::vector<std::u16string> units = {u"needle",
                                             u"NEEDLE",
                                             u"x",
                                             u" ",
                                             u"\r\n",
                                             u"\n",
                                             u"\u00E9",
                                             u"\u4E2D",
                                             u"\U0001F600",
                                             std::u16string(1, u'\xD800'),
                                             std::u16string(1, u'\xDC00'),
                                             u"\uFF21"};
  for (const bool big_endian : {false, true}) {
    std::mt19937 random(9);
    const TEncoding& utf16 = big_endian ? TEncoding::BigEndianUnicode() : TEncoding::Unicode();
    std::string text(utf16.GetPreamble());
    while (text.size() < 12000) text += utf16.GetBytes(units[random() % units.size()]);
    fixtures.push_back({big_endian ? "utf16be blocks" : "utf16le blocks", text, u"needle", u"<>"});
  }
  // Replacements of the lengths where the copy of one changes, and one
  // whose output fills the rewriter's buffer in the middle of a piece.
  const std::string matches = Repeated("a needle\r\nNEEDLE b\n", 400);
  for (const auto& [name, size] : {std::pair{"replacement of 16", 16},
                                   {"replacement of 17", 17},
                                   {"replacement of 64", 64},
                                   {"replacement of 65", 65}}) {
    fixtures.push_back({name, matches, u"needle", std::u16string(size, u'R')});
  }
  fixtures.push_back({"matches about 128 bytes apart",
                      Repeated(std::string(129, 'x') + "needle" + std::string(128, 'y') + "NEEDLE" +
                                   std::string(127, 'z') + "needle\r\n",
                               20),
                      u"needle", u"<>"});
  fixtures.push_back({"output fills within a piece", Repeated("a needle b NEEDLE\r\n", 3000),
                      u"needle", std::u16string(60, u'R')});
  for (size_t shift = 0; shift < 8; ++shift) {
    fixtures.push_back(
        {"utf8 blocks", "\xEF\xBB\xBF" + MixedBlocks(utf8, 3, shift), u"needle", u"<>"});
    fixtures.push_back({"sjis blocks", MixedBlocks(sjis, 5, shift), u"needle", u"<>"});
  }
  return fixtures;
}

std::vector<std::vector<size_t>> Chunkings() {
  std::mt19937 random(7);
  std::vector<std::vector<size_t>> chunkings = {{1}, {2}, {3}, {7}, {4096}, {1, 5, 2}, {1 << 20}};
  for (int r = 0; r < 4; ++r) {
    std::vector<size_t> sizes;
    for (int k = 0; k < 8; ++k) sizes.push_back(1 + random() % 40);
    chunkings.push_back(sizes);
  }
  return chunkings;
}

// Every fixture, streamed in every chunking at every processor level,
// gives the whole-buffer result; and the fixtures take every form.
TEST(Rewriter, StreamingEqualsTheWholeBuffer) {
  const TMBCSEncoding cp1252(1252), cp932(932), utf8(65001), cp1251(1251), cp936(936);
  std::set<RewriteForm> forms;
  for (const TMBCSEncoding* ansi : {&cp1252, &cp932, &utf8, &cp1251, &cp936}) {
    for (const Fixture& f : Fixtures()) {
      std::string expected;
      const bool ok = WholeBuffer(f, *ansi, &expected);
      forms.insert(
          ChooseRewriteForm(ParametersFor(f, *ansi), SearchText(f.from, sys::UpperCaseTable())));
      for (const Level level : testing::LevelsHere()) {
        const RewriteParameters parameters = ParametersFor(f, *ansi, level);
        const std::string_view text = std::string_view(f.bytes).substr(parameters.signature_size);
        for (const auto& sizes : Chunkings()) {
          StringSink sink;
          const std::unique_ptr<Rewriter> rewriter = MakeRewriter(parameters, &sink);
          const std::string where =
              std::string(f.name) + " in " + std::to_string(ansi->CodePage()) + " by " +
              std::to_string(sizes[0]) + " at level " + std::to_string(static_cast<int>(level));
          EXPECT_EQ(Streamed(rewriter.get(), text, sizes), ok) << where;
          if (ok) {
            EXPECT_EQ(sink.bytes(), expected) << where;
          }
        }
      }
    }
  }
  EXPECT_EQ(forms.size(), 6u);  // every RewriteForm
}

// Which form takes a source, by its encoding, the destination's and the
// search text and replacement.
TEST(ChooseRewriteForm, TakesTheFormThatDecodesLeast) {
  const TMBCSEncoding cp1252(1252), cp932(932), cp936(936), utf8(65001);
  const std::u16string pairs_with_itself(u"\xDC00\xD800", 2);
  struct Case {
    const char* name;
    SourceKind source;
    const TMBCSEncoding* ansi;
    std::u16string from, to;
    RewriteForm form;
  };
  const Case cases[] = {
      {"1252 into itself", SourceKind::kAnsi, &cp1252, u"needle", u"x",
       RewriteForm::kTransparentCodePage},
      {"1252, a search text above ASCII", SourceKind::kAnsi, &cp1252, u"caf\u00E9", u"x",
       RewriteForm::kTransparentCodePage},
      {"UTF-8 into 65001", SourceKind::kUtf8, &utf8, u"needle", u"x", RewriteForm::kUtf8IntoUtf8},
      {"65001 without signature", SourceKind::kAnsi, &utf8, u"needle", u"x",
       RewriteForm::kUtf8IntoUtf8},
      {"UTF-8 into 1252", SourceKind::kUtf8, &cp1252, u"needle", u"x", RewriteForm::kUtf8Encoded},
      {"UTF-8 into 65001, halves that pair", SourceKind::kUtf8, &utf8, u"a", pairs_with_itself,
       RewriteForm::kUtf8Encoded},
      {"UTF-8, a search text that never matches", SourceKind::kUtf8, &cp1252, u"a\nb", u"x",
       RewriteForm::kUtf8Encoded},
      {"UTF-16 into 1252", SourceKind::kUtf16Le, &cp1252, u"needle", u"x",
       RewriteForm::kUtf16ViaUtf8},
      {"UTF-16 big-endian into 65001", SourceKind::kUtf16Be, &utf8, u"needle", u"x",
       RewriteForm::kUtf16ViaUtf8},
      {"932 into itself", SourceKind::kAnsi, &cp932, u"needle", u"x",
       RewriteForm::kCodePageAsciiSearch},
      {"UTF-8 into 1252, a search text above ASCII", SourceKind::kUtf8, &cp1252, u"caf\u00E9", u"x",
       RewriteForm::kDecoded},
      {"932, a search text above ASCII", SourceKind::kAnsi, &cp932, u"\u3042", u"x",
       RewriteForm::kDecoded},
      // A lead byte without its trail byte decodes to "?".
      {"936, a search text a lone lead byte matches", SourceKind::kAnsi, &cp936, u"?", u"x",
       RewriteForm::kDecoded},
      {"65001 without signature, halves that pair", SourceKind::kAnsi, &utf8, u"a",
       pairs_with_itself, RewriteForm::kDecoded},
      {"UTF-8 into 932", SourceKind::kUtf8, &cp932, u"needle", u"x", RewriteForm::kUtf8Encoded},
  };
  for (const Case& c : cases) {
    RewriteParameters parameters = testing::ParametersFor("", c.from, c.to, *c.ansi);
    parameters.source = c.source;
    EXPECT_EQ(ChooseRewriteForm(parameters, SearchText(c.from, sys::UpperCaseTable())), c.form)
        << c.name;
  }
}

// The byte rewriter gives the same bytes at every processor level.
TEST(ByteRewriter, EveryLevelGivesTheWholeBufferResult) {
  const TMBCSEncoding cp1252(1252);
  std::string all(256, '\0');
  for (int b = 0; b < 256; ++b) all[static_cast<size_t>(b)] = static_cast<char>(b);
  std::u16string byte_units;
  size_t unused;
  cp1252.Decode(all, &byte_units, &unused);
  for (const Level level : testing::LevelsHere()) {
    for (const Fixture& f : Fixtures()) {
      std::string expected;
      if (!WholeBuffer(f, cp1252, &expected)) continue;
      const TEncoding* found;
      if (TEncoding::GetBufferEncoding(f.bytes, &found, cp1252) != 0) continue;
      for (const auto& sizes : Chunkings()) {
        StringSink sink;
        ByteForm form;
        form.byte_units = byte_units;
        form.to_bytes = cp1252.GetBytes(f.to);
        ByteRewriter rewriter(SearchText(f.from, sys::UpperCaseTable()), std::move(form),
                              KernelsFor(level), &sink);
        ASSERT_TRUE(Streamed(&rewriter, f.bytes, sizes));
        EXPECT_EQ(sink.bytes(), expected)
            << f.name << " by " << sizes[0] << " at level " << static_cast<int>(level);
      }
    }
  }
}

// The offset in the file, signature included, of the first byte that is not
// well formed, also where the piece before held bytes back for this one: a
// possible match, or a character cut in two.
TEST(Rewriter, ReportsTheOffsetOfInvalidUtf8) {
  const std::string read_block(kReadBytes, 'x');
  const struct {
    const char* name;
    std::u16string from;
    std::vector<std::string> pieces;
    uint64_t offset;
  } cases[] = {
      {"in the second piece", u"a", {"abcdef", "gh\xFFij"}, 11},
      {"after a possible match held", u"needle", {"abc nee", "dle \xFF"}, 14},
      {"after a possible match held twice", u"needle", {"abc ne", "ed", "l\xFF"}, 12},
      {"after a character held", u"a", {"ab\xC3", "\xA9 \xFF"}, 8},
      {"a character cut by the bad byte", u"a", {"ab\xE2\x82", "\xFF"}, 5},
      // Across the 256 KiB read block.
      {"after a possible match held across the read block",
       u"needle",
       {read_block.substr(3) + "nee", "dl\xFF"},
       3 + kReadBytes + 2},
      {"after a character held across the read block",
       u"needle",
       {read_block.substr(1) + "\xE4", "\xB8\xAD\xC3\xA9\xFF"},
       3 + kReadBytes + 4},
  };
  const TMBCSEncoding cp1252(1252), utf8(65001);
  for (const TMBCSEncoding* ansi : {&cp1252, &utf8}) {
    for (const auto& c : cases) {
      for (const Level level : testing::LevelsHere()) {
        StringSink sink;
        const std::unique_ptr<Rewriter> rewriter =
            MakeRewriter(testing::ParametersFor("\xEF\xBB\xBF", c.from, u"x", *ansi, level), &sink);
        try {
          for (const std::string& piece : c.pieces) rewriter->Feed(piece);
          rewriter->Finish();
          ADD_FAILURE() << c.name << ": no failure";
        } catch (const InvalidUtf8& bad) {
          EXPECT_EQ(bad.offset, c.offset)
              << c.name << " into " << ansi->CodePage() << " at level " << static_cast<int>(level);
        }
      }
    }
  }
}

// Surrogate halves that a removal makes neighbours, where the rewriter's
// first write to the encoding ends: into UTF-8 they are still one
// character. The text before them is sized so that, with the signature, one
// of the cases fills the rewriter's output exactly with the high half.
TEST(Rewriter, PairsHalvesAcrossItsWrites) {
  const TMBCSEncoding cp1252(1252), utf8(65001);
  constexpr size_t kOutput = 256 << 10;
  for (size_t before = kOutput - 9; before <= kOutput - 3; ++before) {
    const std::u16string text = std::u16string(before, u'x') + u"\xD800" + u"a" + u"\xDC00" + u"y";
    for (const bool big_endian : {false, true}) {
      const TEncoding& utf16 = big_endian ? TEncoding::BigEndianUnicode() : TEncoding::Unicode();
      const Fixture f = {"", std::string(utf16.GetPreamble()) + utf16.GetBytes(text), u"a", u""};
      for (const TMBCSEncoding* ansi : {&cp1252, &utf8}) {
        std::string expected;
        ASSERT_TRUE(WholeBuffer(f, *ansi, &expected));
        for (const Level level : testing::LevelsHere()) {
          const RewriteParameters parameters = ParametersFor(f, *ansi, level);
          const std::string_view body = std::string_view(f.bytes).substr(parameters.signature_size);
          for (const size_t piece : {body.size(), kReadBytes}) {
            StringSink sink;
            const std::unique_ptr<Rewriter> rewriter = MakeRewriter(parameters, &sink);
            ASSERT_TRUE(Streamed(rewriter.get(), body, {piece}));
            EXPECT_TRUE(sink.bytes() == expected)
                << before << " in " << ansi->CodePage() << " at level " << static_cast<int>(level)
                << " in pieces of " << piece;
          }
        }
      }
    }
  }
}

TEST(IsByteTransparent, SingleByteCodePagesOnly) {
  EXPECT_TRUE(IsByteTransparent(TMBCSEncoding(1252)));
  EXPECT_TRUE(IsByteTransparent(TMBCSEncoding(1251)));
  EXPECT_FALSE(IsByteTransparent(TMBCSEncoding(932)));
  EXPECT_FALSE(IsByteTransparent(TMBCSEncoding(65001)));
  EXPECT_FALSE(IsByteTransparent(TEncoding::Unicode()));
}

}  // namespace
}  // namespace linesubst
