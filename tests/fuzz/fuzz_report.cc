// The failure report for any class name and message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "failure/report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  const size_t name_length = data[0] % 64;
  uint64_t offset = 0;
  for (int k = 1; k <= 8; ++k) offset = (offset << 8) | data[k];
  size_t at = 9;
  if (size < at + name_length) return 0;
  const std::string name(reinterpret_cast<const char*>(data + at), name_length);
  at += name_length;
  std::u16string message;
  for (; at + 1 < size; at += 2) {
    message.push_back(static_cast<char16_t>(data[at] | (data[at + 1] << 8)));
  }
  const std::u16string report =
      linesubst::FormatFailureReport(name, message, u"linesubst.exe", offset);
  // Never longer than the limit; whole reports end with CR LF, and the
  // address always has its eight digits.
  if (report.size() > linesubst::kMaxReportUnits) std::abort();
  // "Exception " name " in module " module " at " 8 digits ".\r\n" message
  // stop "\r\n".
  const size_t whole = 10 + name.size() + 11 + 13 + 4 + 8 + 3 + message.size() +
                       (!message.empty() && message.back() != u'.') + 2;
  if (whole <= linesubst::kMaxReportUnits) {
    if (report.size() != whole || report.substr(report.size() - 2) != u"\r\n") std::abort();
  } else if (report.size() != linesubst::kMaxReportUnits) {
    std::abort();
  }
  return 0;
}
