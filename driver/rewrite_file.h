// Rewriting the source file into the destination file.
#ifndef LINESUBST_DRIVER_REWRITE_FILE_H_
#define LINESUBST_DRIVER_REWRITE_FILE_H_

#include <string_view>

#include "driver/rewrite/kernels.h"
#include "textio/encoding.h"

namespace linesubst {

// Rewrites the file `source` into `destination`: every line's matches of
// `from` replaced by `to`, lines joined with CR LF, in `ansi`, with
// `kernels` (the program's are BestKernels(); the benchmark asks for each
// level). The destination keeps its old content until the new one is
// complete. Raises the failures of SourceFile and DestinationFile, and
// EEncodingError naming the source where its UTF-8 after a signature is not
// well formed. The source is opened first, so that one that cannot be
// opened is the failure reported; then the destination is begun, so that
// one that cannot be created fails before any of the source is read.
void RewriteFile(std::u16string_view source, std::u16string_view destination,
                 std::u16string_view from, std::u16string_view to, const TMBCSEncoding& ansi,
                 const Kernels& kernels);

}  // namespace linesubst

#endif  // LINESUBST_DRIVER_REWRITE_FILE_H_
