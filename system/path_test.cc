/*
 * Exercises both calls of path.h with relative names, which resolve against the current directory.
 * Entries are made before they are asked about, and the expected full names are built from
 * FullPathName's own answer for ".", so no fixed location is written into the tests.
 */
#include "system/path.h"

#include <gtest/gtest.h>

#include "tests/support/scratch_dir.h"

namespace linesubst::sys {
namespace {

using linesubst::testing::ScratchDir;
using linesubst::testing::WriteBytes;

TEST(FileExists, FilesOnlyAndLinksFollowed) {
  ScratchDir dir;
  WriteBytes("file.txt", "x");
  std::filesystem::create_directory("folder");
  EXPECT_TRUE(FileExists(u"file.txt"));
  EXPECT_FALSE(FileExists(u"folder"));
  EXPECT_FALSE(FileExists(u"missing.txt"));
  EXPECT_FALSE(FileExists(u"missing/file.txt"));
  EXPECT_FALSE(FileExists(u""));
  // Names that cannot lead to a file: under a file, or too long to exist.
  EXPECT_FALSE(FileExists(u"file.txt/inner.txt"));
  EXPECT_FALSE(FileExists(std::u16string(300, u'n') + u".txt"));
  std::error_code no_links;
  // The error_code overload reports a refused link instead of throwing; the skip then leaves out
  // only the link checks, as those above have already run.
  std::filesystem::create_symlink("file.txt", "to-file", no_links);
  if (no_links) GTEST_SKIP() << "no symbolic links here: " << no_links.message();
  std::filesystem::create_directory_symlink("folder", "to-folder");
  std::filesystem::create_symlink("gone.txt", "dangling");
  // A link may be made before its target exists, which lets the two point at each other.
  std::filesystem::create_symlink("loop-b", "loop-a");
  std::filesystem::create_symlink("loop-a", "loop-b");
  EXPECT_TRUE(FileExists(u"to-file"));
  EXPECT_FALSE(FileExists(u"to-folder"));
  EXPECT_FALSE(FileExists(u"dangling"));
  EXPECT_FALSE(FileExists(u"loop-a"));
}

TEST(FullPathName, AbsoluteAgainstTheCurrentDirectory) {
  ScratchDir dir;
  const std::u16string here = FullPathName(u".");
  ASSERT_FALSE(here.empty());
  const std::u16string a = FullPathName(u"a.txt");
  EXPECT_EQ(a.substr(0, here.size()), here);
  EXPECT_EQ(a.substr(a.size() - 5), u"a.txt");
  // "sub" is never created: ".." drops it by text alone, without a look at the disk.
  EXPECT_EQ(FullPathName(u"sub/../a.txt"), a);
  EXPECT_EQ(FullPathName(u"./a.txt"), a);
  EXPECT_EQ(FullPathName(u""), u"");
}

}  // namespace
}  // namespace linesubst::sys
