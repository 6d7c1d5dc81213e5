#include "driver/rewrite_file.h"

#include "driver/rewrite/choose_rewriter.h"
#include "system/case_fold.h"
#include "textio/destination_file.h"
#include "textio/source_file.h"

namespace linesubst {

void RewriteFile(std::u16string_view source, std::u16string_view destination,
                 std::u16string_view from, std::u16string_view to, const TEncoding& ansi) {
  // The destination is looked at before the source is opened: on Windows the
  // check asks for the destination without sharing, which the open source
  // would refuse when both are the same file.
  DestinationFile output;
  sys::SystemError create_error;
  if (!output.Begin(destination, &create_error)) {
    ReadToEnd(source, ansi);
    DestinationFile::RaiseCreateError(destination, create_error);
  }

  SourceFile input(source, ansi);
  RewriteParameters parameters;
  parameters.from = from;
  parameters.to = to;
  parameters.source = &input.encoding();
  parameters.signature_size = input.signature_size();
  parameters.ansi = &ansi;
  parameters.upper = sys::UpperCaseTable();
  parameters.source_name = source;
  const std::unique_ptr<Rewriter> rewriter = MakeRewriter(parameters, &output);
  std::string chunk;
  while (input.Read(&chunk)) rewriter->Feed(chunk);
  rewriter->Finish();
  // The destination may be the source: it must be closed before it is
  // replaced.
  input.Close();
  output.Commit();
}

}  // namespace linesubst
