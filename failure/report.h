// The top-level failure handler: the report on standard error and the exit
// status.
#ifndef LINESUBST_FAILURE_REPORT_H_
#define LINESUBST_FAILURE_REPORT_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "failure/failure.h"

namespace linesubst {

constexpr int kExitNormal = 0;
constexpr int kExitFailure = 1;

// Reports are cut after this many UTF-16 units.
constexpr size_t kMaxReportUnits = 1024;

// "Exception <class> in module <module> at <offset>.\r\n<message><stop>\r\n",
// the offset as eight uppercase hexadecimal digits (its low 32 bits) and
// <stop> a "." unless the message is empty or already ends with one. A text
// longer than kMaxReportUnits is cut after that many units.
std::u16string FormatFailureReport(std::string_view class_name, std::u16string_view message,
                                   std::u16string_view module_name, uint64_t offset);

// The report for `failure`, located through its raise address.
std::u16string FormatFailureReport(const Exception& failure);

// Raises EEncodingError "Invalid code page \"<value>\" in <setting>" when
// the user's setting chose an OEM code page that the system cannot serve;
// the report of that failure, like any without a usable OEM code page, is
// written in UTF-8.
void CheckReportCodePage();

// Writes `report` to standard error in the OEM code page, then CR LF in a
// request of its own. Outcomes are ignored; never raises.
void WriteFailureReport(std::u16string_view report);

// Writes the report for `failure`. A failure while the report is being made
// (memory still exhausted) loses the report but never loops or raises.
void HandleUnhandledFailure(const Exception& failure);

// Runs `body`. Returns kExitNormal when it returns, and kExitFailure after
// reporting a failure that leaves it; by then the failure has unwound the
// body, so every file it held is closed. Before the body runs, the memory
// that running out of memory needs is kept back (out_of_memory.h), and an
// out-of-memory failure that cannot be thrown, or that meets a function
// which may not raise, is reported where it stops the runtime, which then
// ends the process with kExitFailure at once, without the clean-ups.
int CallWithFailureHandler(const std::function<void()>& body);

}  // namespace linesubst

#endif  // LINESUBST_FAILURE_REPORT_H_
