/*
 * Checks that plain names are joined with exactly one slash and that other names give
 * InvalidArgument.
 */
#include "translating/offline/vaultra/model_file_path.h"

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace translating {
namespace offline {
namespace vaultra {
namespace {

TEST(ModelFilePathTest, JoinsPlainNamesToTheModelDirectory) {
  EXPECT_EQ(*ModelFilePath("/data/translate_ende", "vocab.src"), "/data/translate_ende/vocab.src");
  EXPECT_EQ(*ModelFilePath("/data/translate_ende/", "spm.model"), "/data/translate_ende/spm.model");
  // Two leading dots are fine here, because only the exact names "." and ".." are refused.
  EXPECT_EQ(*ModelFilePath("file:///data/m", "..model"), "file:///data/m/..model");
  // The last name needs its length, 5 + 1 + 4 = 10, or the view would stop at the NUL and pass as
  // "vocab".
  for (const absl::string_view name :
       {absl::string_view(""), absl::string_view("."), absl::string_view(".."),
        absl::string_view("../secret"), absl::string_view("/etc/passwd"),
        absl::string_view("sub/vocab"), absl::string_view("vocab\0.txt", 10)}) {
    const absl::StatusOr<std::string> path = ModelFilePath("/data/m", name);
    ASSERT_FALSE(path.ok()) << name;
    EXPECT_EQ(path.status().code(), absl::StatusCode::kInvalidArgument);
    EXPECT_THAT(path.status().message(), ::testing::HasSubstr("not a plain file name"));
  }
}

}  // namespace
}  // namespace vaultra
}  // namespace offline
}  // namespace translating
