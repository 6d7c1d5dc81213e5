// Test support: the parameters of a rewrite, filled as the program fills
// them for a file.
#ifndef LINESUBST_TESTS_SUPPORT_REWRITE_PARAMETERS_H_
#define LINESUBST_TESTS_SUPPORT_REWRITE_PARAMETERS_H_

#include <string_view>

#include "driver/rewrite/rewriter.h"
#include "system/case_fold.h"
#include "system/codepage.h"
#include "textio/encoding.h"

namespace linesubst::testing {

// Rewriting `bytes`, a whole file, into `ansi` at `level`: the source's
// encoding is the one its signature names, or `ansi`.
inline RewriteParameters ParametersFor(std::string_view bytes, std::u16string_view from,
                                       std::u16string_view to, const TMBCSEncoding& ansi,
                                       Level level = BestLevel()) {
  RewriteParameters parameters;
  parameters.from = from;
  parameters.to = to;
  parameters.signature_size = TEncoding::GetBufferEncoding(bytes, &parameters.source, ansi);
  parameters.ansi = &ansi;
  parameters.ansi_code_page = ansi.CodePage();
  parameters.ansi_table = sys::CodePageTableFor(ansi.CodePage());
  parameters.upper = sys::UpperCaseTable();
  parameters.kernels = &KernelsFor(level);
  return parameters;
}

}  // namespace linesubst::testing

#endif  // LINESUBST_TESTS_SUPPORT_REWRITE_PARAMETERS_H_
