// Inference sessions: one loaded pipeline ready to be run, and the batch
// entry that creates a model's sessions from its pipeline references.
#ifndef TOLVANE_DEVICE_INFERENCE_INFERENCE_SESSION_ENCODER_H_
#define TOLVANE_DEVICE_INFERENCE_INFERENCE_SESSION_ENCODER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "tolvane/device/inference/device_manager.h"
#include "tolvane/device/inference/inference_session_state.h"
#include "tolvane/device/inference/pipeline_file.h"
#include "tolvane/device/inference/target.h"

namespace tolvane {
namespace device {
namespace inference {

class PipelineRef;

class InferenceSessionEncoder : public InferenceSessionState {
 public:
  // Usable only after Initialize succeeded; the factories do that.
  InferenceSessionEncoder(std::shared_ptr<DeviceManager> device_manager, std::string name,
                          absl::Span<const DevicePlacement> placements);
  ~InferenceSessionEncoder() override;

  // CreateSession with the default placement (any device, any queue).
  static absl::StatusOr<std::unique_ptr<InferenceSessionEncoder>> CreateDefaultSession(
      std::shared_ptr<DeviceManager> device_manager, std::unique_ptr<PipelineFile> pipeline);
  // The pipeline's targets that the --inference_* flags accept. NotFound "No
  // compatible targets found for pipeline <name> based on current
  // --inference_* flags".
  static absl::StatusOr<std::unique_ptr<InferenceSessionEncoder>> CreateSession(
      std::shared_ptr<DeviceManager> device_manager, std::unique_ptr<PipelineFile> pipeline,
      absl::Span<const DevicePlacement> placements);
  // Registers each target's device type, loads the best executable of those
  // targets per driver, and keeps the placements that the loaded set serves.
  static absl::StatusOr<std::unique_ptr<InferenceSessionEncoder>> CreateSessionWithTargets(
      std::shared_ptr<DeviceManager> device_manager, std::unique_ptr<PipelineFile> pipeline,
      std::vector<Target> targets, absl::Span<const DevicePlacement> placements);
  // One executable, named after it; no flag takes part.
  static absl::StatusOr<std::unique_ptr<InferenceSessionEncoder>> CreateSessionWithExecutable(
      std::shared_ptr<DeviceManager> device_manager, std::unique_ptr<ExecutableFile> executable,
      absl::Span<const DevicePlacement> placements);
};

// A pipeline name and the place that receives its session (replacing what it
// held).
using SessionRequest = std::pair<std::string, std::unique_ptr<InferenceSessionEncoder>*>;

// Creates the requested sessions in order from the pipeline files in
// `directory`. NotFound "Unable to find a pipeline ref for '<name>'" for a
// name without a reference; a load or creation error is returned as it is.
// The sessions stored before an error stay in their places.
absl::Status CreatePipelineSessionEncoders(const std::shared_ptr<DeviceManager>& device_manager,
                                           absl::string_view directory,
                                           absl::Span<const PipelineRef* const> refs,
                                           absl::Span<const SessionRequest> requests);
// The same from file bytes by file name, verified in place: the bytes must
// outlive the sessions. A reference whose file is not in the map gives the
// same NotFound as a missing reference.
absl::Status CreatePipelineSessionEncoders(
    const std::shared_ptr<DeviceManager>& device_manager,
    const absl::flat_hash_map<std::string, absl::Span<const uint8_t>>& files,
    absl::Span<const PipelineRef* const> refs, absl::Span<const SessionRequest> requests);

// `directory` and `file` joined by one "/" (either may be empty).
std::string JoinPipelinePath(absl::string_view directory, absl::string_view file);

}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_INFERENCE_SESSION_ENCODER_H_
