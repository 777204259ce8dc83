/*
 * Round-trip tests for the zip writer: archives are built in memory, written into a temporary
 * directory and read back with minizip, a separate implementation. One helper turns an archive
 * into a list of records in archive order, and the tests compare those by position. The second
 * test covers writing over an existing archive and into a directory that does not exist.
 */
#include "tools/zip/zip_writer.h"

#include <minizip/unzip.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/testing/temp_dir.h"

namespace tools {
namespace {

namespace fs = std::filesystem;

struct ReadEntry {
  std::string name;
  std::string data;
  unsigned long method;
  unsigned long version_made_by;
  unsigned long external_attributes;
};

// Reads every entry back with minizip's reader.
std::vector<ReadEntry> ReadAll(const fs::path& path) {
  std::vector<ReadEntry> out;
  unzFile uf = unzOpen64(path.c_str());
  // EXPECT, not ASSERT: gtest's ASSERT macros return without a value, which does not compile in a
  // function returning a vector.
  EXPECT_NE(uf, nullptr);
  if (uf == nullptr) return out;
  // Any code but UNZ_OK ends the loop, errors included, so callers must check the number of
  // entries.
  for (int rc = unzGoToFirstFile(uf); rc == UNZ_OK; rc = unzGoToNextFile(uf)) {
    unz_file_info64 info;
    char name[1024];
    EXPECT_EQ(unzGetCurrentFileInfo64(uf, &info, name, sizeof(name), nullptr, 0, nullptr, 0),
              UNZ_OK);
    // The explicit length keeps bytes after a NUL in the name; as a C string "a\0b" would read
    // back as "a".
    ReadEntry e{std::string(name, info.size_filename), "", info.compression_method,
                info.version, info.external_fa};
    EXPECT_EQ(unzOpenCurrentFile(uf), UNZ_OK);
    char buf[4096];
    int n;
    while ((n = unzReadCurrentFile(uf, buf, sizeof(buf))) > 0) e.data.append(buf, n);
    // Zero means the end of the data; a negative value is a read or inflate error.
    EXPECT_EQ(n, 0);
    EXPECT_EQ(unzCloseCurrentFile(uf), UNZ_OK) << e.name;  // CRC checked here.
    out.push_back(e);
  }
  unzClose(uf);
  return out;
}

TEST(ZipWriterTest, WritesEntriesThatReadBackExactly) {
  TempDir dir("zip_writer_test");
  std::string big(200000, '\0');
  // The pattern repeats every 251 bytes, so it deflates well, and 200000 bytes take many passes
  // through the 4096-byte read buffer.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
  const std::string nul_name("a\0b", 3);

  ZipWriter w;
  w.AddDirectory("dict.de_en_25")
      .AddFile("dict.de_en_25/model.bin", big)
      .AddFile("dict.de_en_25/empty", "", ZipWriter::Method::kStored)
      .AddRawEntry("../evil", "x")
      .AddRawEntry(nul_name, "nul", ZipWriter::Method::kDeflated)
      .AddSymlink("dict.de_en_25/link", "/etc/passwd")
      .AddEntry({"dos.txt", "dos", ZipWriter::Method::kStored, ZipWriter::kMadeByDos, 0x20});
  fs::path zip = dir.path() / "p.zip";
  ASSERT_TRUE(w.WriteTo(zip).ok());

  std::vector<ReadEntry> got = ReadAll(zip);
  // Must stop the test on a mismatch, since the loop below indexes want by got's size.
  ASSERT_EQ(got.size(), 7u);
  const unsigned long unix_host = ZipWriter::kMadeByUnix;
  // Rows follow the order of the Add calls. A directory's attributes also carry the MS-DOS
  // directory bit 0x10, giving 0x41ED0010.
  struct Want {
    std::string name, data;
    unsigned long method, version, attributes;
  } want[] = {
      {"dict.de_en_25/", "", 0, unix_host, ((S_IFDIR | 0755u) << 16) | 0x10},
      {"dict.de_en_25/model.bin", big, Z_DEFLATED, unix_host, (S_IFREG | 0644u) << 16},
      {"dict.de_en_25/empty", "", 0, unix_host, (S_IFREG | 0644u) << 16},
      {"../evil", "x", 0, unix_host, (S_IFREG | 0644u) << 16},
      {nul_name, "nul", Z_DEFLATED, unix_host, (S_IFREG | 0644u) << 16},
      {"dict.de_en_25/link", "/etc/passwd", 0, unix_host, (S_IFLNK | 0777u) << 16},
      {"dos.txt", "dos", 0, ZipWriter::kMadeByDos, 0x20},
  };
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].name, want[i].name);
    EXPECT_EQ(got[i].data, want[i].data);
    EXPECT_EQ(got[i].method, want[i].method);
    EXPECT_EQ(got[i].version_made_by, want[i].version);
    EXPECT_EQ(got[i].external_attributes, want[i].attributes);
  }
  // Deflating shrinks the repetitive payload.
  EXPECT_LT(fs::file_size(zip), big.size());
}

TEST(ZipWriterTest, ReplacesAnExistingFileAndReportsUnwritablePaths) {
  TempDir dir("zip_writer_test");
  fs::path zip = dir.path() / "p.zip";
  ASSERT_TRUE(ZipWriter().AddFile("a", "first").AddFile("b", "x").WriteTo(zip).ok());
  ASSERT_TRUE(ZipWriter().AddFile("c", "second").WriteTo(zip).ok());
  std::vector<ReadEntry> got = ReadAll(zip);
  // Appending would have left three entries.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, "c");
  EXPECT_EQ(got[0].data, "second");

  EXPECT_FALSE(ZipWriter().AddFile("a", "x").WriteTo(dir.path() / "missing" / "p.zip").ok());
}

}  // namespace
}  // namespace tools
