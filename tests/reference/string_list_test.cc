#include "tests/reference/string_list.h"

#include <gtest/gtest.h>

#include "failure/failure.h"
#include "system/codepage.h"
#include "system/path.h"
#include "system/portable/utf.h"
#include "tests/support/scratch_dir.h"
#include "textio/files/source_file.h"

namespace linesubst {
namespace {

using testing::ReadBytes;
using testing::ScratchDir;
using testing::WriteBytes;

// The brackets make empty lines countable: a list without lines gives "", a list with one empty
// line gives "[]".
std::string Lines(const TStringList& list) {
  std::string out;
  for (size_t i = 0; i < list.Count(); ++i) out += "[" + sys::EncodeUtf8(list.Get(i)) + "]";
  return out;
}

class StringListTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so a wrong locale shows up as this one
  // message and not as many puzzling mismatches.
  void SetUp() override {
    // The expectations below are for the code page English Windows uses.
    ASSERT_EQ(sys::AnsiCodePage(), 1252u) << "run the tests under an English locale";
  }
};

TEST_F(StringListTest, LoadFromBytes) {
  struct Case {
    std::string bytes;
    std::string lines;
    const TEncoding* encoding;
  };
  const TEncoding* ansi = &TEncoding::ANSI();
  const TEncoding* le = &TEncoding::Unicode();
  const TEncoding* be = &TEncoding::BigEndianUnicode();
  const TEncoding* utf8 = &TEncoding::UTF8();
  // Cases with zero bytes pass an explicit length, since a std::string made from a bare literal
  // ends at the first zero. The ten bytes FE FF 00 41 00 0D 00 0A 00 42 are the mark, A, CR, LF
  // and B, hence "[A][B]"; an eleventh byte is half a unit and is dropped. A lone FF is no
  // signature, so it is ANSI text: U+00FF, which is C3 BF in UTF-8.
  const Case cases[] = {
      {"", "", ansi},
      {"\xEF\xBB\xBF", "", utf8},
      {"\xFF\xFE", "", le},
      {"\xFE\xFF", "", be},
      {"\xFF", "[\xC3\xBF]", ansi},
      {std::string("\xFE\xFF\0A\0\r\0\n\0B", 10), "[A][B]", be},
      {std::string("\xFF\xFE"
                   "A\0\r\0\n\0B\0",
                   10),
       "[A][B]", le},
      {std::string("\xFE\xFF\0A\0\r\0\n\0B!", 11), "[A][B]", be},
      {std::string("\xFF\xFE"
                   "A\0\r\0\n\0B\0!",
                   11),
       "[A][B]", le},
      {std::string("\xFF\xFE\0\0", 4), std::string("[\0]", 3), le},
      // UTF-8 without a signature is ANSI text, a character a byte.
      {"caf\xC3\xA9", "[caf\xC3\x83\xC2\xA9]", ansi},
      {"\xEF\xBB\xBF"
       "caf\xC3\xA9\r\n\xF0\x9F\x98\x80",
       "[caf\xC3\xA9][\xF0\x9F\x98\x80]", utf8},
      // Zero bytes stay, with everything after them.
      {std::string("a\0b\r\nc", 6), std::string("[a\0b][c]", 8), ansi},
      {"\xEF\xBB\xBF\xEF\xBB\xBFx", "[\xEF\xBB\xBFx]", utf8},
  };
  for (const Case& c : cases) {
    TStringList list;
    list.LoadFromBytes(c.bytes, u"x");
    EXPECT_EQ(Lines(list), c.lines) << "bytes: " << c.bytes;
    // Compares addresses: the shared instance itself must come back, not an equal one.
    EXPECT_EQ(&list.Encoding(), c.encoding) << "bytes: " << c.bytes;
  }
}

// Offsets count from the start of the file, signature included, and name the first byte of the bad
// sequence. For EF BB BF 'a' 'b' C3 '(' that is 3 + 2 = 5, the lead byte, not the 6 of the byte
// that fails to continue it.
TEST_F(StringListTest, InvalidUtf8AfterTheSignatureFails) {
  struct Case {
    std::string bytes;
    std::u16string offset;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBF\xC3", u"3"},  // cut off at the end
      {"\xEF\xBB\xBF"
       "ab\xC3(",
       u"5"},  // bad continuation
      {"\xEF\xBB\xBF"
       "a\xC0\xAF",
       u"4"},                              // overlong
      {"\xEF\xBB\xBF\xED\xA0\x80", u"3"},  // surrogate
      {"\xEF\xBB\xBF"
       "abc\xFF",
       u"6"},
  };
  for (const Case& c : cases) {
    TStringList list;
    try {
      list.LoadFromBytes(c.bytes, u"src.txt");
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << "no failure for " << c.bytes;
    } catch (const EEncodingError& e) {
      // The load was given a relative name; the message must show the full path.
      const std::u16string expected = u"Cannot read file \"" + sys::FullPathName(u"src.txt") +
                                      u"\". Invalid UTF-8 at byte " + c.offset;
      EXPECT_EQ(e.Message(), expected) << c.bytes;
    }
  }
}

TEST_F(StringListTest, SaveToBytes) {
  // Code page 65001 has a signature of its own, so a save with it starts with EF BB BF even when
  // the list is empty.
  const TMBCSEncoding utf8_ansi(65001);
  const TMBCSEncoding cp1252(1252);
  struct Case {
    std::string source;
    const TEncoding* encoding;
    std::string saved;
  };
  // Each line is saved with CR LF behind it, whatever ended it in the source: "a\nb\r" becomes
  // "a\r\nb\r\n", and an unended last line gains an ending. Under 1252 the character C3 A9 becomes
  // the single byte E9, while E4 B8 AD has no place there and becomes "?".
  const Case cases[] = {
      {"", &cp1252, ""},
      {"", &utf8_ansi, "\xEF\xBB\xBF"},
      {"a\r\nb", &cp1252, "a\r\nb\r\n"},
      {"a\nb\r", &utf8_ansi,
       "\xEF\xBB\xBF"
       "a\r\nb\r\n"},
      {"\r\n", &cp1252, "\r\n"},
      {"\xEF\xBB\xBF\xC3\xA9\xE4\xB8\xAD", &cp1252, "\xE9?\r\n"},
      {"\xEF\xBB\xBF\xC3\xA9\xE4\xB8\xAD", &utf8_ansi, "\xEF\xBB\xBF\xC3\xA9\xE4\xB8\xAD\r\n"},
  };
  for (const Case& c : cases) {
    TStringList list;
    list.LoadFromBytes(c.source, u"x");
    EXPECT_EQ(list.SaveToBytes(c.encoding), c.saved) << c.source;
  }
}

TEST_F(StringListTest, FileRoundTrip) {
  ScratchDir dir;
  WriteBytes("in.txt", std::string("\xFF\xFE"
                                   "a\0\n\0",
                                   6));
  // Longer than the new content, so that leftovers of the old file would show in the comparison.
  WriteBytes("out.txt", "old content that is longer");
  TStringList list;
  list.LoadFromFile(u"in.txt");
  // With a null encoding the text comes out as ANSI, one byte a character and no mark, though it
  // was loaded as UTF-16.
  list.SaveToFile(u"out.txt", nullptr);
  EXPECT_EQ(ReadBytes("out.txt"), "a\r\n");
}

TEST_F(StringListTest, CreateFailureLeavesNothing) {
  ScratchDir dir;
  TStringList list;
  list.LoadFromBytes("a", u"x");
  // Two names that cannot be created: one in a folder that does not exist, and the empty one.
  for (const std::u16string name : {u"no-such-dir/out.txt", u""}) {
    try {
      list.SaveToFile(name, nullptr);
      ADD_FAILURE() << "no failure for " << sys::EncodeUtf8(name);
    } catch (const EFCreateError& e) {
      const std::u16string prefix = u"Cannot create file \"" + sys::FullPathName(name) + u"\". ";
      // Only the start is compared, because the system's own reason follows it.
      EXPECT_EQ(std::u16string(e.Message()).substr(0, prefix.size()), prefix);
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace linesubst
