/*
 * Checks the fields that the DataInfo constructors set, the verdict and log messages of IsValid,
 * and the exact text of DebugString. Validity is driven by a table whose rows pair an item with
 * its expected result and error messages. The rows for registered names need TestDataModel,
 * TestDataModelAlias and GenericDataModelCreator to be present in the registries of the test
 * program.
 */
#include "i18n/input/engine/hmm/internal/storage/data_info.h"

#include <glog/logging.h>

#include <string>
#include <vector>

#include "absl/strings/str_format.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"
#include "tools/testing/log_capture.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {


TEST(DataInfoTest, ConstructorsSetTheirFields) {
  const DataInfo none;
  EXPECT_EQ(none.data_type, proto::UNKNOWN_DATA_TYPE);
  EXPECT_EQ(none.file_type, DataInfo::UNKNOWN_FILE_TYPE);
  EXPECT_EQ(none.fd, -1);

  const DataInfo path(proto::WORD_ID_TABLE_DATA, "/data/words");
  EXPECT_EQ(path.data_type, proto::WORD_ID_TABLE_DATA);
  EXPECT_EQ(path.data_path, "/data/words");
  EXPECT_EQ(path.file_type, DataInfo::MMAP_FILE);
  EXPECT_EQ(path.fd, -1);

  // Construction accepts NON_MMAP_FILE although IsValid refuses it, as the table below shows: the
  // constructors do not validate.
  const DataInfo named("TestDataModel", "/data/test", DataInfo::NON_MMAP_FILE);
  EXPECT_EQ(named.data_type, proto::SPECIFIED_TYPE_NAME);
  EXPECT_EQ(named.type_name, "TestDataModel");
  EXPECT_EQ(named.file_type, DataInfo::NON_MMAP_FILE);

  // 7 is just a stored number here. DataInfo neither opens nor closes descriptors, so none has to
  // exist behind it.
  const DataInfo window(proto::AUTOMATIC_DATA_TYPE, 7, 16, 32);
  EXPECT_EQ(window.fd, 7);
  EXPECT_EQ(window.offset, 16);
  EXPECT_EQ(window.length, 32);
  EXPECT_EQ(window.file_type, DataInfo::MMAP_FILE);
  EXPECT_TRUE(window.data_path.empty());

  const MemoryChunk chunk = chunk_bytes::ChunkOf("bytes");
  const DataInfo memory(proto::AUTOMATIC_DATA_TYPE, chunk);
  EXPECT_EQ(memory.file_type, DataInfo::MEMORY_CHUNK_FILE);
  // Equal base pointers show that the info shares the chunk's bytes instead of copying them.
  EXPECT_EQ(memory.memory_chunk.GetConstBasePointer(), chunk.GetConstBasePointer());
  EXPECT_EQ(memory.fd, -1);
}

// The checks run in order; the first failing one logs its message.
TEST(DataInfoTest, Validity) {
  // An empty `errors` means that the row must log nothing at error severity, whether it is valid
  // or not.
  struct Case {
    const char* name;
    DataInfo info;
    bool valid;
    std::vector<std::string> errors;
  };
  // These helpers take the info by value and return the changed copy, setting a field that the
  // constructor used in the row leaves at its default.
  const auto with_creator = [](DataInfo info, const char* creator) {
    info.creator_type_name = creator;
    return info;
  };
  const auto with_fd = [](DataInfo info, int fd) {
    info.fd = fd;
    return info;
  };
  // A failing row is built to pass the checks before the one it targets. "not mapped", for
  // instance, has a known type, no creator name, an accepted file type and fd -1, so it reaches
  // the NON_MMAP_FILE refusal.
  const Case kCases[] = {
      {"path", DataInfo(proto::WORD_ID_TABLE_DATA, "/w"), true, {}},
      {"registered type name", DataInfo("TestDataModel", "/w"), true, {}},
      {"alias", DataInfo("TestDataModelAlias", "/w"), true, {}},
      {"unknown type name", DataInfo("NoSuchModel", "/w"), false,
       {"Invalid data type: NoSuchModel"}},
      {"unknown type", DataInfo(proto::UNKNOWN_DATA_TYPE, "/w"), false, {"Invalid data type."}},
      {"default creator", with_creator(DataInfo(proto::WORD_ID_TABLE_DATA, "/w"),
                                       "GenericDataModelCreator"),
       true, {}},
      {"unknown creator", with_creator(DataInfo(proto::WORD_ID_TABLE_DATA, "/w"), "Maker"), false,
       {"Invalid data model creator type: Maker"}},
      {"path in a chunk", DataInfo(proto::WORD_ID_TABLE_DATA, "/w", DataInfo::MEMORY_CHUNK_FILE),
       false, {"File type must be either MMAP_FILE or NON_MMAP_FILE."}},
      {"path and descriptor", with_fd(DataInfo(proto::WORD_ID_TABLE_DATA, "/w"), 3), false,
       {"Should not specify both file_path and fd."}},
      {"not mapped", DataInfo(proto::WORD_ID_TABLE_DATA, "/w", DataInfo::NON_MMAP_FILE), false,
       {"NON_MMAP_FILE is only supported for server use."}},
      {"chunk", DataInfo(proto::WORD_ID_TABLE_DATA, MemoryChunk()), true, {}},
      {"descriptor window", DataInfo(proto::WORD_ID_TABLE_DATA, 3, 0, 1), true, {}},
      {"negative descriptor", DataInfo(proto::WORD_ID_TABLE_DATA, -2, 0, 1), false, {}},
      {"empty window", DataInfo(proto::WORD_ID_TABLE_DATA, 3, 0, 0), false,
       {"Invalid offset 0 or length 0"}},
      {"negative offset", DataInfo(proto::WORD_ID_TABLE_DATA, 3, -8, 16), false,
       {"Invalid offset -8 or length 16"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh capture for each row keeps one row's messages out of the next row's comparison.
    tools::LogCapture capture;
    EXPECT_EQ(c.info.IsValid(), c.valid);
    // The whole list is compared, so a second message from a later check would fail the row too.
    EXPECT_EQ(capture.Texts(google::GLOG_ERROR), c.errors);
  }
}

TEST(DataInfoTest, DebugString) {
  DataInfo info(proto::AUTOMATIC_DATA_TYPE, chunk_bytes::ChunkOf("12345"));
  info.type_name = "T";
  info.creator_type_name = "C";
  // The expected text holds the address of `info` itself, so the call must be made on that object
  // and not on a copy. The five bytes of "12345" give the chunk size 5.
  EXPECT_EQ(info.DebugString(),
            absl::StrFormat("Data info %p\n  data_type: 34\n  type_name: T\n  creator_type_name: C"
                            "\n  file_type: 2\n  data_path: \n  fd: -1 offset: 0 length: 0"
                            "\n  memory chunk size: 5",
                            &info));
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
