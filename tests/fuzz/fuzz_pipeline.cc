// The whole rewrite on any bytes: signature, decoding in each encoding,
// splitting, replacing, joining, encoding.
//
// Input: byte 0 picks the ANSI code page, byte 1 the search text's length,
// byte 2 the replacement's, byte 3 seeds the chunk sizes; then the search
// text and the replacement (UTF-16, two bytes a unit), then the source.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include "driver/rewrite.h"
#include "driver/run.h"
#include "failure/failure.h"
#include "system/case_fold.h"
#include "tests/reference/replace_reference.h"
#include "textio/string_list.h"

namespace {

using linesubst::TMBCSEncoding;

std::u16string Units(const uint8_t* data, size_t count) {
  std::u16string s;
  for (size_t i = 0; i < count; ++i) {
    s.push_back(static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8)));
  }
  return s;
}

const TMBCSEncoding& Ansi(uint8_t pick) {
  static const TMBCSEncoding cp1252(1252), cp932(932), utf8(65001), cp1251(1251);
  switch (pick % 4) {
    case 0: return cp1252;
    case 1: return cp932;
    case 2: return utf8;
    default: return cp1251;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const TMBCSEncoding& ansi = Ansi(data[0]);
  const size_t from_units = data[1] % 8, to_units = data[2] % 8;
  std::mt19937 random(data[3]);
  size_t at = 4;
  if (size < at + 2 * (from_units + to_units)) return 0;
  // Small alphabets make matches likely.
  std::u16string from = Units(data + at, from_units);
  for (char16_t& u : from) u = u'a' + u % 4;
  at += 2 * from_units;
  const std::u16string to = Units(data + at, to_units);
  at += 2 * to_units;
  const std::string source(reinterpret_cast<const char*>(data + at), size - at);
  const char16_t* upper = linesubst::sys::UpperCaseTable();

  // The whole buffer at once.
  std::string whole;
  bool whole_ok = true;
  linesubst::TStringList list(ansi);
  try {
    list.LoadFromBytes(source, u"src");
  } catch (const linesubst::EEncodingError&) {
    whole_ok = false;
  }
  std::u16string original_text;
  if (whole_ok) {
    original_text = list.Text();
    const std::string unreplaced = list.SaveToBytes(&ansi);
    linesubst::ReplaceInEveryLine(&list, from, to);
    whole = list.SaveToBytes(&ansi);
    // The plain reference agrees on the text.
    if (list.Text() != linesubst::reference::Rewrite(original_text, from, to, upper)) std::abort();
    // With no match, the lines come out as they were, joined with CR LF.
    if (linesubst::reference::Rewrite(original_text, from, to, upper) ==
            linesubst::reference::Rewrite(original_text, u"", u"", upper) &&
        whole != unreplaced) {
      std::abort();
    }
  }

  // Streamed in random pieces.
  linesubst::StringSink sink;
  bool streamed_ok = true;
  try {
    linesubst::Rewriter rewriter(from, to, ansi, upper, &sink);
    for (size_t done = 0; done < source.size();) {
      const size_t n = std::min<size_t>(1 + random() % 64, source.size() - done);
      rewriter.Feed(std::string_view(source).substr(done, n), u"src");
      done += n;
    }
    rewriter.Finish(u"src");
  } catch (const linesubst::EEncodingError&) {
    streamed_ok = false;
  }
  if (streamed_ok != whole_ok) std::abort();
  if (whole_ok && sink.bytes() != whole) std::abort();
  return 0;
}
