/*
 * Tests path joining, lookup and repeated registration. The store lasts for the whole process and
 * cannot be emptied, so each test that registers files uses a mount point of its own.
 */
#include "util/memfile/memfile.h"

#include <gtest/gtest.h>

#include "tools/testing/log_capture.h"

namespace memfile {
namespace {

constexpr char kA[] = "alpha";
// Five bytes, since sizeof counts 6 with the closing NUL; strlen would stop at 2.
constexpr char kB[] = "be\0ta";  // bytes after a NUL belong to the file

// The entry after the null name is there to show that registration stops before it. The data must
// be static, because the store keeps views of it.
const FileToc kToc[] = {
    {"dir/a.bin", kA, sizeof(kA) - 1, {}},
    {"b.bin", kB, sizeof(kB) - 1, {}},
    {nullptr, nullptr, 0, {}},
    {"after_the_end.bin", kA, 1, {}},
};

TEST(MemfileTest, PathsJoinWithOneSlash) {
  const struct {
    const char* mount;
    const char* name;
    const char* path;
  } cases[] = {
      {"/", "dir/a.bin", "/memfile/dir/a.bin"},
      {"", "a", "/memfile/a"},
      {"/mnt/", "/a", "/memfile/mnt/a"},
      {"mnt", "a", "/memfile/mnt/a"},
      {"//x//", "a", "/memfile/x/a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MemfilePath(c.mount, c.name), c.path) << c.mount << " " << c.name;
  }
}

TEST(MemfileTest, RegisteredTablesAreReadByPath) {
  RegisterFileToc("/memfile_test", kToc);
  EXPECT_EQ(GetContents("/memfile/memfile_test/dir/a.bin").value(), "alpha");
  EXPECT_EQ(GetContents("/memfile/memfile_test/b.bin").value(), absl::string_view(kB, 5));
  // The table ends at the first entry without a name.
  EXPECT_EQ(GetContents("/memfile/memfile_test/after_the_end.bin").status().code(),
            absl::StatusCode::kNotFound);
  // Paths are matched as given.
  EXPECT_EQ(GetContents("/memfile/memfile_test//b.bin").status().code(),
            absl::StatusCode::kNotFound);
  EXPECT_EQ(GetContents("memfile_test/b.bin").status().code(), absl::StatusCode::kNotFound);
}

TEST(MemfileTest, RepeatedRegistrationKeepsTheFirstFile) {
  tools::LogCapture log;
  RegisterFileToc("/repeat", kToc);
  RegisterFileToc("/repeat", kToc);  // the same bytes again: nothing to say
  EXPECT_TRUE(log.Texts(google::GLOG_ERROR).empty());

  // A local table will do here: its one file is refused, and the store keeps no pointer to the
  // table itself.
  const FileToc other[] = {{"dir/a.bin", kB, 2, {}}, {nullptr, nullptr, 0, {}}};
  RegisterFileToc("/repeat", other);
  EXPECT_EQ(GetContents("/memfile/repeat/dir/a.bin").value(), "alpha");
  // Exactly one message is expected, so the two registrations before it must have logged nothing.
  EXPECT_EQ(log.Texts(google::GLOG_ERROR),
            std::vector<std::string>{
                "Built-in file /memfile/repeat/dir/a.bin is registered twice; keeping the first."});
}

}  // namespace
}  // namespace memfile
