/*
 * Runs RunSequence against real files in a scratch directory, with a callback that records
 * messages instead of showing them. The tests check both the messages and the bytes on disk:
 * defaults, the debug switch, a missing source, rewriting in place and a failure that must reach
 * the caller.
 */
#include "driver/run.h"

#include <gtest/gtest.h>

#include "driver/messages.h"
#include "failure/failure.h"
#include "system/portable/utf.h"
#include "tests/support/scratch_dir.h"

namespace linesubst {
namespace {

using testing::ReadBytes;
using testing::ScratchDir;
using testing::WriteBytes;

// Owns its strings, because the callback receives only views.
struct Shown {
  std::u16string caption, text;
};

// Runs with `arguments` and returns the messages shown, in order.
std::vector<Shown> RunWith(std::vector<std::u16string> arguments) {
  std::vector<Shown> shown;
  RunContext context;
  context.arguments = std::move(arguments);
  context.executable_path = u"/opt/linesubst/linesubst.exe";
  context.title = u"linesubst";
  context.show_message = [&](std::u16string_view caption, std::u16string_view text) {
    shown.push_back({std::u16string(caption), std::u16string(text)});
  };
  RunSequence(context);
  return shown;
}

// With one to three arguments the given ones must be ignored altogether: given.txt holds a match,
// yet out.txt must not appear. In the defaults' own source, %10 becomes the replacement followed
// by 0, since %1 matches inside it.
TEST(RunSequence, FewerThanFourArgumentsShowUsageThenUseTheDefaults) {
  for (size_t n = 0; n < 4; ++n) {
    ScratchDir dir;
    WriteBytes("toprn.bat", "echo %1 %10\r\n");
    WriteBytes("given.txt", "%1\r\n");
    const std::vector<std::u16string> all = {u"given.txt", u"out.txt", u"%1", u"Z"};
    const auto shown = RunWith({all.begin(), all.begin() + static_cast<long>(n)});
    ASSERT_EQ(shown.size(), 1u) << n;
    EXPECT_EQ(shown[0].caption, u"linesubst");
    EXPECT_EQ(shown[0].text, UsageMessage(n));
    EXPECT_EQ(ReadBytes("toprn1.bat"),
              "echo %UserProfile%\\Downloads\\txt.txt %UserProfile%\\Downloads\\txt.txt0\r\n")
        << n;
    EXPECT_FALSE(std::filesystem::exists("out.txt")) << n;
  }
}

// Only argument 5 counts: x then d shows nothing, while d then x shows the message. The rewrite
// must happen in every case, and a matching the A of Ab shows that case is ignored.
TEST(RunSequence, DebugMessageOnlyForAnExactFifthD) {
  struct Case {
    std::vector<std::u16string> extra;
    bool debug;
  };
  const Case cases[] = {
      {{}, false},         {{u"d"}, true},        {{u"D"}, false},      {{u"dd"}, false},
      {{u"debug"}, false}, {{u"x", u"d"}, false}, {{u"d", u"x"}, true},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteBytes("in.txt", "Ab\r\n");
    std::vector<std::u16string> arguments = {u"in.txt", u"out.txt", u"a", u"x y"};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    const auto shown = RunWith(arguments);
    ASSERT_EQ(shown.size(), c.debug ? 1u : 0u) << arguments.size();
    if (c.debug) {
      EXPECT_EQ(shown[0].text, DebugMessage(u"/opt/linesubst/linesubst.exe",
                                            {u"in.txt", u"out.txt", u"a", u"x y"}));
    }
    EXPECT_EQ(ReadBytes("out.txt"), "x yb\r\n");
  }
}

// The old content of out.txt must survive both runs. Only the missing file's run is also checked
// for showing no message.
TEST(RunSequence, MissingSourceOrFolderWritesNothing) {
  ScratchDir dir;
  std::filesystem::create_directory("folder");
  WriteBytes("out.txt", "old");
  EXPECT_TRUE(RunWith({u"missing.txt", u"out.txt", u"a", u"b"}).empty());
  RunWith({u"folder", u"out.txt", u"a", u"b"});
  EXPECT_EQ(ReadBytes("out.txt"), "old");
}

// Source and destination are one file, so the source has to be read to its end before the new
// content takes its place. The three signature bytes are dropped, and the lone LF and the lone CR
// each become CR LF, with no extra line after the last.
TEST(RunSequence, RewritesTheSourceInPlace) {
  ScratchDir dir;
  WriteBytes("f.bat",
             "\xEF\xBB\xBF"
             "call %1\nx\r");
  RunWith({u"f.bat", u"f.bat", u"%1", u"%2"});
  EXPECT_EQ(ReadBytes("f.bat"), "call %2\r\nx\r\n");
}

// The source must exist here, or the run would return before trying the destination. The folder in
// the destination's path does not exist, so creating the file fails.
TEST(RunSequence, FailuresLeaveTheRun) {
  ScratchDir dir;
  WriteBytes("in.txt", "a");
  EXPECT_THROW(RunWith({u"in.txt", u"no/such/dir/out.txt", u"a", u"b"}), EFCreateError);
}

}  // namespace
}  // namespace linesubst
