// Throughput of the rewrite's kernels on 11 to 32 MiB of text, in bytes a second.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "driver/rewrite/choose_rewriter.h"
#include "driver/rewrite/line_ends.h"
#include "driver/rewrite/replace.h"
#include "system/case_fold.h"
#include "system/codepage.h"
#include "system/portable/utf.h"
#include "tests/support/rewrite_parameters.h"
#include "textio/encodings/encoding.h"
#include "textio/encodings/text_encoder.h"
#include "textio/files/source_file.h"

namespace linesubst {
namespace {

// Takes the output of a rewrite and keeps just its length, so no time goes to storing or writing
// it. Reading count_ after the run gives DoNotOptimize a result that depends on every Write.
class CountingSink : public ByteSink {
 public:
  void Write(std::string_view bytes) override { count_ += bytes.size(); }
  size_t count_ = 0;
};

// Built on the first call and then shared, so the reference stays good for the rest of the run.
// The fixed seed gives the same text each time. Lines are added whole until 16 MiB is reached; the
// longest is 8 * (7 + 1) + 2 = 66 bytes, so the text overshoots by 65 bytes at most.
const std::string& AnsiText() {
  static const std::string text = [] {
    std::mt19937 random(1);
    // The mixed case of "NeEdLe" makes a search for "needle" depend on case folding, and the 0xE9
    // byte puts text above 0x7F in the path.
    const char* words[] = {"alpha", "bravo", "NeEdLe", "delta", "echo", "foxtrot", "caf\xE9"};
    std::string s;
    while (s.size() < (16 << 20)) {
      for (int w = 0; w < 8; ++w) s += std::string(words[random() % 7]) + " ";
      s += "\r\n";
    }
    return s;
  }();
  return text;
}

// Code page 1252 has one byte a character, so this has as many UTF-16 units as AnsiText() has
// bytes, and takes twice the memory: about 32 MiB.
const std::u16string& WideText() {
  static const std::u16string text = sys::MultiByteToWide(1252, AnsiText());
  return text;
}

void BM_DecodeAnsi(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(sys::MultiByteToWide(1252, AnsiText()));
  state.SetBytesProcessed(state.iterations() * AnsiText().size());
}

void BM_DecodeUtf8(benchmark::State& state) {
  // Encoded before the loop, so that only decoding is timed. The rate counts these bytes, slightly
  // more than AnsiText() has, as each 0xE9 becomes two bytes.
  const std::string utf8 = sys::EncodeUtf8(WideText());
  std::u16string out;
  size_t bad;
  for (auto _ : state) benchmark::DoNotOptimize(sys::DecodeUtf8Strict(utf8, &out, &bad));
  state.SetBytesProcessed(state.iterations() * utf8.size());
}

void BM_DecodeUtf16(benchmark::State& state) {
  std::string bytes(WideText().size() * 2, '\0');
  std::u16string out;
  for (auto _ : state) {
    // Emptied but not rebuilt, so later passes can reuse the memory of the first.
    out.clear();
    sys::DecodeUtf16(bytes, false, &out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * bytes.size());
}

// The processor level of a benchmark's second argument: 0 plain, 1 AVX2,
// 2 AVX-512; false, the run skipped, where this processor lacks it.
bool LevelOf(benchmark::State& state, Level* level) {
  *level = static_cast<Level>(state.range(1));
  // Relies on the values of Level rising with ability: where BestLevel() is 1, arguments 0 and 1
  // run and 2 is skipped.
  if (*level <= BestLevel()) return true;
  state.SkipWithError("this processor does not run the level");
  return false;
}

// The single-byte form (RewriteForm::kTransparentCodePage), whole: scan, match,
// copy. Argument 0 replaces about one word in seven, argument 1 finds
// nothing, argument 2 replaces every e; the second argument is the level.
void BM_SearchBytes(benchmark::State& state) {
  const TMBCSEncoding cp1252(1252);
  // A match a line, none, or every e.
  const char16_t* const from[] = {u"needle", u"nothing", u"e"};
  const char16_t* const to[] = {u"NEW", u"NEW", u"EE"};
  Level level;
  if (!LevelOf(state, &level)) return;
  const RewriteParameters parameters =
      testing::ParametersFor("", from[state.range(0)], to[state.range(0)], cp1252, level);
  for (auto _ : state) {
    // Sink and rewriter are new in each pass: the count starts at zero and nothing is carried over
    // from a finished text. Making them is therefore part of the time measured.
    CountingSink sink;
    const std::unique_ptr<Rewriter> rewriter = MakeRewriter(parameters, &sink);
    // In the pieces the run reads.
    const std::string_view text = AnsiText();
    for (size_t at = 0; at < text.size(); at += kReadBytes) {
      rewriter->Feed(text.substr(at, kReadBytes));
    }
    rewriter->Finish();
    benchmark::DoNotOptimize(sink.count_);
  }
  state.SetBytesProcessed(state.iterations() * AnsiText().size());
}

// The same text in another encoding, for the other forms: UTF-8 and UTF-16
// into 1252, Japanese text in 932 into 932, and UTF-8 into 65001.
struct FormInput {
  std::string text;
  SourceKind source;
  // Not owned; points to one of the static encodings in FormInputFor.
  const TMBCSEncoding* ansi;
  RewriteForm form;  // the form it takes
};

// The first call builds all four inputs, whichever is asked for. `form` indexes them unchecked, so
// it must be 0 to 3, in step with the arguments registered for BM_SearchForms.
const FormInput& FormInputFor(int form) {
  // Static because the inputs keep pointers to these, and declared first so that they exist when
  // the table is built.
  static const TMBCSEncoding cp1252(1252), cp932(932), utf8(65001);
  static const FormInput inputs[] = {
      {sys::WideToMultiByte(65001, WideText()), SourceKind::kUtf8, &cp1252,
       RewriteForm::kUtf8Encoded},
      {std::string(reinterpret_cast<const char*>(WideText().data()), WideText().size() * 2),
       SourceKind::kUtf16Le, &cp1252, RewriteForm::kUtf16ViaUtf8},
      {[] {
         std::mt19937 random(2);
         const char16_t* words[] = {u"\u30C6\u30AD\u30B9\u30C8", u"\u65E5\u672C", u"NeEdLe",
                                    u"\u3042\u3044\u3046", u"\u6587\u5B57"};
         std::u16string s;
         // Counts UTF-16 units, not bytes. A line averages about 37 units and 55 bytes in 932, so
         // 8 Mi units come to nearly 12 MiB.
         while (s.size() < (8 << 20)) {
           for (int w = 0; w < 8; ++w) s += std::u16string(words[random() % 5]) + u" ";
           s += u"\r\n";
         }
         return sys::WideToMultiByte(932, s);
       }(),
       SourceKind::kAnsi, &cp932, RewriteForm::kCodePageAsciiSearch},
      {sys::WideToMultiByte(65001, WideText()), SourceKind::kUtf8, &utf8,
       RewriteForm::kUtf8IntoUtf8},
  };
  return inputs[form];
}

void BM_SearchForms(benchmark::State& state) {
  const FormInput& input = FormInputFor(static_cast<int>(state.range(0)));
  Level level;
  if (!LevelOf(state, &level)) return;
  RewriteParameters parameters = testing::ParametersFor("", u"needle", u"NEW", *input.ansi, level);
  // Set before the form is chosen, since the choice is made from these parameters.
  parameters.source = input.source;
  // Guards the label: if a change to ChooseRewriteForm sends this input down another path, the
  // benchmark reports an error instead of a figure for the wrong form.
  if (ChooseRewriteForm(parameters, SearchText(parameters.from, parameters.upper)) != input.form) {
    state.SkipWithError("the input takes another form than its label says");
    return;
  }
  for (auto _ : state) {
    CountingSink sink;
    const std::unique_ptr<Rewriter> rewriter = MakeRewriter(parameters, &sink);
    for (size_t at = 0; at < input.text.size(); at += kReadBytes) {
      rewriter->Feed(std::string_view(input.text).substr(at, kReadBytes));
    }
    rewriter->Finish();
    benchmark::DoNotOptimize(sink.count_);
  }
  state.SetBytesProcessed(state.iterations() * input.text.size());
}

// The replacer by itself on UTF-16, the whole text in one Feed, with no decoding or encoding
// around it. Finish also takes the output, so it belongs to the timed work.
void BM_SearchText(benchmark::State& state) {
  std::u16string out;
  for (auto _ : state) {
    StreamReplacer replacer(u"needle", u"NEW", sys::UpperCaseTable());
    out.clear();
    replacer.Feed(WideText(), &out);
    replacer.Finish(&out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * WideText().size() * 2);
}

// The rate counts the UTF-16 read, two bytes a unit. The same text thus counts as about 32 MiB
// here and 16 MiB in BM_DecodeAnsi; compare times, not rates, between the two.
void BM_EncodeAnsi(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(sys::WideToMultiByte(1252, WideText()));
  state.SetBytesProcessed(state.iterations() * WideText().size() * 2);
}

// Times line ends and encoding as a chain: LineEnds fills `joined`, the encoder turns that into
// 1252 bytes, and the sink counts them. One LineEnds and one encoder serve all slices of a pass,
// as a slice may end between a CR and its LF.
void BM_JoinLines(benchmark::State& state) {
  const TMBCSEncoding cp1252(1252);
  for (auto _ : state) {
    CountingSink sink;
    LineEnds ends;
    TextEncoder encoder(cp1252, &sink);
    std::u16string joined;
    // In the slices the rewrite feeds them.
    const std::u16string_view text = WideText();
    // 1 << 19 units are 1 MiB, so the text makes 32 full slices and a short one for any overshoot;
    // substr cuts the last to what is left.
    for (size_t at = 0; at < text.size(); at += 1 << 19) {
      joined.clear();
      ends.Feed(text.substr(at, 1 << 19), &joined);
      encoder.Feed(joined);
    }
    joined.clear();
    // The order matters: what LineEnds gives out at the end must still pass through the encoder
    // before the encoder itself is finished.
    ends.Finish(&joined);
    encoder.Feed(joined);
    encoder.Finish();
    benchmark::DoNotOptimize(sink.count_);
  }
  state.SetBytesProcessed(state.iterations() * WideText().size() * 2);
}

BENCHMARK(BM_DecodeAnsi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeUtf16)->Unit(benchmark::kMillisecond);
// At each level: 0 plain, 1 AVX2, 2 AVX-512.
BENCHMARK(BM_SearchBytes)->ArgsProduct({{0, 1, 2}, {0, 1, 2}})->Unit(benchmark::kMillisecond);
// 0: UTF-8 into 1252, 1: UTF-16 LE into 1252, 2: cp932 into cp932, 3: UTF-8
// into 65001; at each level.
BENCHMARK(BM_SearchForms)->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeAnsi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JoinLines)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace linesubst

// Defines main, so it stands outside the namespaces.
BENCHMARK_MAIN();
