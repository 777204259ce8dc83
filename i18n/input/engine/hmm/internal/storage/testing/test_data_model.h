// A small data model for the tests and fuzz targets of the data manager,
// registered as "TestDataModel" (alias "TestDataModelAlias"): its image is a
// u32 length followed by that many bytes, which it keeps as a window of the
// chunk it loaded from. A load of an image that does not fit fails with
// "[TestDataModel] ...".
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_TEST_DATA_MODEL_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_TEST_DATA_MODEL_H_

#include <atomic>
#include <cstdint>
#include <string>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/testing/blob_model.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace testing_models {

class TestDataModel : public DataModelInterface {
 public:
  static constexpr char kClassName[] = "TestDataModel";

  absl::StatusOr<uint64_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                               const std::string& load_option) override;

  // The bytes of the image, read where they lie in the chunk.
  absl::string_view bytes() const;
  // The load option it was loaded with.
  const std::string& load_option() const { return load_option_; }

  // Successful loads in this process.
  static int64_t LoadCount() { return load_count_.load(); }

 private:
  engine::testing_models::BlobModel blob_;
  std::string load_option_;
  static std::atomic<int64_t> load_count_;
};

// The image of a TestDataModel holding `payload`.
std::string TestDataModelImage(absl::string_view payload);
// A type-name header naming `class_name`, then `image`: the data of the
// header data types.
std::string WithTypeNameHeader(absl::string_view class_name, absl::string_view image);

}  // namespace testing_models
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_TEST_DATA_MODEL_H_
