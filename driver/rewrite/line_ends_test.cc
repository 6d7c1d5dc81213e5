#include "driver/rewrite/line_ends.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "driver/rewrite/choose_rewriter.h"
#include "system/case_fold.h"
#include "tests/support/kernel_forms.h"
#include "tests/support/rewrite_parameters.h"
#include "tests/support/string_sink.h"
#include "textio/text_encoder.h"

namespace linesubst {
namespace {

using testing::StringSink;

// The line ends and the encoding of the UTF-16 form give the whole text's
// result whatever the pieces' sizes.
TEST(LineEndsAndTextEncoder, SmallPiecesKeepPairsAndLineEnds) {
  const TMBCSEncoding utf8(65001);
  const std::u16string text = u"a\U0001F600\r\nb\rc\n\U0001F600";
  for (size_t flush : {1, 2, 3, 1 << 20}) {
    StringSink sink;
    LineEnds ends;
    TextEncoder encoder(utf8, &sink, flush);
    std::u16string joined;
    for (char16_t u : text) ends.Feed(std::u16string_view(&u, 1), &joined);
    ends.Finish(&joined);
    // Unit by unit again, so that pairs are cut on the way to the encoder.
    for (char16_t u : joined) encoder.Feed(std::u16string_view(&u, 1));
    encoder.Finish();
    EXPECT_EQ(sink.bytes(),
              "\xEF\xBB\xBF"
              "a\xF0\x9F\x98\x80\r\nb\r\nc\r\n\xF0\x9F\x98\x80\r\n")
        << flush;
  }
}

// A form of the rewrite, and a source that takes it: a text is written in
// `source` after its signature, each "x" in it as `match`, which the search
// text is, and rewritten into `ansi`, each match becoming "Y".
struct FormCase {
  RewriteForm form;
  const char* name;
  uint32_t ansi;
  const TEncoding* source;  // null for the ANSI code page
  std::u16string match;
};

std::vector<FormCase> FormCases() {
  return {
      {RewriteForm::kTransparentCodePage, "1252", 1252, nullptr, u"x"},
      {RewriteForm::kUtf8IntoUtf8, "UTF-8 into 65001", 65001, &TEncoding::UTF8(), u"x"},
      {RewriteForm::kUtf8IntoUtf8, "65001", 65001, nullptr, u"x"},
      {RewriteForm::kUtf8Encoded, "UTF-8 into 1252", 1252, &TEncoding::UTF8(), u"x"},
      {RewriteForm::kUtf16ViaUtf8, "UTF-16 into 1252", 1252, &TEncoding::Unicode(), u"x"},
      {RewriteForm::kUtf16ViaUtf8, "UTF-16 big-endian into 65001", 65001,
       &TEncoding::BigEndianUnicode(), u"x"},
      {RewriteForm::kCodePageAsciiSearch, "932", 932, nullptr, u"x"},
      {RewriteForm::kCodePageAsciiSearch, "936", 936, nullptr, u"x"},
      {RewriteForm::kDecoded, "UTF-8 into 1252, searched for \u00E9", 1252, &TEncoding::UTF8(),
       u"\u00E9"},
      {RewriteForm::kDecoded, "UTF-16 big-endian into 1252, searched for \u00E9", 1252,
       &TEncoding::BigEndianUnicode(), u"\u00E9"},
      {RewriteForm::kDecoded, "932, searched for \u3042", 932, nullptr, u"\u3042"},
  };
}

struct LineEndCase {
  const char* name;
  std::string text;      // ASCII; each "x" is a match
  std::string expected;  // after the destination's signature
};

using namespace std::string_literals;

// The rule: a CR LF, a lone CR and a lone LF each end a line, and every
// line, the last one too, goes out with CR LF after it.
const LineEndCase kLineEndCases[] = {
    {"empty", "", ""},
    {"no line end", "abc", "abc\r\n"},
    {"CR LF", "a\r\nb\r\n", "a\r\nb\r\n"},
    {"lone LF", "a\nb\n", "a\r\nb\r\n"},
    {"lone CR", "a\rb\r", "a\r\nb\r\n"},
    {"open last line", "a\r\nb", "a\r\nb\r\n"},
    {"only line ends", "\n\n\r\r\n\r", "\r\n\r\n\r\n\r\n\r\n"},
    {"CR, CR LF", "\r\r\n", "\r\n\r\n"},
    {"LF, CR", "\n\r", "\r\n\r\n"},
    {"LF first", "\nab", "\r\nab\r\n"},
    {"CR LF first", "\r\nab", "\r\nab\r\n"},
    {"matches beside line ends", "x\rx\nx\r\nx", "Y\r\nY\r\nY\r\nY\r\n"},
    {"matches between line ends", "\rx\r\nx\n\nx\r", "\r\nY\r\nY\r\n\r\nY\r\n"},
    {"zero bytes beside line ends", "\0\r\0\n\0"s, "\0\r\n\0\r\n\0\r\n"s},
};

// The bytes of `text` (ASCII, but in a code page any bytes) as `form`'s
// source: after its signature, each "x" the match.
std::string SourceBytes(const FormCase& form, const TMBCSEncoding& ansi, std::string_view text) {
  if (form.source == nullptr) {
    std::string bytes;
    for (const char c : text) bytes += c == 'x' ? ansi.GetBytes(form.match) : std::string(1, c);
    return bytes;
  }
  std::u16string units;
  for (const char c : text) units += c == 'x' ? form.match : std::u16string(1, char16_t(c));
  return std::string(form.source->GetPreamble()) + form.source->GetBytes(units);
}

// Feeds `text` to a rewriter of `parameters` cut at each of `cuts`, in
// order, and returns what it writes.
std::string Rewritten(const RewriteParameters& parameters, std::string_view text,
                      const std::vector<size_t>& cuts) {
  StringSink sink;
  const std::unique_ptr<Rewriter> rewriter = MakeRewriter(parameters, &sink);
  size_t at = 0;
  for (const size_t cut : cuts) {
    rewriter->Feed(text.substr(at, cut - at));
    at = cut;
  }
  rewriter->Feed(text.substr(at));
  rewriter->Finish();
  return sink.bytes();
}

// The cases run through `form` at every level, after `lead` (text without
// line ends, which puts them at the scan's word and block edges): whole,
// cut once at every place from the lead's last bytes on, and, without a
// lead, one byte at a time.
void ExpectLineEnds(const FormCase& form, const LineEndCase* cases, size_t count,
                    const std::string& lead) {
  const TMBCSEncoding ansi(form.ansi);
  for (size_t c = 0; c < count; ++c) {
    const LineEndCase& line_ends = cases[c];
    // After a lead, an empty text is a line without a line end.
    if (!lead.empty() && line_ends.text.empty()) continue;
    const std::string bytes = SourceBytes(form, ansi, lead + line_ends.text);
    const std::string expected = std::string(ansi.GetPreamble()) + lead + line_ends.expected;
    for (const Level level : testing::LevelsHere()) {
      const RewriteParameters parameters =
          testing::ParametersFor(bytes, form.match, u"Y", ansi, level);
      ASSERT_EQ(ChooseRewriteForm(parameters, SearchText(form.match, parameters.upper)), form.form)
          << form.name;
      const std::string_view text = std::string_view(bytes).substr(parameters.signature_size);
      const size_t lead_size = SourceBytes(form, ansi, lead).size() - parameters.signature_size;
      std::vector<std::vector<size_t>> cuttings = {{}};
      for (size_t k = lead_size < 2 ? 1 : lead_size - 2; k < text.size(); ++k) {
        cuttings.push_back({k});
      }
      if (lead.empty()) {
        cuttings.emplace_back();
        for (size_t k = 1; k < text.size(); ++k) cuttings.back().push_back(k);
      }
      for (const auto& cuts : cuttings) {
        const std::string rewritten = Rewritten(parameters, text, cuts);
        // What follows the lead, which is all the cases differ in.
        EXPECT_EQ(rewritten.substr(std::min(rewritten.size(), lead.size())),
                  expected.substr(lead.size()))
            << line_ends.name << " through " << form.name << " at level " << static_cast<int>(level)
            << " after " << lead.size() << " bytes, cut at " << (cuts.empty() ? 0 : cuts[0])
            << (cuts.size() > 1 ? " and on" : "");
      }
    }
  }
}

// Every form makes the same line ends, whatever the pieces, at every level,
// also where the scan's 64-byte words and 4 KiB blocks part a CR LF.
TEST(LineEnds, EveryFormAtEveryLevel) {
  for (const FormCase& form : FormCases()) {
    for (const std::string& lead : {std::string(), std::string(62, 'a'), std::string(4094, 'a')}) {
      ExpectLineEnds(form, kLineEndCases, std::size(kLineEndCases), lead);
    }
  }
}

// In 932 a lead byte takes a CR or an LF after it as its trail byte: the
// two are the code page's default character, and the CR or LF no line end.
TEST(LineEnds, TrailBytesAreNoLineEnds) {
  const LineEndCase cases[] = {
      {"LF taken", "a\x82\nb",
       "a\x81\x45"
       "b\r\n"},
      {"CR taken, then an LF", "a\x82\r\nb", "a\x81\x45\r\nb\r\n"},
      {"CR taken at the end", "a\x82\r", "a\x81\x45\r\n"},
      {"LF taken at the end", "x\x82\n", "Y\x81\x45\r\n"},
      {"LF taken, then a CR", "\x82\n\rx", "\x81\x45\r\nY\r\n"},
  };
  for (const FormCase& form : FormCases()) {
    if (form.ansi != 932 || form.source != nullptr) continue;
    ExpectLineEnds(form, cases, std::size(cases), "");
  }
}

}  // namespace
}  // namespace linesubst
