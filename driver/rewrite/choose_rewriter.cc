#include "driver/rewrite/choose_rewriter.h"

#include <bitset>

#include "driver/rewrite/byte_rewriter.h"
#include "driver/rewrite/double_byte_marks.h"
#include "driver/rewrite/non_ascii_conversion.h"
#include "driver/rewrite/replace.h"
#include "driver/rewrite/utf16_rewriter.h"
#include "driver/rewrite/utf16_to_wtf8.h"
#include "driver/rewrite/utf16_via_utf8_rewriter.h"
#include "driver/rewrite/wtf8_encoding_sink.h"
#include "system/codepage.h"

namespace linesubst {
namespace {

// A rewriter whose output goes through an encoding sink it owns.
class RewriterWithSink : public Rewriter {
 public:
  RewriterWithSink(std::unique_ptr<Wtf8EncodingSink> sink, std::unique_ptr<Rewriter> rewriter)
      : sink_(std::move(sink)), rewriter_(std::move(rewriter)) {}

  void Feed(std::string_view bytes) override { rewriter_->Feed(bytes); }
  void Finish() override {
    rewriter_->Finish();
    sink_->Finish();
  }

 private:
  std::unique_ptr<Wtf8EncodingSink> sink_;  // outlives the rewriter that writes to it
  std::unique_ptr<Rewriter> rewriter_;
};

// The characters below 0x80 that a sequence starting with a byte above 0x7F
// decodes to in `table`. In code pages whose default character is "?", a
// lead byte without its trail byte, or with a byte that is no trail byte,
// decodes to one, which a search text can match.
std::bitset<0x80> AsciiFromHighBytes(const sys::CodePageTable& table) {
  std::bitset<0x80> ascii;
  const auto note = [&ascii](char16_t u) {
    if (u < 0x80) ascii.set(u);
  };
  for (size_t b = 0x80; b < 0x100; ++b) {
    const uint16_t* trail = table.trail[b];
    if (trail == nullptr) {
      note(table.single[b]);
      continue;
    }
    note(table.lone_lead);
    for (size_t t = 1; t < 0x100; ++t) note(trail[t]);
  }
  return ascii;
}

// Whether a match of `search`, which matches only ASCII, may take a
// character that `table` makes of bytes above 0x7F.
bool MatchesHighBytes(const SearchText& search, const sys::CodePageTable& table,
                      const char16_t* upper) {
  const std::bitset<0x80> ascii = AsciiFromHighBytes(table);
  for (size_t u = 0; u < ascii.size(); ++u) {
    if (ascii.test(u) && search.folded().find(upper[u]) != std::u16string::npos) return true;
  }
  return false;
}

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Every byte value, in order.
std::string AllBytes() {
  std::string all(256, '\0');
  for (int b = 0; b < 256; ++b) all[static_cast<size_t>(b)] = static_cast<char>(b);
  return all;
}

// The table of the destination's code page; null for UTF-8, and for a
// code page the program has no table of.
const sys::CodePageTable* DestinationTable(const TEncoding& ansi) {
  return sys::CodePageTableFor(static_cast<const TMBCSEncoding&>(ansi).CodePage());
}

// The characters of the bytes for a form that searches only ASCII: each
// ASCII byte stands for itself, every other byte for no character.
std::u16string AsciiByteUnits() {
  std::u16string byte_units(256, u'\xFFFF');
  for (char16_t b = 0; b < 0x80; ++b) byte_units[b] = b;
  return byte_units;
}

RewriteForm Choose(const RewriteParameters& parameters, const SearchText& search) {
  const TEncoding& ansi = *parameters.ansi;
  const bool ansi_source = parameters.source == &ansi;
  if (ansi_source && ansi.GetPreamble().empty() && IsByteTransparent(ansi)) {
    return RewriteForm::kSingleByte;
  }
  // The other forms that work on bytes search only ASCII, and need the
  // destination's table, or a destination in UTF-8.
  const sys::CodePageTable* destination = DestinationTable(ansi);
  const bool into_utf8 = static_cast<const TMBCSEncoding&>(ansi).CodePage() == sys::kCodePageUtf8;
  if (!(search.never_matches() || search.MatchesOnlyAscii()) ||
      (destination == nullptr && !into_utf8)) {
    return RewriteForm::kUtf16;
  }
  const bool utf8 = parameters.source == &TEncoding::UTF8();
  const bool utf16 = parameters.source == &TEncoding::Unicode() ||
                     parameters.source == &TEncoding::BigEndianUnicode();
  // Into UTF-8, a replacement that starts with a low surrogate and ends
  // with a high one makes a character of two matches side by side, which
  // its bytes by themselves cannot show.
  const std::u16string_view to = parameters.to;
  const bool to_pairs_with_itself =
      !to.empty() && IsLowSurrogate(to.front()) && IsHighSurrogate(to.back());
  if (into_utf8 && (utf8 || ansi_source) && !to_pairs_with_itself) {
    return RewriteForm::kUtf8IntoUtf8;
  }
  if (utf8) return RewriteForm::kUtf8Encoded;
  if (utf16) return RewriteForm::kUtf16ViaUtf8;
  if (ansi_source && destination != nullptr &&
      !MatchesHighBytes(search, *destination, parameters.upper)) {
    return RewriteForm::kCodePageIntoItself;
  }
  return RewriteForm::kUtf16;
}

}  // namespace

bool IsByteTransparent(const TEncoding& encoding) {
  std::u16string units;
  size_t unused;
  if (!encoding.Decode(AllBytes(), &units, &unused)) return false;
  return units.size() == 256 && units[u'\r'] == u'\r' && units[u'\n'] == u'\n' &&
         encoding.GetBytes(units) == AllBytes();
}

RewriteForm ChooseRewriteForm(const RewriteParameters& parameters) {
  return Choose(parameters, SearchText(parameters.from, parameters.upper));
}

std::unique_ptr<Rewriter> MakeRewriter(const RewriteParameters& parameters, ByteSink* sink) {
  const TEncoding& ansi = *parameters.ansi;
  const VectorPath path = parameters.path;
  const SearchText search(parameters.from, parameters.upper);
  const RewriteForm form = Choose(parameters, search);
  switch (form) {
    case RewriteForm::kSingleByte: {
      std::u16string byte_units;
      size_t unused;
      ansi.Decode(AllBytes(), &byte_units, &unused);
      return std::make_unique<ByteRewriter>(search, byte_units, "", ansi.GetBytes(parameters.to),
                                            nullptr, parameters.signature_size, sink, path);
    }
    case RewriteForm::kUtf8IntoUtf8:
      // After a signature the UTF-8 is checked strictly; without one,
      // what is not well formed becomes U+FFFD.
      return std::make_unique<ByteRewriter>(
          search, AsciiByteUnits(), ansi.GetPreamble(), ansi.GetBytes(parameters.to),
          MakeUtf8Conversion(parameters.source == &TEncoding::UTF8(), parameters.source_name,
                             Utf8KernelsFor(path)),
          parameters.signature_size, sink, path);
    case RewriteForm::kUtf8Encoded:
    case RewriteForm::kUtf16ViaUtf8: {
      // The UTF-8 is checked only where it comes from the file.
      const bool utf16 = form == RewriteForm::kUtf16ViaUtf8;
      auto encoding =
          std::make_unique<Wtf8EncodingSink>(DestinationTable(ansi), sink, Utf8KernelsFor(path));
      auto bytes = std::make_unique<ByteRewriter>(
          search, AsciiByteUnits(), ansi.GetPreamble(), Wtf8Of(parameters.to),
          utf16 ? nullptr : MakeUtf8Conversion(true, parameters.source_name, Utf8KernelsFor(path)),
          parameters.signature_size, encoding.get(), path);
      std::unique_ptr<Rewriter> rewriter;
      if (utf16) {
        rewriter = std::make_unique<Utf16ViaUtf8Rewriter>(
            parameters.source == &TEncoding::BigEndianUnicode(), Utf16NarrowFor(path),
            std::move(bytes));
      } else {
        rewriter = std::move(bytes);
      }
      return std::make_unique<RewriterWithSink>(std::move(encoding), std::move(rewriter));
    }
    case RewriteForm::kCodePageIntoItself: {
      const sys::CodePageTable& table = *DestinationTable(ansi);
      return std::make_unique<ByteRewriter>(
          search, AsciiByteUnits(), ansi.GetPreamble(), ansi.GetBytes(parameters.to),
          MakeCodePageConversion(table), parameters.signature_size, sink, path,
          std::make_unique<DoubleByteMarks>(table, DoubleByteClassifierFor(path)));
    }
    case RewriteForm::kUtf16:
      break;
  }
  return std::make_unique<Utf16Rewriter>(parameters, sink);
}

}  // namespace linesubst
