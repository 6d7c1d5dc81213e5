/*
 * Reads a five-byte file in pieces, then checks that a missing name fails with a text that has no
 * final full stop.
 */
#include "system/input_file.h"

#include <gtest/gtest.h>

#include "tests/support/scratch_dir.h"

namespace linesubst::sys {
namespace {

using linesubst::testing::ScratchDir;
using linesubst::testing::WriteBytes;

TEST(InputFile, ReadsToTheEnd) {
  ScratchDir dir;
  WriteBytes("f", "hello");
  InputFile file;
  SystemError error;
  ASSERT_TRUE(file.Open(u"f", &error));
  EXPECT_EQ(file.Size(), 5);
  char buffer[8];
  EXPECT_EQ(file.Read(buffer, 3), 3);
  // Two of the five bytes are left, so the count is short.
  EXPECT_EQ(file.Read(buffer, 8), 2);
  EXPECT_EQ(file.Read(buffer, 8), 0);
  InputFile missing;
  EXPECT_FALSE(missing.Open(u"nope", &error));
  EXPECT_FALSE(error.text.empty());
  EXPECT_NE(error.text.back(), u'.');
}

}  // namespace
}  // namespace linesubst::sys
