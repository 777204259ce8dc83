// Inference sessions: one loaded pipeline ready to be run, and the batch
// entry that creates a model's sessions from its pipeline references.
#ifndef TOLVANE_DEVICE_INFERENCE_INFERENCE_SESSION_ENCODER_H_
#define TOLVANE_DEVICE_INFERENCE_INFERENCE_SESSION_ENCODER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "tolvane/device/inference/buffer.h"
#include "tolvane/device/inference/device_executable_set.h"
#include "tolvane/device/inference/device_manager.h"
#include "tolvane/device/inference/ir/command_encoder.h"
#include "tolvane/device/inference/inference_session_state.h"
#include "tolvane/device/inference/pipeline_file.h"
#include "tolvane/device/inference/target.h"

namespace tolvane {
namespace device {
namespace inference {

class PipelineRef;

// Records, into `encoder`, how one state value moves from the previous step's
// fetch (`source`) into the next step's feed (`target`).
using StateEdgeCopyFn = std::function<absl::Status(
    CommandEncoder* encoder, const ExecutableStateEdge& edge, const Tensor& source,
    Tensor* target)>;

// Records a whole copy of `source` into `target`, or a load, cast and store
// when their types or quantization differ. InvalidArgument "Source and target
// tensors don't have matching shapes; source=<...>, target=<...>".
absl::Status CopyOrCastTensor(CommandEncoder* encoder, const Tensor& source, Tensor* target);

// A run is recorded as begin, one or more steps, end; nothing executes while
// recording. Every operation stops at its first failure; what was recorded
// before stays in the encoder.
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

  // --------------------------------------------------- feeds and fetches
  absl::Status EncodeWriteFeedTensor(CommandEncoder* encoder, absl::string_view name,
                                     const Tensor& source);
  // Constant values of `shape` with the feed's type and quantization; one
  // value per element. Instantiated for absl::Span<const int32_t>.
  template <typename Values>
  absl::Status EncodeWriteFeedTensor(CommandEncoder* encoder, absl::string_view name,
                                     const Shape& shape, Values values);
  absl::Status EncodeReadFetchTensor(CommandEncoder* encoder, absl::string_view name,
                                     Tensor* target);

  // ------------------------------------------------------------------ runs
  // Zeroes the state edges' feeds and fetches.
  absl::Status EncodeBegin(CommandEncoder* encoder);
  // Begin, then take the fetches of `other` whose names are this session's
  // inputs.
  absl::Status EncodeBeginWithStateCopy(CommandEncoder* encoder,
                                        const InferenceSessionState& other);
  absl::Status EncodeBeginWithStateCopies(
      CommandEncoder* encoder, absl::Span<const InferenceSessionState* const> others);
  // Begin, then unpack `buffer` when it is not null.
  absl::Status EncodeBeginWithPackedState(CommandEncoder* encoder, std::shared_ptr<Buffer> buffer);
  // Carries the previous step's state into the feeds, dispatches once at the
  // first placement and stores the outputs into the fetches.
  absl::Status EncodeStep(CommandEncoder* encoder);
  absl::Status EncodeStep(CommandEncoder* encoder, const StateEdgeCopyFn& copy_fn);
  // Records nothing.
  absl::Status EncodeEnd(CommandEncoder* encoder);
  absl::Status EncodeRun(CommandEncoder* encoder);

  // ----------------------------------------------------------------- state
  // NotFound "State feed '<name>' not found on pipeline <session>".
  absl::Status EncodeCopyStates(CommandEncoder* encoder, const InferenceSessionState& other);
  // The state fetches back to back in state-edge order, without padding, in
  // a new device-visible buffer.
  absl::StatusOr<std::shared_ptr<Buffer>> EncodePackState(CommandEncoder* encoder);
  // InvalidArgument when the buffer is smaller than CalculatePackedStateSize
  // or a state edge's two sides differ in byte size.
  absl::Status EncodePackState(CommandEncoder* encoder, std::shared_ptr<Buffer> buffer);
  absl::Status EncodeUnpackState(CommandEncoder* encoder, std::shared_ptr<Buffer> buffer);
  uint64_t CalculatePackedStateSize() const;

  absl::Status ZeroStateEdges(CommandEncoder* encoder);
  absl::Status CopyStateEdges(CommandEncoder* encoder, const StateEdgeCopyFn& copy_fn);
  absl::Status CopyStateEdge(CommandEncoder* encoder, const InferenceSessionState& source,
                             const ExecutableStateEdge& edge, const StateEdgeCopyFn& copy_fn);

 private:
  absl::Status CheckInitialized() const;
  absl::Status CheckPackedState(const Buffer* buffer) const;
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
