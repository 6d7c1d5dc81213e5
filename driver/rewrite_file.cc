#include "driver/rewrite_file.h"

#include "driver/rewrite/choose_rewriter.h"
#include "driver/rewrite_parameters.h"
#include "textio/destination_file.h"
#include "textio/invalid_utf8.h"
#include "textio/source_file.h"

namespace linesubst {

void RewriteFile(std::u16string_view source, std::u16string_view destination,
                 std::u16string_view from, std::u16string_view to, const TMBCSEncoding& ansi,
                 const Kernels& kernels) {
  SourceFile input(source);
  // The destination may be the source itself. It is begun with the source
  // closed: on Windows the check asks for the destination without sharing,
  // which the open source would refuse.
  const bool itself = input.IsOnDiskAs(destination);
  if (itself) input.Close();
  DestinationFile output;
  sys::BeginFailure failure;
  const bool begun = output.Begin(destination, &failure);
  if (itself) input.Reopen();
  if (!begun) DestinationFile::RaiseCreateError(destination, failure);
  input.ReadSignature(ansi);
  const RewriteParameters parameters =
      MakeRewriteParameters(from, to, input.encoding(), input.signature_size(), ansi, kernels);
  const std::unique_ptr<Rewriter> rewriter = MakeRewriter(parameters, &output);
  try {
    std::string chunk;
    while (input.Read(&chunk)) rewriter->Feed(chunk);
    rewriter->Finish();
  } catch (const InvalidUtf8& bad) {
    RaiseInvalidUtf8(source, bad.offset);
  }
  // The destination may be the source: it must be closed before it is
  // replaced.
  input.Close();
  output.Commit();
}

}  // namespace linesubst
