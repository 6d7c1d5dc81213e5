// The program's rewrite of a file with the kernels of one processor level,
// so that the benchmark can set the levels side by side on the same inputs:
//
//   rewrite_at_level plain|avx2|avx512 file_src file_dest from_string to_string
//
// The names and texts are taken as the Linux program takes its arguments,
// the code pages as it takes them; a missing source does nothing. The exit
// status and the report of a failure are the program's; a level this
// processor lacks exits with 2.
#include <cstdio>
#include <cstring>

#include "driver/rewrite/kernels.h"
#include "driver/rewrite_file.h"
#include "failure/report.h"
#include "system/path.h"
#include "system/portable/utf.h"
#include "textio/encoding.h"

int main(int argc, char** argv) {
  using namespace linesubst;
  const char* const names[] = {"plain", "avx2", "avx512"};
  int named = -1;
  for (int k = 0; argc == 6 && k < 3; ++k) {
    if (std::strcmp(argv[1], names[k]) == 0) named = k;
  }
  if (named < 0) {
    std::fprintf(stderr, "usage: %s plain|avx2|avx512 file_src file_dest from to\n", argv[0]);
    return 2;
  }
  const Level level = static_cast<Level>(named);
  if (level > BestLevel()) {
    std::fprintf(stderr, "this processor does not run the %s level\n", argv[1]);
    return 2;
  }
  return CallWithFailureHandler([&] {
    const std::u16string source = sys::DecodeUtf8Escaped(argv[2]);
    const TMBCSEncoding& ansi = TEncoding::ANSI();
    if (!sys::FileExists(source)) return;
    RewriteFile(source, sys::DecodeUtf8Escaped(argv[3]), sys::DecodeUtf8Escaped(argv[4]),
                sys::DecodeUtf8Escaped(argv[5]), ansi, KernelsFor(level));
  });
}
