#include "driver/rewriter.h"

#include "driver/replace.h"
#include "driver/single_byte_rewriter.h"
#include "driver/utf16_rewriter.h"

namespace linesubst {
namespace {

// Every byte value, in order.
std::string AllBytes() {
  std::string all(256, '\0');
  for (int b = 0; b < 256; ++b) all[static_cast<size_t>(b)] = static_cast<char>(b);
  return all;
}

}  // namespace

bool IsByteTransparent(const TEncoding& encoding) {
  std::u16string units;
  size_t unused;
  if (!encoding.Decode(AllBytes(), &units, &unused)) return false;
  return units.size() == 256 && units[u'\r'] == u'\r' && units[u'\n'] == u'\n' &&
         encoding.GetBytes(units) == AllBytes();
}

std::unique_ptr<Rewriter> MakeRewriter(const RewriteParameters& parameters, ByteSink* sink) {
  const TEncoding& ansi = *parameters.ansi;
  if (parameters.source == &ansi && ansi.GetPreamble().empty() && IsByteTransparent(ansi)) {
    std::u16string byte_units;
    size_t unused;
    ansi.Decode(AllBytes(), &byte_units, &unused);
    return std::make_unique<SingleByteRewriter>(SearchText(parameters.from, parameters.upper),
                                                byte_units, ansi.GetBytes(parameters.to), sink);
  }
  return std::make_unique<Utf16Rewriter>(parameters, sink);
}

}  // namespace linesubst
