/*
 * Checks file mappings against real files in a temporary directory. The tests ask FileMMapFactory
 * or the storage_utils helpers for a mapping, read it through a MemoryChunk, and compare bytes and
 * status with what was written to the file. Most refusals are rows in tables of cases. Later tests
 * follow who sees a write, where a descriptor's range starts, who closes the descriptor and which
 * helpers log a failure.
 */
#include "i18n/input/engine/lib/internal/file_mmap.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/temp_dir.h"

namespace i18n_input {
namespace engine {
namespace {

using chunk_bytes::Bytes;
using tools::ReadFile;
using tools::WriteFile;

namespace fs = std::filesystem;

class FileMMapTest : public testing::Test {
 protected:
  tools::TempDir dir_{"file_mmap_test"};
  fs::path Path(const std::string& name) const { return dir_.path() / name; }
};

TEST_F(FileMMapTest, CreateReportsEveryOutcome) {
  WriteFile(Path("data"), "model bytes");
  WriteFile(Path("empty"), "");
  // A plain read-only open of a FIFO waits for a writer, so a Create that opened it that way would
  // hang here instead of returning.
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  {  // a sparse file of 2 GiB: beyond the supported sizes
    std::ofstream big(Path("big"), std::ios::binary);
    // Seeking to 2147483647 and writing one byte makes the size 2147483648, one more than
    // INT32_MAX. The shift is done in 64 bits because the result does not fit in an int.
    big.seekp((int64_t{1} << 31) - 1);
    big.put('\0');
  }
  struct Case {
    const char* name;
    std::string path;
    bool create;
    int32_t size;
    FileMMapFactory::Status status;
    const char* bytes;  // the chunk's bytes on success, else null
  };
  // For an existing file the size asked has no effect: the second row asks for 5 bytes and still
  // expects the 11 that are there.
  const Case cases[] = {
      {"existing file", Path("data"), false, 0, FileMMapFactory::SUCCESS, "model bytes"},
      {"existing file, creation asked", Path("data"), true, 5, FileMMapFactory::SUCCESS,
       "model bytes"},
      {"empty path", "", true, 5, FileMMapFactory::EMPTY_PATH, nullptr},
      {"missing file", Path("missing"), false, 100, FileMMapFactory::FILE_NOT_FOUND, nullptr},
      {"missing file, size 0", Path("missing"), true, 0, FileMMapFactory::ZERO_FILE_SIZE, nullptr},
      {"missing file, negative size", Path("missing"), true, -4, FileMMapFactory::ZERO_FILE_SIZE,
       nullptr},
      {"empty file", Path("empty"), false, 0, FileMMapFactory::FILE_STAT_FAILED, nullptr},
      {"fifo", Path("fifo"), false, 0, FileMMapFactory::FILE_STAT_FAILED, nullptr},
      {"2 GiB file", Path("big"), false, 0, FileMMapFactory::FILE_STAT_FAILED, nullptr},
      {"directory missing", (Path("no_dir") / "f").string(), true, 8,
       FileMMapFactory::CREATE_FILE_FAILED, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as SUCCESS so that a refusal that forgets to set the status fails the comparison.
    FileMMapFactory::Status status = FileMMapFactory::SUCCESS;
    std::unique_ptr<MMap> mapping =
        FileMMapFactory::Create(c.path, MMap::READ_ONLY, c.create, c.size, &status);
    EXPECT_EQ(status, c.status);
    if (c.bytes == nullptr) {
      EXPECT_EQ(mapping, nullptr);
    } else {
      ASSERT_NE(mapping, nullptr);
      EXPECT_EQ(Bytes(MemoryChunk(std::move(mapping))), c.bytes);
    }
  }
  EXPECT_FALSE(fs::exists(Path("missing")));
  EXPECT_FALSE(fs::exists(Path("no_dir")));
}

TEST_F(FileMMapTest, UnreadableFileFailsToOpen) {
  if (geteuid() == 0) GTEST_SKIP() << "root opens every file";
  WriteFile(Path("locked"), "x");
  // Reading the status of a file needs no permission on the file itself, so Create can still find
  // it and its size; the failure comes from open.
  fs::permissions(Path("locked"), fs::perms::none);
  FileMMapFactory::Status status = FileMMapFactory::SUCCESS;
  EXPECT_EQ(FileMMapFactory::Create(Path("locked").string(), MMap::READ_ONLY, false, 0, &status),
            nullptr);
  EXPECT_EQ(status, FileMMapFactory::OPEN_FAILED);
}

TEST_F(FileMMapTest, CreatesAMissingFileOfZeros) {
  FileMMapFactory::Status status = FileMMapFactory::SUCCESS;
  std::unique_ptr<MMap> mapping =
      FileMMapFactory::Create(Path("new").string(), MMap::READ_WRITE, true, 100, &status);
  ASSERT_NE(mapping, nullptr);
  EXPECT_EQ(status, FileMMapFactory::FILE_CREATED);
  EXPECT_EQ(mapping->GetSize(), 100u);
  // Reads the file by name rather than through the mapping, which shows that the 100 bytes are in
  // the file.
  EXPECT_EQ(ReadFile(Path("new")), std::string(100, '\0'));
  EXPECT_EQ(fs::status(Path("new")).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // No status pointer: fine.
  EXPECT_NE(FileMMapFactory::Create(Path("new").string(), MMap::READ_ONLY, false, 0, nullptr),
            nullptr);
}

TEST_F(FileMMapTest, WritesReachTheFileOnlyThroughAReadWriteMapping) {
  // in_place tells whether the writable pointer is the mapped address itself. For READ_ONLY the
  // chunk must hand out a copy elsewhere, since a write to the mapped pages would fault.
  struct Case {
    MMap::AccessAttribute access;
    bool in_place;
    const char* file_after;
  };
  const Case cases[] = {
      {MMap::READ_ONLY, false, "abcdef"},
      {MMap::READ_WRITE, true, "Xbcdef"},
      {MMap::COPY_ON_WRITE, true, "abcdef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.access);
    // Written anew each round, because the READ_WRITE round leaves "Xbcdef" behind.
    WriteFile(Path("rw"), "abcdef");
    {
      // Another mapping of the file sees what reaches the file.
      const MemoryChunk reader =
          storage_utils::CreateMemoryChunkFromFileNameByMMap(Path("rw").string());
      MemoryChunk chunk(FileMMapFactory::Create(Path("rw").string(), c.access, false, 0, nullptr));
      // Taken before GetBasePointer, which may move the chunk to a copy; afterwards the mapped
      // address could no longer be asked for.
      const char* mapped = chunk.GetConstBasePointer();
      char* p = chunk.GetBasePointer();
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p == mapped, c.in_place);
      p[0] = 'X';
      EXPECT_EQ(Bytes(chunk), "Xbcdef");
      EXPECT_EQ(Bytes(reader), c.file_after);
    }
    EXPECT_EQ(ReadFile(Path("rw")), c.file_after);
  }
}

TEST_F(FileMMapTest, DescriptorRangesMapFromTheirFirstByte) {
  std::string bytes(3 * kPageSize + 100, '\0');
  // Multiplying by 7 gives 256 different values in a row, so a start that is off by a few bytes is
  // noticed. With 4096-byte pages the range at 4101 must begin with 35 (28707 mod 256), while its
  // page begins with 0.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  WriteFile(Path("ranges"), bytes);
  const int fd = open(Path("ranges").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const int32_t file_size = static_cast<int32_t>(bytes.size());
  struct Case {
    int32_t offset;
    int32_t length;
    FileMMapFactory::Status status;
  };
  // With 4096-byte pages the file has 12388 bytes: 12387 + 1 just fits and 12387 + 2 does not. In
  // the last row the end is 4294967294, which would wrap to -2 in 32 bits and seem to lie inside
  // the file.
  const Case cases[] = {
      {0, file_size, FileMMapFactory::SUCCESS},
      {kPageSize + 5, 1000, FileMMapFactory::SUCCESS},  // not page-aligned
      {file_size - 1, 1, FileMMapFactory::SUCCESS},
      {-1, 10, FileMMapFactory::NEGATIVE_OFFSET},
      {0, -1, FileMMapFactory::NEGATIVE_LENGTH},
      {file_size - 1, 2, FileMMapFactory::MMAP_FAILED},  // past the end of the file
      {INT32_MAX, INT32_MAX, FileMMapFactory::MMAP_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << "+" << c.length);
    FileMMapFactory::Status status = FileMMapFactory::SUCCESS;
    std::unique_ptr<MMap> mapping =
        FileMMapFactory::CreateByFileDescriptor(fd, c.offset, c.length, MMap::READ_ONLY, &status);
    EXPECT_EQ(status, c.status);
    if (c.status != FileMMapFactory::SUCCESS) {
      EXPECT_EQ(mapping, nullptr);
      continue;
    }
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(Bytes(MemoryChunk(std::move(mapping))), bytes.substr(c.offset, c.length));
  }
  // The descriptor stays the caller's.
  EXPECT_EQ(Bytes(storage_utils::CreateMemoryChunkFromFileFdByMMap(fd, 1, 3)), bytes.substr(1, 3));
  // Closing succeeds only for a descriptor that is still open, so this shows that the mappings
  // above did not close it.
  EXPECT_EQ(close(fd), 0);
}

TEST_F(FileMMapTest, StorageUtilsMapFilesReadOnly) {
  WriteFile(Path("data"), "model bytes");
  tools::LogCapture log;
  MemoryChunk chunk;
  ASSERT_TRUE(storage_utils::CreateMemoryChunkFromReadonlyFileMMap(Path("data").string(), &chunk));
  EXPECT_EQ(Bytes(chunk), "model bytes");
  EXPECT_EQ(Bytes(storage_utils::CreateMemoryChunkFromFileNameByMMap(Path("data").string())),
            "model bytes");

  // Starts as a copy of a filled chunk, so the pointer comparison can show that a failed call
  // leaves its output argument alone.
  MemoryChunk untouched = chunk;
  EXPECT_FALSE(
      storage_utils::CreateMemoryChunkFromReadonlyFileMMap(Path("missing").string(), &untouched));
  EXPECT_EQ(untouched.GetConstBasePointer(), chunk.GetConstBasePointer());
  // This helper reports failure by its result without logging. The check has to stand before the
  // calls below, which do log.
  EXPECT_TRUE(log.Lines().empty());

  EXPECT_EQ(storage_utils::CreateMemoryChunkFromFileNameByMMap(Path("missing").string()).GetSize(),
            0u);
  EXPECT_TRUE(log.Contains(google::GLOG_WARNING,
                           "Cannot create mmap from the file: " + Path("missing").string()));
  EXPECT_EQ(storage_utils::CreateMemoryChunkFromFileFdByMMap(-1, 0, 4).GetSize(), 0u);
  EXPECT_TRUE(log.Contains(google::GLOG_WARNING, "Cannot create mmap from fd: -1"));
}

}  // namespace
}  // namespace engine
}  // namespace i18n_input
