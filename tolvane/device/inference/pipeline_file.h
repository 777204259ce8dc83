// Loading inference pipeline files: FlatBuffers with root table PipelineDef
// (pipeline.fbs) and file identifier "TVPD", read in place.
//
// A pipeline loads in two steps: the FlatBuffers verifier checks the structure
// (FlatBufferFile), then ValidatePipelineDef checks what the runtime sizes,
// fills and converts before anything reads it: every edge of every variant
// carries valid tensor attributes (TensorAttr::FromDef). Readers of a loaded
// pipeline may therefore build TensorAttr and Shape from its tables directly.
#ifndef TOLVANE_DEVICE_INFERENCE_PIPELINE_FILE_H_
#define TOLVANE_DEVICE_INFERENCE_PIPELINE_FILE_H_

#include <cstdint>
#include <memory>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "tolvane/device/base/flatbuffer_file.h"
#include "tolvane/device/inference/pipeline_generated.h"

namespace tolvane {
namespace device {
namespace inference {

inline constexpr char kPipelineFileIdentifier[] = "TVPD";

using PipelineFile = FlatBufferFile<PipelineDef>;
using ExecutableFile = FlatBufferFile<ExecutableDef>;

// Loads and checks the pipeline file at `path`: the errors of
// FlatBufferFile::LoadFile, then those of ValidatePipelineDef.
absl::StatusOr<std::unique_ptr<PipelineFile>> LoadPipelineFile(absl::string_view path);
// The same over bytes that the caller keeps alive as long as the file.
absl::StatusOr<std::unique_ptr<PipelineFile>> WrapPipelineBuffer(absl::Span<const uint8_t> bytes);

// InvalidArgument "Pipeline '<name>' executable <i> variant <j> input edge <k>
// ('<edge name>'): <reason>" (or "output edge") for the first edge whose
// attributes TensorAttr::FromDef refuses.
absl::Status ValidatePipelineDef(const PipelineDef& pipeline);

}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_PIPELINE_FILE_H_
