/*
 * Loads a small data model from a chunk and builds images for it. Loading parses into a local blob
 * and changes the model only on success, while the load counter is shared by all instances. The
 * image helpers write through a persister into a memory chunk and return its bytes; a type-name
 * header can be put in front of any image.
 */
#include "i18n/input/engine/hmm/internal/storage/testing/test_data_model.h"

#include "absl/status/status.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace testing_models {

std::atomic<int64_t> TestDataModel::load_count_{0};

REGISTER_DATA_MODEL(TestDataModel, TestDataModel::kClassName, "TestDataModelAlias");

absl::StatusOr<uint64_t> TestDataModel::LoadFromMemoryChunk(const MemoryChunk& chunk,
                                                            const std::string& load_option) {
  engine::testing_models::BlobModel blob;
  const uint64_t used = blob.Load(chunk);
  // Zero marks failure without ambiguity, since even an empty payload uses the bytes of its length
  // field. Returning here leaves the previous blob, load option and counter as they were.
  if (used == 0) return absl::InternalError("[TestDataModel] The image does not fit the chunk.");
  blob_ = blob;
  load_option_ = load_option;
  load_count_.fetch_add(1);
  return used;
}

// The view copies nothing, so it must not be used after the memory of the loaded chunk is gone.
absl::string_view TestDataModel::bytes() const {
  const MemoryChunk& window = blob_.window();
  return absl::string_view(window.GetConstBasePointer(), window.GetSize());
}

std::string TestDataModelImage(absl::string_view payload) {
  MemoryChunk chunk;
  MemoryChunkStoragePersister persister(&chunk);
  CHECK(engine::testing_models::BlobModel(payload).Persist(&persister));
  return chunk_bytes::Bytes(chunk);
}

std::string WithTypeNameHeader(absl::string_view class_name, absl::string_view image) {
  MemoryChunk chunk;
  MemoryChunkStoragePersister persister(&chunk);
  // Padding the name to 8 bytes makes the image behind it start at an offset that is a multiple of
  // 8.
  CHECK(buffer_utils::PersistStringAligned(class_name, 8, &persister));
  CHECK(persister.Append(image.data(), image.size()));
  return chunk_bytes::Bytes(chunk);
}

}  // namespace testing_models
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
