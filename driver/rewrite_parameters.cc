/*
 * Gathers what a rewrite needs into one RewriteParameters, turning the source encoding into a
 * SourceKind and looking up the tables for case folding and the ANSI code page.
 */
#include "driver/rewrite_parameters.h"

#include "system/case_fold.h"
#include "system/codepage.h"

namespace linesubst {
namespace {

// A signature names one of the shared encodings; without one the text is
// in the ANSI code page.
SourceKind KindOf(const TEncoding& source) {
  // Identity decides, not the code page: a UTF-8 encoding object other than the shared one falls
  // through to kAnsi.
  if (&source == &TEncoding::UTF8()) return SourceKind::kUtf8;
  if (&source == &TEncoding::Unicode()) return SourceKind::kUtf16Le;
  if (&source == &TEncoding::BigEndianUnicode()) return SourceKind::kUtf16Be;
  return SourceKind::kAnsi;
}

}  // namespace

RewriteParameters MakeRewriteParameters(std::u16string_view from, std::u16string_view to,
                                        const TEncoding& source, size_t signature_size,
                                        const TMBCSEncoding& ansi, const Kernels& kernels) {
  RewriteParameters parameters;
  parameters.from = from;
  parameters.to = to;
  parameters.source = KindOf(source);
  parameters.signature_size = signature_size;
  parameters.ansi = &ansi;
  parameters.ansi_code_page = ansi.CodePage();
  // Null when the ANSI code page is UTF-8 (65001), so a reader of this field must allow for having
  // no table.
  parameters.ansi_table = sys::CodePageTableFor(ansi.CodePage());
  parameters.upper = sys::UpperCaseTable();
  parameters.kernels = &kernels;
  return parameters;
}

}  // namespace linesubst
