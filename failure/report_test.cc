/*
 * Checks the report's text against literal strings, then the way from a thrown failure to an exit
 * status. The layout tests pass in their own module names and offsets; the raise-point test goes
 * through Raise and the locating overload, so it compares just what does not vary with the build.
 * The handler test leaves process-wide state behind: once a report has begun, the arena stays open
 * to later allocations.
 */
#include "failure/report.h"

#include <gtest/gtest.h>

#include <new>

#include "failure/out_of_memory.h"
#include "system/portable/utf.h"

namespace linesubst {
namespace {

TEST(FormatFailureReport, Table) {
  struct Case {
    std::u16string message;
    uint64_t offset;
    std::u16string expected;
  };
  const std::u16string head = u"Exception EFOpenError in module linesubst.exe at ";
  // The last unit decides the added stop: a message ending in ". " ends with a space and gets
  // another, an empty one gets none. Offset 0x123456789 keeps its low 32 bits, 23456789.
  const Case cases[] = {
      {u"Cannot open file \"C:\\a.txt\". Access is denied", 0x1A2B,
       head + u"00001A2B.\r\nCannot open file \"C:\\a.txt\". Access is denied.\r\n"},
      {u"Ends with a stop.", 0, head + u"00000000.\r\nEnds with a stop.\r\n"},
      {u"Cannot open file \"C:\\a.txt\". ", 0xDEADBEEF,
       head + u"DEADBEEF.\r\nCannot open file \"C:\\a.txt\". .\r\n"},
      {u"", 0x123456789, head + u"23456789.\r\n\r\n"},
      {u"two\r\nlines", 1, head + u"00000001.\r\ntwo\r\nlines.\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatFailureReport("EFOpenError", c.message, u"linesubst.exe", c.offset), c.expected)
        << sys::EncodeUtf8(c.message);
  }
}

TEST(FormatFailureReport, CutAfter1024Units) {
  const std::u16string long_name(2000, u'x');
  const std::u16string report = FormatFailureReport(
      "EFCreateError", u"Cannot create file \"" + long_name + u"\". ", u"linesubst.exe", 0);
  ASSERT_EQ(report.size(), kMaxReportUnits);
  // The name starts after 82 units, so the cut falls among its 2000 x's and the closing CR LF is
  // lost.
  EXPECT_EQ(report.back(), u'x');
  // Exactly at the limit nothing is cut.
  const std::u16string head = FormatFailureReport("E", u"", u"m", 0);
  // The head is 40 units with an empty message; the extra 1 is the stop that a non-empty one
  // gains: 40 + 983 + 1 = 1024.
  const std::u16string fits(kMaxReportUnits - head.size() - 1, u'y');
  EXPECT_EQ(FormatFailureReport("E", fits, u"m", 0).substr(kMaxReportUnits - 3), u".\r\n");
}

TEST(FormatFailureReport, LocatesTheRaisePointInThisProgram) {
  try {
    Raise<EReadError>(u"Stream read error");
  } catch (const Exception& e) {
    const std::u16string report = FormatFailureReport(e);
    const std::u16string first_line = report.substr(0, report.find(u'\r'));
    // The module is this test program, by its file name alone.
    const std::u16string head = u"Exception EReadError in module linesubst_tests";
    EXPECT_EQ(first_line.substr(0, head.size()), head) << sys::EncodeUtf8(first_line);
    // " at " and eight uppercase hexadecimal digits close the line.
    ASSERT_GE(first_line.size(), 13u);
    // 13 units: 4 for " at ", 8 digits and the stop.
    const std::u16string tail = first_line.substr(first_line.size() - 13);
    EXPECT_EQ(tail.substr(0, 4), u" at ");
    EXPECT_EQ(tail.back(), u'.');
    for (char16_t u : tail.substr(4, 8)) {
      EXPECT_TRUE((u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'F')) << sys::EncodeUtf8(tail);
    }
    EXPECT_EQ(report.substr(report.find(u'\n') + 1), u"Stream read error.\r\n");
  }
}

// Memory from the quiet form of new is released by the ordinary delete
// without a mismatch, which AddressSanitizer would report.
TEST(Allocation, EveryFormMeetsTheSameAllocator) {
  int* quiet = new (std::nothrow) int(7);
  ASSERT_NE(quiet, nullptr);
  EXPECT_EQ(*quiet, 7);
  delete quiet;
  char* block = new (std::nothrow) char[100];
  ASSERT_NE(block, nullptr);
  delete[] block;
}

// A failure that fails again while its report is being made.
class FailsWhileReported : public Exception {
 public:
  FailsWhileReported() : Exception(u"unused") {}
  // Throws while the report is being formatted, so the handler must swallow a second failure and
  // still return its status.
  std::u16string_view Message() const override { RaiseOutOfMemory(nullptr); }
};

TEST(CallWithFailureHandler, ExitStatus) {
  EXPECT_EQ(CallWithFailureHandler([] { throw FailsWhileReported(); }), kExitFailure);
  EXPECT_EQ(CallWithFailureHandler([] {}), kExitNormal);
  EXPECT_EQ(CallWithFailureHandler([] { Raise<EWriteError>(u"Stream write error"); }),
            kExitFailure);
  // Raising gives the reserve back; each CallWithFailureHandler takes it anew before its body
  // runs.
  EXPECT_EQ(CallWithFailureHandler([] { RaiseOutOfMemory(nullptr); }), kExitFailure);
}

}  // namespace
}  // namespace linesubst
