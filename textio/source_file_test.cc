/*
 * Checks the source reader on real files made in a scratch directory: signature, text, size bound
 * and failure types. Reading follows the order the class needs: open, ReadSignature, then Read
 * until it returns false. ReadToEnd adds decoding, which is where EEncodingError comes from.
 */
#include "textio/source_file.h"

#include <gtest/gtest.h>

#include "failure/failure.h"
#include "system/path.h"
#include "tests/support/scratch_dir.h"

namespace linesubst {
namespace {

using testing::ScratchDir;
using testing::WriteBytes;

TEST(SourceFile, SignatureAndText) {
  const TMBCSEncoding cp1252(1252);
  struct Case {
    std::string bytes;
    const TEncoding* encoding;
    std::string text;
  };
  // A lone FF or EF BB is an incomplete signature and stays text, while FF FE alone leaves none.
  const Case cases[] = {
      {"", &cp1252, ""},
      {"\xFF", &cp1252, "\xFF"},
      {"\xFF\xFE", &TEncoding::Unicode(), ""},
      {"\xEF\xBB", &cp1252, "\xEF\xBB"},
      {std::string("\xFE\xFF\x00", 3), &TEncoding::BigEndianUnicode(), std::string("\0", 1)},
      {"\xEF\xBB\xBF\xC3\xA9", &TEncoding::UTF8(), "\xC3\xA9"},
      // More than one read's worth: the text arrives whole and in order.
      {std::string(kReadBytes + 5, 'x'), &cp1252, std::string(kReadBytes + 5, 'x')},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteBytes("s.txt", c.bytes);
    SourceFile source(u"s.txt");
    source.ReadSignature(cp1252);
    EXPECT_EQ(&source.encoding(), c.encoding) << c.bytes.size();
    // The bool factor makes the expected size 0 for the default encoding, whatever its preamble.
    EXPECT_EQ(source.signature_size(), c.encoding->GetPreamble().size() * (c.encoding != &cp1252));
    std::string text;
    // In the longest case, 262149 bytes, ReadSignature keeps the first 262144 for the first Read;
    // the second returns 5.
    for (std::string chunk; source.Read(&chunk);) text += chunk;
    EXPECT_EQ(text, c.text);
  }
}

TEST(SourceFile, OpenFailureNamesTheFullPath) {
  ScratchDir dir;
  try {
    SourceFile source(u"missing.txt");
    FAIL() << "no failure";
  } catch (const EFOpenError& e) {
    const std::u16string prefix =
        u"Cannot open file \"" + sys::FullPathName(u"missing.txt") + u"\". ";
    const std::u16string message(e.Message());
    EXPECT_EQ(message.substr(0, prefix.size()), prefix);
    EXPECT_GT(message.size(), prefix.size()) << "the system's text is missing";
    EXPECT_NE(message.back(), u'.');
  }
}

TEST(SourceFile, RefusesSourcesOfTwoGibibytes) {
  ScratchDir dir;
  WriteBytes("big.txt", "");
  // Sets the length without writing the content; the constructor judges by size alone.
  std::filesystem::resize_file("big.txt", static_cast<uintmax_t>(kMaxSourceSize));
  EXPECT_THROW(SourceFile(u"big.txt"), ERangeError);
  std::filesystem::resize_file("big.txt", static_cast<uintmax_t>(kMaxSourceSize - 1));
  EXPECT_NO_THROW(SourceFile(u"big.txt"));
}

TEST(ReadToEnd, RaisesWhatReadingRaises) {
  ScratchDir dir;
  // C3 opens a two-byte sequence that the file's end cuts off, so the failure shows only at the
  // decoder's Finish.
  WriteBytes("bad.txt",
             "\xEF\xBB\xBF"
             "ab\xC3");
  WriteBytes("good.txt",
             "\xEF\xBB\xBF"
             "ab\xC3\xA9");
  EXPECT_THROW(ReadToEnd(u"bad.txt", TEncoding::ANSI()), EEncodingError);
  EXPECT_NO_THROW(ReadToEnd(u"good.txt", TEncoding::ANSI()));
  EXPECT_THROW(ReadToEnd(u"missing.txt", TEncoding::ANSI()), EFOpenError);
}

}  // namespace
}  // namespace linesubst
