/*
 * Both loading functions pass the result of a FlatBufferFile factory through Validated, which
 * hands back either the file itself or an error, so a caller never receives a file whose edges
 * failed the check. The check walks executables, then variants, then inputs before outputs, and
 * stops at the first edge that TensorAttr::FromDef refuses. It keeps no state and only reads the
 * tables.
 */
#include "tolvane/device/inference/pipeline_file.h"

#include "absl/strings/str_cat.h"
#include "tolvane/device/inference/tensor_attr.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

// FlatBuffers gives null for an omitted string; the empty view makes such a name print as '' in
// the error message.
absl::string_view Name(const flatbuffers::String* s) {
  return s == nullptr ? absl::string_view() : absl::string_view(s->c_str(), s->size());
}

absl::StatusOr<std::unique_ptr<PipelineFile>> Validated(
    absl::StatusOr<std::unique_ptr<PipelineFile>> file) {
  if (!file.ok()) return file;
  absl::Status status = ValidatePipelineDef(*(*file)->root());
  // The file is destroyed on this path. The status stays usable because StrCat has already copied
  // the names out of the buffer.
  if (!status.ok()) return status;
  return file;
}

}  // namespace

absl::StatusOr<std::unique_ptr<PipelineFile>> LoadPipelineFile(absl::string_view path) {
  return Validated(PipelineFile::LoadFile(kPipelineFileIdentifier, path));
}

absl::StatusOr<std::unique_ptr<PipelineFile>> WrapPipelineBuffer(absl::Span<const uint8_t> bytes) {
  return Validated(PipelineFile::WrapBuffer(kPipelineFileIdentifier, bytes));
}

absl::Status ValidatePipelineDef(const PipelineDef& pipeline) {
  // An omitted vector reads as null and counts as empty, here and for variants and edges below.
  if (pipeline.executables() == nullptr) return absl::OkStatus();
  for (uint32_t i = 0; i < pipeline.executables()->size(); ++i) {
    const ExecutableDef* executable = pipeline.executables()->Get(i);
    if (executable->variants() == nullptr) continue;
    for (uint32_t j = 0; j < executable->variants()->size(); ++j) {
      const ExecutableVariantDef* variant = executable->variants()->Get(j);
      for (const auto& [edges, kind] : {std::make_pair(variant->inputs(), "input"),
                                        std::make_pair(variant->outputs(), "output")}) {
        if (edges == nullptr) continue;
        for (uint32_t k = 0; k < edges->size(); ++k) {
          const ExecutableEdgeDef* edge = edges->Get(k);
          // The attribute pointer may be null here; FromDef reports that as an error too.
          absl::StatusOr<TensorAttr> attr = TensorAttr::FromDef(edge->attr());
          if (!attr.ok()) {
            return absl::InvalidArgumentError(
                absl::StrCat("Pipeline '", Name(pipeline.name()), "' executable ", i, " variant ",
                             j, " ", kind, " edge ", k, " ('", Name(edge->name()),
                             "'): ", attr.status().message()));
          }
        }
      }
    }
  }
  return absl::OkStatus();
}

}  // namespace inference
}  // namespace device
}  // namespace tolvane
