/*
 * Chooses the form of the rewrite for a source, cheapest conditions first. A source already in a
 * destination encoding that maps bytes one to one is worked on as raw bytes; one searched for
 * ASCII only is worked on as bytes with a converter for the rest, UTF-16 going through a wrapper;
 * what remains goes through Utf16Rewriter.
 */
#include "driver/rewriter.h"

#include "driver/byte_rewriter.h"
#include "driver/high_bytes.h"
#include "driver/replace.h"
#include "driver/utf16_byte_rewriter.h"
#include "driver/utf16_rewriter.h"
#include "system/codepage.h"

namespace linesubst {
namespace {

// Every byte value, in order.
std::string AllBytes() {
  std::string all(256, '\0');
  for (int b = 0; b < 256; ++b) all[static_cast<size_t>(b)] = static_cast<char>(b);
  return all;
}

}  // namespace

// True when each byte decodes to one unit and encodes back to itself, so bytes outside a match can
// be copied undecoded. CR and LF must also keep their own values, or line ends could not be found
// in the bytes. An encoding that fails to decode the 256 values is refused.
bool IsByteTransparent(const TEncoding& encoding) {
  std::u16string units;
  size_t unused;
  if (!encoding.Decode(AllBytes(), &units, &unused)) return false;
  return units.size() == 256 && units[u'\r'] == u'\r' && units[u'\n'] == u'\n' &&
         encoding.GetBytes(units) == AllBytes();
}

std::unique_ptr<Rewriter> MakeRewriter(const RewriteParameters& parameters, ByteSink* sink) {
  const TEncoding& ansi = *parameters.ansi;
  const SearchText search(parameters.from, parameters.upper);
  // Encoded once for the byte forms, which insert it as ready bytes; Utf16Rewriter takes the
  // unencoded text from the parameters.
  const std::string to_bytes = ansi.GetBytes(parameters.to);
  if (parameters.source == &ansi && ansi.GetPreamble().empty() && IsByteTransparent(ansi)) {
    std::u16string byte_units;
    size_t unused;
    ansi.Decode(AllBytes(), &byte_units, &unused);
    // No preamble and no converter are passed: the condition above has established that neither is
    // needed.
    return std::make_unique<ByteRewriter>(search, byte_units, "", to_bytes, nullptr,
                                          parameters.signature_size, sink);
  }
  // Every other source whose ASCII stays ASCII, searched for a text that can
  // match only ASCII: its bytes above 0x7F are converted, the rest is worked
  // on as bytes.
  const uint32_t ansi_page = static_cast<const TMBCSEncoding&>(ansi).CodePage();
  const sys::CodePageTable* destination = sys::CodePageTableFor(ansi_page);
  if (search.never_matches() || search.MatchesOnlyAscii()) {
    std::unique_ptr<HighBytes> high_bytes;
    std::unique_ptr<DoubleByteMarks> double_byte;
    // Encodings are told apart by address, so a source that is the ANSI encoding with UTF-8 as its
    // code page is caught by the next branch when it is a separate object.
    if (parameters.source == &TEncoding::UTF8()) {
      high_bytes = MakeUtf8HighBytes(true, destination, parameters.source_name);
    } else if (parameters.source == &ansi && ansi_page == sys::kCodePageUtf8) {
      high_bytes = MakeUtf8HighBytes(false, nullptr, parameters.source_name);
    } else if (parameters.source == &ansi && destination != nullptr) {
      high_bytes = MakeCodePageHighBytes(*destination);
      double_byte = std::make_unique<DoubleByteMarks>(*destination);
    }
    // UTF-16 goes there through UTF-8.
    const bool utf16 = parameters.source == &TEncoding::Unicode() ||
                       parameters.source == &TEncoding::BigEndianUnicode();
    if (utf16) high_bytes = MakeWtf8HighBytes(destination);
    // Still null when no branch knew the source, for example an ANSI code page without a table;
    // the UTF-16 form then takes it.
    if (high_bytes != nullptr) {
      // Bytes from 0x80 up stand as U+FFFF, which a search that matches only ASCII cannot hit;
      // 0x00 to 0x7F stand for themselves.
      std::u16string byte_units(256, u'\xFFFF');
      for (char16_t b = 0; b < 0x80; ++b) byte_units[b] = b;
      auto bytes = std::make_unique<ByteRewriter>(search, byte_units, ansi.GetPreamble(), to_bytes,
                                                  std::move(high_bytes), parameters.signature_size,
                                                  sink, std::move(double_byte));
      if (!utf16) return bytes;
      return std::make_unique<Utf16ByteRewriter>(
          parameters.source == &TEncoding::BigEndianUnicode(), std::move(bytes));
    }
  }
  return std::make_unique<Utf16Rewriter>(parameters, sink);
}

}  // namespace linesubst
