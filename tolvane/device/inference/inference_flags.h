// The process flags of the inference runtime and the selection of a
// pipeline's executables by them. Nothing in the system sets the flags, so
// they keep their defaults (empty: every target a registered driver can run
// is acceptable, in file order); tests set them with absl::SetFlag.
//
//   --inference_device  comma-separated acceptable device types
//   --inference_engine  the same, used when inference_device is empty
//   --inference_arch    acceptable device architectures, most preferred first
//   --inference_type    acceptable inference types ("float", "fixed",
//                       "quint", "quint8", "mixed", "float16"), most
//                       preferred first
//
// A flag list is the value split at "," with empty pieces dropped; pieces are
// not trimmed. An empty list accepts everything.
#ifndef TOLVANE_DEVICE_INFERENCE_INFERENCE_FLAGS_H_
#define TOLVANE_DEVICE_INFERENCE_INFERENCE_FLAGS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/flags/declare.h"
#include "absl/status/statusor.h"
#include "absl/types/span.h"
#include "tolvane/device/inference/device_driver.h"
#include "tolvane/device/inference/device_executable_set.h"
#include "tolvane/device/inference/pipeline_generated.h"
#include "tolvane/device/inference/target.h"

ABSL_DECLARE_FLAG(std::string, inference_device);
ABSL_DECLARE_FLAG(std::string, inference_engine);
ABSL_DECLARE_FLAG(std::string, inference_arch);
ABSL_DECLARE_FLAG(std::string, inference_type);
ABSL_DECLARE_FLAG(int32_t, trace_inference);
ABSL_DECLARE_FLAG(int32_t, command_buffer_opt);
ABSL_DECLARE_FLAG(bool, command_buffer_validation);
ABSL_DECLARE_FLAG(int32_t, command_buffer_tracing);
// Whether runners replay work recorded once per shape (Scheduler::Run).
ABSL_DECLARE_FLAG(bool, command_buffer_replay);

namespace tolvane {
namespace device {
namespace inference {
namespace flags {

// The targets of the pipeline's executables (one per executable, in file
// order) whose device type has a registered driver and that the flags
// accept. InvalidArgument "No target specified" for an executable without a
// target. A pipeline without executables gives an empty list.
absl::StatusOr<std::vector<Target>> FindTargetsMatchingFlags(const PipelineDef& pipeline);
// Removes the executables whose target equals none of `targets`, keeping the
// order of the others.
void FilterExecutablesToTargets(std::vector<const ExecutableDef*>* executables,
                                absl::Span<const Target> targets);
// Orders by the position of the arch in --inference_arch, then of the
// inference type in --inference_type; unchanged when both are empty. The
// executables must have passed FindTargetsMatchingFlags.
void RankExecutablesByFlags(std::vector<const ExecutableDef*>* executables);
// The placements the set serves; an unnamed placement becomes the placement
// of the driver of the executable found for it.
std::vector<DevicePlacement> FilterPlacementsToExecutables(
    absl::Span<const DevicePlacement> placements, const DeviceExecutableSet& set);

// The position of the first element equal to `value`; a missing value is a
// broken invariant.
int IndexOf(const std::vector<std::string>& list, const std::string& value);
int IndexOf(const std::vector<InferenceType>& list, InferenceType value);

// The list of a flag value.
std::vector<std::string> SplitFlagList(const std::string& value);

}  // namespace flags
}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_INFERENCE_FLAGS_H_
