#include "failure/report.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <new>
#include <typeinfo>

#include "failure/message_text.h"
#include "failure/out_of_memory.h"
#include "system/codepage.h"
#include "system/diagnostics.h"
#include "system/portable/utf.h"
#include "system/process.h"

namespace linesubst {
namespace {

std::u16string Hex8(uint64_t value) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string out(8, u'0');
  for (int i = 7; i >= 0; --i) {
    out[static_cast<size_t>(i)] = kDigits[value & 0xF];
    value >>= 4;
  }
  return out;
}

// A failure of a class outside our family (the standard library's), shown
// under its own class name.
class ForeignFailure : public Exception {
 public:
  ForeignFailure(std::string class_name, std::u16string message)
      : Exception(std::move(message)), class_name_(std::move(class_name)) {}
  const char* ClassName() const override { return class_name_.c_str(); }

 private:
  std::string class_name_;
};

std::string Demangled(const std::type_info& type) {
  int status = 0;
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string result = status == 0 && name != nullptr ? name : type.name();
  std::free(name);
  return result;
}

void ReportSafely(const Exception& failure) {
  BeginFailureReport();
  try {
    HandleUnhandledFailure(failure);
  } catch (...) {
    // Nothing is left to report with; the exit status still tells.
  }
}

std::terminate_handler previous_terminate_handler = nullptr;

// The last resort of an out-of-memory failure that could not be thrown: with
// no room even for the throw's own object, or raised where no failure may
// pass (a destructor, a function that promises not to raise). The run ends
// here, with the report and status 1 but without the clean-ups, as if it
// were killed. Any other end of the runtime's is left to it.
[[noreturn]] void EndAfterOutOfMemory() {
  static bool ending = false;
  // Entered again from its own report, which found no memory either.
  if (ending) std::_Exit(kExitFailure);
  const void* raise_address = nullptr;
  if (!OutOfMemoryRaised(&raise_address)) {
    if (previous_terminate_handler != nullptr) previous_terminate_handler();
    std::abort();
  }
  ending = true;
  EOutOfMemory failure;
  failure.SetRaiseAddress(raise_address);
  ReportSafely(failure);
  std::_Exit(kExitFailure);
}

}  // namespace

std::u16string FormatFailureReport(std::string_view class_name, std::u16string_view message,
                                   std::u16string_view module_name, uint64_t offset) {
  std::u16string report = u"Exception ";
  for (char c : class_name) report.push_back(static_cast<unsigned char>(c));
  report += u" in module ";
  report += module_name;
  report += u" at ";
  report += Hex8(offset & 0xFFFFFFFFu);
  report += u".\r\n";
  report += message;
  if (!message.empty() && message.back() != u'.') report += u'.';
  report += u"\r\n";
  if (report.size() > kMaxReportUnits) report.resize(kMaxReportUnits);
  return report;
}

std::u16string FormatFailureReport(const Exception& failure) {
  sys::CodeLocation where = sys::LocateCode(failure.RaiseAddress());
  // Every raise point lies in the program itself; one that could not be
  // placed (a failure from outside our code) is shown against it too.
  if (where.module_file_name.empty()) where.module_file_name = sys::ExecutableFileName();
  return FormatFailureReport(failure.ClassName(), failure.Message(), where.module_file_name,
                             where.offset);
}

void CheckReportCodePage() {
  const sys::CodePageSetting setting = sys::OemCodePageSetting();
  if (!setting.name.empty() && !sys::IsCodePageValid(sys::OemCodePage())) {
    Raise<EEncodingError>(
        FormatText(u"Invalid code page \"%s\" in %s", {setting.value, setting.name}));
  }
}

void WriteFailureReport(std::u16string_view report) {
  const uint32_t oem = sys::OemCodePage();
  // Without a usable OEM code page the console's own encoding, UTF-8, serves.
  const std::string bytes =
      sys::IsCodePageValid(oem) ? sys::WideToMultiByte(oem, report) : sys::EncodeUtf8(report);
  sys::WriteStandardError(bytes);
  sys::WriteStandardError("\r\n");
}

void HandleUnhandledFailure(const Exception& failure) {
  WriteFailureReport(FormatFailureReport(failure));
}

int CallWithFailureHandler(const std::function<void()>& body) {
  static const bool handler_in_place = [] {
    previous_terminate_handler = std::set_terminate(EndAfterOutOfMemory);
    return true;
  }();
  static_cast<void>(handler_in_place);
  try {
    KeepMemoryForFailures();
    body();
    return kExitNormal;
  } catch (const Exception& failure) {
    ReportSafely(failure);
  } catch (const std::bad_alloc&) {
    ReportSafely(EOutOfMemory());
  } catch (const std::exception& e) {
    BeginFailureReport();
    try {
      ReportSafely(ForeignFailure(Demangled(typeid(e)), sys::DecodeUtf8Lenient(e.what())));
    } catch (...) {
    }
  } catch (...) {
  }
  return kExitFailure;
}

}  // namespace linesubst
