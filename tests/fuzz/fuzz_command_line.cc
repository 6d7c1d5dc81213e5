// Command-line splitting on any UTF-16 text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "driver/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string line;
  for (size_t i = 0; i + 1 < size; i += 2) {
    line.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  }
  size_t kept = 0;
  for (const std::u16string& argument : linesubst::SplitCommandLine(line)) {
    // Every argument is non-empty and holds no double quote; together they
    // never hold more units than the line.
    if (argument.empty() || argument.find(u'"') != std::u16string::npos) std::abort();
    kept += argument.size();
  }
  if (kept > line.size()) std::abort();
  return 0;
}
