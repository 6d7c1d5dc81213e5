// The parameters of a rewrite as the program fills them for a file.
#ifndef LINESUBST_DRIVER_REWRITE_PARAMETERS_H_
#define LINESUBST_DRIVER_REWRITE_PARAMETERS_H_

#include <cstddef>
#include <string_view>

#include "driver/rewrite/kernels.h"
#include "driver/rewrite/rewriter.h"
#include "textio/encoding.h"

namespace linesubst {

// Rewriting a source whose text is in `source`, the encoding its signature
// names (TEncoding::GetBufferEncoding) or `ansi`, after `signature_size`
// bytes, into `ansi`: every match of `from` replaced by `to`, with the
// system's case folding and the code page's tables, by `kernels`. The
// parameters point into the texts and encodings they are given.
RewriteParameters MakeRewriteParameters(std::u16string_view from, std::u16string_view to,
                                        const TEncoding& source, size_t signature_size,
                                        const TMBCSEncoding& ansi, const Kernels& kernels);

}  // namespace linesubst

#endif  // LINESUBST_DRIVER_REWRITE_PARAMETERS_H_
