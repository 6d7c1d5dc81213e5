// Test support: the parameters of a rewrite of a whole file given as bytes.
#ifndef LINESUBST_TESTS_SUPPORT_REWRITE_PARAMETERS_H_
#define LINESUBST_TESTS_SUPPORT_REWRITE_PARAMETERS_H_

#include <string_view>

#include "driver/rewrite/kernels.h"
#include "driver/rewrite_parameters.h"
#include "textio/encoding.h"

namespace linesubst::testing {

// Rewriting `bytes`, a whole file, into `ansi` at `level`, as the program
// does: the source's encoding is the one its signature names, or `ansi`.
inline RewriteParameters ParametersFor(std::string_view bytes, std::u16string_view from,
                                       std::u16string_view to, const TMBCSEncoding& ansi,
                                       Level level = BestLevel()) {
  const TEncoding* source;
  const size_t signature_size = TEncoding::GetBufferEncoding(bytes, &source, ansi);
  return MakeRewriteParameters(from, to, *source, signature_size, ansi, KernelsFor(level));
}

}  // namespace linesubst::testing

#endif  // LINESUBST_TESTS_SUPPORT_REWRITE_PARAMETERS_H_
