/*
 * Checks that model records are written with their fill and read back in step, and that a refused
 * record leaves the cursor where it was. Chunks are built byte by byte or through a
 * MemoryChunkStoragePersister and then read with the load templates, mostly into a blob model
 * whose image is a 4-byte length followed by that many bytes.
 */
#include "i18n/input/engine/lib/internal/storage_utils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "i18n/input/engine/lib/internal/testing/blob_model.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace i18n_input {
namespace engine {
namespace storage_utils {
namespace {

using chunk_bytes::Bytes;
using chunk_bytes::ChunkOf;
using chunk_bytes::Le32;

using testing_models::BlobModel;
using testing_models::BlobModelFactory;

// Claims more bytes than it was handed: a model's own fault.
class OverclaimingModel {
 public:
  uint64_t Load(const MemoryChunk& chunk) {
    // Set before the false claim is returned, so only ResetModel can turn it back. That needs the
    // class to stay default-constructible and move-assignable; otherwise ResetModel does nothing.
    loaded_ = true;
    return chunk.GetSize() + 8;
  }
  bool loaded() const { return loaded_; }

 private:
  bool loaded_ = false;
};

TEST(StorageUtilsTest, AlignedModelRecordMustFitWithItsFill) {
  struct Case {
    const char* name;
    std::string bytes;
    uint64_t cursor;
    uint64_t used;          // 0: refused
    uint64_t cursor_after;  // on success
  };
  const std::string image = Le32(3) + "abc";  // 7 bytes, fill 1
  // With 7 bytes in the chunk, the usable length is 7 - 7 % 8 = 0, so the model is handed an empty
  // chunk and fails in its own Load, whether the fill or part of the image is lacking. After
  // another record the cursor goes from 8 to 8 + 7 + 1 = 16. A cursor of 9 in an 8-byte chunk is
  // refused before the remaining size is computed, as that unsigned subtraction would wrap.
  const Case cases[] = {
      {"image and fill end at the end", image + std::string(1, '\0'), 0, 7, 8},
      {"more records follow", image + std::string(1, '\0') + "nextnext", 0, 7, 8},
      {"after another record", "12345678" + image + std::string(1, '\0'), 8, 7, 16},
      {"image fits, fill does not", image, 0, 0, 0},
      {"image cut off", Le32(9) + "abc", 0, 0, 0},
      {"cursor at the end", image + std::string(1, '\0'), 8, 0, 0},
      {"cursor beyond the end", image + std::string(1, '\0'), 9, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MemoryChunk chunk = ChunkOf(c.bytes);
    BlobModel model;
    uint64_t cursor = c.cursor;
    EXPECT_EQ(LoadModelFromMemoryChunkAligned(chunk, 8, &cursor, &model), c.used);
    EXPECT_EQ(model.loaded(), c.used != 0);
    EXPECT_EQ(cursor, c.used != 0 ? c.cursor_after : c.cursor);
    if (c.used != 0) {
      EXPECT_EQ(model.bytes(), "abc");
      // Read in place.
      EXPECT_EQ(model.window().GetConstBasePointer(), chunk.GetConstBasePointer() + c.cursor + 4);
    }
  }
}

TEST(StorageUtilsTest, AModelThatClaimsTooMuchIsReset) {
  const MemoryChunk chunk = ChunkOf(std::string(16, 'x'));
  OverclaimingModel model;
  uint64_t cursor = 0;
  // The model is handed all 16 bytes and claims 24, so the record is refused after Load has
  // already run.
  EXPECT_EQ(LoadModelFromMemoryChunkAligned(chunk, 8, &cursor, &model), 0u);
  EXPECT_FALSE(model.loaded());
  EXPECT_EQ(cursor, 0u);
}

TEST(StorageUtilsTest, NamedModelRecordsRoundTrip) {
  MemoryChunk chunk;
  MemoryChunkStoragePersister persister(&chunk);
  ASSERT_TRUE(PersistModelWithNameHeader8BytesAligned(BlobModel("abc"), &persister));
  ASSERT_TRUE(PersistModelWithNameHeader8BytesAligned(BlobModel("0123456789"), &persister));
  ASSERT_TRUE(persister.Close());
  EXPECT_EQ(Bytes(chunk).substr(0, 24),
            Le32(9) + "BlobModel" + std::string(3, '\0') + Le32(3) + "abc" + std::string(1, '\0'));
  // The first name record takes 4 + 9 bytes and 3 of fill, 16 in all, and its image 4 + 3 + 1 = 8.
  // The second has the same 16 for the name, then 4 + 10 and 2 of fill, 16 again.
  EXPECT_EQ(chunk.GetSize(), 24u + 16u + 16u);

  uint64_t cursor = 0;
  std::unique_ptr<BlobModel> first =
      CreateModelWithNameHeaderAligned<BlobModel, BlobModelFactory>(chunk, 8, &cursor);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->bytes(), "abc");
  EXPECT_EQ(cursor, 24u);
  std::unique_ptr<BlobModel> second =
      CreateModelWithNameHeaderAligned<BlobModel, BlobModelFactory>(chunk, 8, &cursor);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->bytes(), "0123456789");
  EXPECT_EQ(cursor, chunk.GetSize());
  // Null is also the answer at the end of the chunk, so a reading loop has to compare the cursor
  // with the size to tell the end from a bad record.
  EXPECT_EQ((CreateModelWithNameHeaderAligned<BlobModel, BlobModelFactory>(chunk, 8, &cursor)),
            nullptr);
}

TEST(StorageUtilsTest, NamedModelRecordsThatFailLeaveTheCursor) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // In the two cut-off cases the name record reads well and takes 16 bytes, so the failure comes
  // only at the image. The caller's cursor still stays at 0 because the reader advances a local
  // copy and stores it back only on success.
  const Case cases[] = {
      {"unknown class", Le32(7) + "Unknown" + std::string(1, '\0') + Le32(0)},
      {"image cut off", Le32(9) + "BlobModel" + std::string(3, '\0') + Le32(30) + "abcd"},
      {"fill cut off", Le32(9) + "BlobModel" + std::string(3, '\0') + Le32(3) + "abc"},
      {"no name", Le32(200) + "BlobModel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t cursor = 0;
    EXPECT_EQ((CreateModelWithNameHeaderAligned<BlobModel, BlobModelFactory>(ChunkOf(c.bytes), 8,
                                                                             &cursor)),
              nullptr);
    EXPECT_EQ(cursor, 0u);
  }
}

TEST(StorageUtilsTest, PersistModelAlignedAddsTheFill) {
  MemoryChunk chunk;
  MemoryChunkStoragePersister persister(&chunk);
  // The image takes 4 + 5 = 9 bytes, and 3 of fill bring it to 12, the next multiple of 4.
  ASSERT_TRUE(PersistModelAligned(BlobModel("abcde"), 4, &persister));
  EXPECT_EQ(Bytes(chunk), Le32(5) + "abcde" + std::string(3, '\0'));
  // The null check comes before Persist in the && chain, so the model never sees a null persister.
  EXPECT_FALSE(PersistModelAligned(BlobModel("abcde"), 4, nullptr));
  EXPECT_FALSE(PersistModelAligned(BlobModel(), 8, &persister));  // a model that fails
}

}  // namespace
}  // namespace storage_utils
}  // namespace engine
}  // namespace i18n_input
