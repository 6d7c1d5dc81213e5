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

#include "driver/replace.h"
#include "driver/rewriter.h"
#include "failure/failure.h"
#include "system/case_fold.h"
#include "tests/reference/whole_buffer.h"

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
    case 0:
      return cp1252;
    case 1:
      return cp932;
    case 2:
      return utf8;
    default:
      return cp1251;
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
  // Small alphabets make matches likely; a long search text that repeats
  // itself is compared in another way than a short one.
  std::u16string from = Units(data + at, from_units);
  for (char16_t& u : from) u = u'a' + u % 4;
  if ((data[1] & 0x80) && !from.empty()) {
    while (from.size() < 40) from += from;
  }
  at += 2 * from_units;
  const std::u16string to = Units(data + at, to_units);
  at += 2 * to_units;
  const std::string source(reinterpret_cast<const char*>(data + at), size - at);
  const char16_t* upper = linesubst::sys::UpperCaseTable();

  // The whole buffer at once, the plain way.
  std::string whole;
  bool whole_ok = true;
  linesubst::TStringList list(ansi);
  try {
    list.LoadFromBytes(source, u"src");
    whole = linesubst::reference::RewriteBytes(source, from, to, ansi, upper);
  } catch (const linesubst::EEncodingError&) {
    whole_ok = false;
  }
  if (whole_ok) {
    bool changed = false;
    for (size_t i = 0; i < list.Count(); ++i) {
      // The program's replace rule agrees with the plain one on every line.
      const std::u16string line(list.Get(i));
      const std::u16string replaced = linesubst::ReplaceAllIgnoreCase(line, from, to, upper);
      if (replaced != linesubst::reference::ReplaceAllIgnoreCase(line, from, to, upper)) {
        std::abort();
      }
      changed |= replaced != line;
    }
    // When no line changes, the lines come out as they were, joined with
    // CR LF.
    if (!changed && whole != list.SaveToBytes(&ansi)) std::abort();
  }

  // Streamed in random pieces.
  struct StringSink : linesubst::ByteSink {
    void Write(std::string_view bytes) override { bytes_.append(bytes); }
    std::string bytes_;
  } sink;
  bool streamed_ok = true;
  try {
    linesubst::RewriteParameters parameters;
    parameters.from = from;
    parameters.to = to;
    parameters.signature_size =
        linesubst::TEncoding::GetBufferEncoding(source, &parameters.source, ansi);
    parameters.ansi = &ansi;
    parameters.upper = upper;
    parameters.source_name = u"src";
    const auto rewriter = linesubst::MakeRewriter(parameters, &sink);
    const std::string_view text = std::string_view(source).substr(parameters.signature_size);
    for (size_t done = 0; done < text.size();) {
      const size_t n = std::min<size_t>(1 + random() % 64, text.size() - done);
      rewriter->Feed(text.substr(done, n));
      done += n;
    }
    rewriter->Finish();
  } catch (const linesubst::EEncodingError&) {
    streamed_ok = false;
  }
  if (streamed_ok != whole_ok) std::abort();
  if (whole_ok && sink.bytes_ != whole) std::abort();
  return 0;
}
