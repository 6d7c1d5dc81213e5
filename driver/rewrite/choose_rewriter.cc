#include "driver/rewrite/choose_rewriter.h"

#include <bitset>

#include "driver/rewrite/byte_rewriter.h"
#include "driver/rewrite/decoding_rewriter.h"
#include "driver/rewrite/double_byte_marks.h"
#include "driver/rewrite/non_ascii_conversion.h"
#include "driver/rewrite/replace.h"
#include "driver/rewrite/utf16_to_wtf8.h"
#include "driver/rewrite/utf16_via_utf8_rewriter.h"
#include "driver/rewrite/wtf8_encoding_sink.h"
#include "system/portable/utf.h"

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

// Every byte value, in order.
std::string AllBytes() {
  std::string all(256, '\0');
  for (int b = 0; b < 256; ++b) all[static_cast<size_t>(b)] = static_cast<char>(b);
  return all;
}

// The characters of the bytes for a form that searches only ASCII: each
// ASCII byte stands for itself, every other byte for no character.
std::u16string AsciiByteUnits() {
  std::u16string byte_units(256, u'\xFFFF');
  for (char16_t b = 0; b < 0x80; ++b) byte_units[b] = b;
  return byte_units;
}

}  // namespace

RewriteForm ChooseRewriteForm(const RewriteParameters& parameters, const SearchText& search) {
  const TEncoding& ansi = *parameters.ansi;
  const bool ansi_source = parameters.source == SourceKind::kAnsi;
  if (ansi_source && ansi.GetPreamble().empty() && IsByteTransparent(ansi)) {
    return RewriteForm::kTransparentCodePage;
  }
  // The other forms that work on bytes search only ASCII, and need the
  // destination's table, or a destination in UTF-8.
  const sys::CodePageTable* destination = parameters.ansi_table;
  const bool into_utf8 = parameters.ansi_code_page == sys::kCodePageUtf8;
  if (!(search.never_matches() || search.MatchesOnlyAscii()) ||
      (destination == nullptr && !into_utf8)) {
    return RewriteForm::kDecoded;
  }
  const bool utf8 = parameters.source == SourceKind::kUtf8;
  const bool utf16 =
      parameters.source == SourceKind::kUtf16Le || parameters.source == SourceKind::kUtf16Be;
  // Into UTF-8, a replacement that starts with a low surrogate and ends
  // with a high one makes a character of two matches side by side, which
  // its bytes by themselves cannot show.
  const std::u16string_view to = parameters.to;
  const bool to_pairs_with_itself =
      !to.empty() && sys::IsLowSurrogate(to.front()) && sys::IsHighSurrogate(to.back());
  if (into_utf8 && (utf8 || ansi_source) && !to_pairs_with_itself) {
    return RewriteForm::kUtf8IntoUtf8;
  }
  if (utf8) return RewriteForm::kUtf8Encoded;
  if (utf16) return RewriteForm::kUtf16ViaUtf8;
  if (ansi_source && destination != nullptr &&
      !MatchesHighBytes(search, *destination, parameters.upper)) {
    return RewriteForm::kCodePageAsciiSearch;
  }
  return RewriteForm::kDecoded;
}

bool IsByteTransparent(const TEncoding& encoding) {
  std::u16string units;
  size_t unused;
  if (!encoding.Decode(AllBytes(), &units, &unused)) return false;
  return units.size() == 256 && units[u'\r'] == u'\r' && units[u'\n'] == u'\n' &&
         encoding.GetBytes(units) == AllBytes();
}

std::unique_ptr<Rewriter> MakeRewriter(const RewriteParameters& parameters, ByteSink* sink) {
  const TEncoding& ansi = *parameters.ansi;
  const Kernels& kernels = *parameters.kernels;
  const SearchText search(parameters.from, parameters.upper);
  const RewriteForm form = ChooseRewriteForm(parameters, search);
  const std::u16string ascii_units = AsciiByteUnits();
  ByteForm bytes;
  bytes.byte_units = ascii_units;
  bytes.preamble = ansi.GetPreamble();
  bytes.signature_size = parameters.signature_size;
  switch (form) {
    case RewriteForm::kTransparentCodePage: {
      std::u16string byte_units;
      size_t unused;
      ansi.Decode(AllBytes(), &byte_units, &unused);
      bytes.byte_units = byte_units;
      bytes.to_bytes = ansi.GetBytes(parameters.to);
      return std::make_unique<ByteRewriter>(search, std::move(bytes), kernels, sink);
    }
    case RewriteForm::kUtf8IntoUtf8:
      // After a signature the UTF-8 is checked strictly; without one,
      // what is not well formed becomes U+FFFD.
      bytes.to_bytes = ansi.GetBytes(parameters.to);
      bytes.non_ascii = MakeUtf8Conversion(parameters.source == SourceKind::kUtf8, *kernels.utf8);
      return std::make_unique<ByteRewriter>(search, std::move(bytes), kernels, sink);
    case RewriteForm::kUtf8Encoded:
    case RewriteForm::kUtf16ViaUtf8: {
      // The UTF-8 is checked only where it comes from the file.
      const bool utf16 = form == RewriteForm::kUtf16ViaUtf8;
      auto encoding =
          std::make_unique<Wtf8EncodingSink>(parameters.ansi_table, sink, *kernels.utf8);
      bytes.to_bytes = Wtf8Of(parameters.to);
      if (!utf16) bytes.non_ascii = MakeUtf8Conversion(true, *kernels.utf8);
      auto rewriter =
          std::make_unique<ByteRewriter>(search, std::move(bytes), kernels, encoding.get());
      if (!utf16)
        return std::make_unique<RewriterWithSink>(std::move(encoding), std::move(rewriter));
      return std::make_unique<RewriterWithSink>(
          std::move(encoding),
          std::make_unique<Utf16ViaUtf8Rewriter>(parameters.source == SourceKind::kUtf16Be,
                                                 *kernels.utf16_narrow, std::move(rewriter)));
    }
    case RewriteForm::kCodePageAsciiSearch: {
      const sys::CodePageTable& table = *parameters.ansi_table;
      bytes.to_bytes = ansi.GetBytes(parameters.to);
      bytes.non_ascii = MakeCodePageConversion(table);
      bytes.double_byte = std::make_unique<DoubleByteMarks>(table, *kernels.double_byte_classifier);
      return std::make_unique<ByteRewriter>(search, std::move(bytes), kernels, sink);
    }
    case RewriteForm::kDecoded:
      break;
  }
  return std::make_unique<DecodingRewriter>(parameters, sink);
}

}  // namespace linesubst
