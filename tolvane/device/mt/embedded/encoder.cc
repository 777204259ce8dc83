#include "tolvane/device/mt/embedded/encoder.h"

#include <utility>

namespace tolvane {
namespace device {
namespace mt {
namespace embedded {

Encoder::Encoder(std::shared_ptr<inference::Scheduler> scheduler, TranslationModelSpec spec,
                 std::string model_dir,
                 absl::flat_hash_map<std::string, std::shared_ptr<const FileHandle>> file_handles)
    : scheduler_(std::move(scheduler)),
      spec_(std::move(spec)),
      model_dir_(std::move(model_dir)),
      file_handles_(std::move(file_handles)) {}

Encoder::~Encoder() = default;

absl::StatusOr<std::unique_ptr<Encoder>> Encoder::Create(
    std::shared_ptr<inference::Scheduler>, TranslationModelSpec, absl::string_view) {
  return absl::UnimplementedError("Encoder is not built yet");
}

absl::StatusOr<std::unique_ptr<Encoder>> Encoder::Create(
    std::shared_ptr<inference::Scheduler>, TranslationModelSpec,
    const absl::flat_hash_map<std::string, std::shared_ptr<const FileHandle>>&) {
  return absl::UnimplementedError("Encoder is not built yet");
}

absl::Status Encoder::Run(const Batch&, EncodedBatch*) {
  return absl::UnimplementedError("Encoder is not built yet");
}

}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace tolvane
