// A writer of inference pipeline files ("TVPD", root table PipelineDef of
// tolvane/device/inference/pipeline.fbs) for tests, fuzz seeds and tools.
//
// Describe the pipeline as plain structs and write it:
//
//   tools::Pipeline pipeline;
//   pipeline.name = "encoder";
//   tools::PipelineExecutable& exe = pipeline.executables.emplace_back();
//   exe.name = "encoder_fake";
//   exe.target = tools::PipelineTarget{"fake", "cpu", 0};
//   tools::PipelineVariant& variant = exe.variants.emplace_back();
//   variant.inputs.push_back({"input", tools::PipelineTensorAttr::Of(6, {1, 8})});
//   variant.outputs.push_back({"output", tools::PipelineTensorAttr::Of(8, {1, 8, 4})});
//   std::vector<uint8_t> bytes = tools::WritePipeline(pipeline);
//
// Every field of the schema can be set, including the reserved ones and codes
// the runtime refuses (an invalid data type, seven dimensions), so tests can
// write broken files on purpose; the writer checks nothing. Optional members
// left empty (std::nullopt) are not written at all: an edge without `attr`, a
// tensor attribute without `shape` or `qparams`, an executable without
// `target`, a variant without `blob`. Strings and vectors left empty are not
// written either, and scalars equal to the schema's default are left out, so
// the file reads the default.
//
// The byte vectors (`blob.data`, `buffers`) are 16-byte aligned in the file,
// as code and constants are read in place.
#ifndef TOOLS_PIPELINE_PIPELINE_WRITER_H_
#define TOOLS_PIPELINE_PIPELINE_WRITER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"

namespace tools {

struct PipelineTensorAttr {
  // A DataType code: 1 bool, 3 uint8, 4 int16, 6 int32, 8 float32.
  static PipelineTensorAttr Of(uint8_t data_type, std::vector<int32_t> shape) {
    PipelineTensorAttr attr;
    attr.data_type = data_type;
    attr.shape = std::move(shape);
    return attr;
  }
  // The same with quantization.
  static PipelineTensorAttr Quantized(uint8_t data_type, std::vector<int32_t> shape,
                                      int32_t zero_point, double scale) {
    PipelineTensorAttr attr = Of(data_type, std::move(shape));
    attr.qparams = std::make_pair(zero_point, scale);
    return attr;
  }

  uint8_t data_type = 8;
  uint8_t reserved_1 = 0;
  std::optional<std::vector<int32_t>> shape;             // none: a scalar
  std::optional<std::pair<int32_t, double>> qparams;     // zero point, scale
};

struct PipelineEdge {
  PipelineEdge() = default;
  PipelineEdge(std::string name, std::optional<PipelineTensorAttr> attr)
      : name(std::move(name)), attr(std::move(attr)) {}

  std::string name;
  std::optional<PipelineTensorAttr> attr;
  int32_t dispatch_stride_axis = -1;
  std::string graph_node_name;
  int32_t graph_io_index = -1;
};

struct PipelineStateEdge {
  std::string input;
  std::string output;
};

struct PipelineBlob {
  std::string format = "tflite_flatbuffer";
  std::vector<uint8_t> data;
  std::string reserved_2;
};

struct PipelineBufferRef {
  int32_t buffer_index = 0;
  int32_t tensor_index = -1;
};

struct PipelineVariant {
  int32_t dispatch_stride = 1;
  std::vector<PipelineEdge> inputs;
  std::vector<PipelineEdge> outputs;
  int32_t reserved_3 = 0;
  std::vector<PipelineStateEdge> state_edges;
  std::optional<PipelineBlob> blob;
  std::vector<PipelineBufferRef> buffer_refs;
};

struct PipelineTarget {
  std::string device_type;
  std::string device_arch;
  // An InferenceType code: 0 float, 1 fixed, 2 mixed, 3 float16.
  uint8_t inference_type = 0;
};

struct PipelineExecutable {
  std::string name;
  std::optional<PipelineTarget> target;
  std::vector<PipelineVariant> variants;
  std::vector<std::vector<uint8_t>> buffers;  // constant data, by position
};

struct Pipeline {
  std::string name;
  std::vector<PipelineExecutable> executables;
};

// The file's bytes (in heap memory, so at least 16-byte aligned).
std::vector<uint8_t> WritePipeline(const Pipeline& pipeline);
// Writes the file at `path`.
absl::Status WritePipelineFile(const Pipeline& pipeline, absl::string_view path);

}  // namespace tools

#endif  // TOOLS_PIPELINE_PIPELINE_WRITER_H_
