/*
 * Checks the null-returning chunk loaders against small in-memory images: which inputs give a
 * model, and how many bytes are reported as used. A failure shows up only as a null model, so the
 * case that triggers it is what tells one kind from another.
 */
#include "i18n/input/engine/hmm/internal/storage/storage_utils.h"

#include <cstdint>
#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/testing/test_data_model.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using chunk_bytes::ChunkOf;
using chunk_bytes::Le32;
using testing_models::TestDataModel;
using testing_models::TestDataModelImage;
using testing_models::WithTypeNameHeader;

TEST(StorageUtilsTest, CreateModelFromMemoryChunkByName) {
  // The extra text shows that the count covers the model's 4 + 3 bytes and not all 15 in the
  // chunk.
  const std::string image = TestDataModelImage("abc") + "trailing";
  uint64_t used = 0;
  std::unique_ptr<DataModelInterface> model =
      storage_utils::CreateModelFromMemoryChunkByName(ChunkOf(image), "TestDataModelAlias", "opt",
                                                      &used);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(used, 7u);
  EXPECT_EQ(dynamic_cast<TestDataModel*>(model.get())->load_option(), "opt");
  EXPECT_EQ(storage_utils::CreateModelFromMemoryChunkByName(ChunkOf(image), "Nothing", "", &used),
            nullptr);
  EXPECT_EQ(storage_utils::CreateModelFromMemoryChunkByName(ChunkOf("\x09"), "TestDataModel", "",
                                                            nullptr),
            nullptr);
}

// The header: a u32 length of at most 128, the ASCII name, zero padding to a
// multiple of 8; then the model's own bytes.
TEST(StorageUtilsTest, CreateModelWithNameHeader) {
  const std::string image = TestDataModelImage("abc");
  // The rejections come from different stages. A length of 129 is one over the limit, and its 4 +
  // 132 bytes are already a multiple of 8, so padding is not the cause; 4 + 13 bytes need padding
  // to 24 but stop at 17; the case without model bytes has a readable header and fails in the
  // model's own load.
  const struct {
    const char* name;
    std::string data;
    bool model;
    uint64_t used;
  } kCases[] = {
      // 4 + 13 bytes padded to 24, then 4 + 3.
      {"registered", WithTypeNameHeader("TestDataModel", image), true, 24 + 7},
      {"alias", WithTypeNameHeader("TestDataModelAlias", image) + "more", true, 24 + 7},
      {"not registered", WithTypeNameHeader("Nothing", image), false, 0},
      {"longest name", WithTypeNameHeader(std::string(128, 'N'), image), false, 0},
      {"name too long", Le32(129) + std::string(132, 'N') + image, false, 0},
      {"non-ASCII name", WithTypeNameHeader("Test\xc3\xa9", image), false, 0},
      {"padding past the end", Le32(13) + "TestDataModel", false, 0},
      {"short length", std::string("\x0d\x00", 2), false, 0},
      {"no model bytes", WithTypeNameHeader("TestDataModel", ""), false, 0},
      {"empty", "", false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Fresh for each case, so a failing one that expects 0 also shows that no count was reported.
    uint64_t used = 0;
    EXPECT_EQ(storage_utils::CreateModelWithNameHeader(ChunkOf(c.data), "", &used) != nullptr,
              c.model);
    EXPECT_EQ(used, c.used);
  }
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
