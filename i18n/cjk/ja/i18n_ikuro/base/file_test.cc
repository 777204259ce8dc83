/*
 * Checks Mmap and the two file classes against real files in a temporary directory. The mapping
 * tests cover an embedded NUL, an empty file, failed opens and a write through an "r+" mapping.
 * The file test writes in an inner scope and reads back after it, so the writer is gone before the
 * bytes are compared.
 */
#include <string>

#include "gtest/gtest.h"
#include "i18n/cjk/ja/i18n_ikuro/base/filesystem.h"
#include "i18n/cjk/ja/i18n_ikuro/base/mmap.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/temp_dir.h"

namespace i18n_ikuro {
namespace {

TEST(MmapTest, MapsWholeFilesAndReportsFailures) {
  tools::TempDir dir("mmap_test");
  const std::string path = (dir.path() / "data").string();
  // The explicit length of 7 keeps the NUL and the bytes after it; the bare literal would end at
  // "abc".
  tools::WriteFile(path, std::string("abc\0def", 7));
  Mmap mmap;
  ASSERT_TRUE(mmap.Open(path));
  EXPECT_EQ(std::string(mmap.begin(), mmap.size()), std::string("abc\0def", 7));

  tools::WriteFile(dir.path() / "empty", "");
  ASSERT_TRUE(mmap.Open((dir.path() / "empty").string()));
  EXPECT_EQ(mmap.size(), 0u);

  tools::LogCapture log;
  EXPECT_FALSE(mmap.Open((dir.path() / "missing").string()));
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "open failed: "), 1);
  EXPECT_FALSE(mmap.Open(path, "w"));
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "unknown open mode: "), 1);
  EXPECT_EQ(mmap.size(), 0u);
}

TEST(MmapTest, ReadWriteMappingChangesTheFile) {
  tools::TempDir dir("mmap_test");
  const std::string path = (dir.path() / "data").string();
  tools::WriteFile(path, "abc");
  {
    Mmap mmap;
    ASSERT_TRUE(mmap.Open(path, "r+"));
    mmap.begin()[1] = 'X';
  }
  EXPECT_EQ(tools::ReadFile(path), "aXc");
}

TEST(FileTest, WritesAndReadsWithoutNewlineTranslation) {
  tools::TempDir dir("file_test");
  const std::string path = (dir.path() / "lines").string();
  {
    // This scope must close before the read below, since the stream may hold written bytes in its
    // buffer until it is destroyed.
    auto file = WritableFile::Open(path);
    ASSERT_TRUE(file.ok());
    EXPECT_TRUE((*file)->WriteLine("one\r"));
    EXPECT_TRUE((*file)->WriteString("two"));
    // The leading line feed ends the line that WriteString left open, so "two" reads back as its
    // own line.
    EXPECT_TRUE((*file)->Write("\nrest", 5));
  }
  auto file = ReadableFile::Open(path);
  ASSERT_TRUE(file.ok());
  std::string line;
  ASSERT_TRUE((*file)->ReadLine(&line));
  EXPECT_EQ(line, "one\r");
  ASSERT_TRUE((*file)->ReadLine(&line));
  EXPECT_EQ(line, "two");
  std::string rest;
  (*file)->ReadAll(&rest);
  EXPECT_EQ(rest, "rest");

  auto missing = ReadableFile::Open((dir.path() / "missing").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.status().message().find("\"" + (dir.path() / "missing").string() + "\": "),
            std::string::npos);
}

}  // namespace
}  // namespace i18n_ikuro
