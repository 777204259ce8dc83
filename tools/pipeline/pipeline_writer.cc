/*
 * Serializes the pipeline structs into one FlatBuffer from the leaves up. A table cannot be
 * started while another is being built, so each function finishes its strings, vectors and child
 * tables before it creates its own table from their offsets. All of them share a single builder,
 * and an offset has meaning only within that builder. Offset 0 marks a field as absent, which is
 * how empty and unset members stay out of the file. WritePipeline finishes the buffer and copies
 * it out, and WritePipelineFile stores that copy on disk.
 */
#include "tools/pipeline/pipeline_writer.h"

#include <fstream>

#include "absl/strings/str_cat.h"
#include "tolvane/device/inference/pipeline_generated.h"

namespace tools {
namespace {

namespace fb = ::tolvane::device::inference;
using flatbuffers::FlatBufferBuilder;
using flatbuffers::Offset;

// A reader gets a null pointer for an omitted string, not an empty one.
Offset<flatbuffers::String> OptionalString(FlatBufferBuilder* b, const std::string& s) {
  return s.empty() ? 0 : b->CreateString(s);
}

Offset<flatbuffers::Vector<uint8_t>> AlignedBytes(FlatBufferBuilder* b,
                                                  const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return 0;
  // This pads for the vector created next, so it must come directly before CreateVector and be
  // given the same length. It aligns the first element rather than the length field in front of
  // it.
  b->ForceVectorAlignment(bytes.size(), 1, 16);
  return b->CreateVector(bytes);
}

// Writes a vector of tables in the order of the items. The type of the write function settles both
// T and F, so a caller only passes the matching pair.
template <typename T, typename F>
Offset<flatbuffers::Vector<Offset<T>>> Tables(FlatBufferBuilder* b, const std::vector<F>& items,
                                              Offset<T> (*write)(FlatBufferBuilder*, const F&)) {
  if (items.empty()) return 0;
  std::vector<Offset<T>> offsets;
  offsets.reserve(items.size());
  // All the tables are finished before the vector starts, since it can hold only offsets of
  // objects that already exist.
  for (const F& item : items) offsets.push_back(write(b, item));
  return b->CreateVector(offsets);
}

Offset<fb::TensorAttrDef> WriteAttr(FlatBufferBuilder* b, const PipelineTensorAttr& attr) {
  // A shape that is set but has no dimensions is still written, as a vector of length 0. Only an
  // unset shape is left out, so the two cases stay distinct in the file.
  Offset<flatbuffers::Vector<int32_t>> shape = attr.shape ? b->CreateVector(*attr.shape) : 0;
  Offset<fb::QuantizationParamsDef> qparams =
      attr.qparams ? fb::CreateQuantizationParamsDef(*b, attr.qparams->first, attr.qparams->second)
                   : 0;
  return fb::CreateTensorAttrDef(*b, attr.data_type, attr.reserved_1, shape, qparams);
}

Offset<fb::ExecutableEdgeDef> WriteEdge(FlatBufferBuilder* b, const PipelineEdge& edge) {
  const auto name = OptionalString(b, edge.name);
  const auto attr = edge.attr ? WriteAttr(b, *edge.attr) : 0;
  const auto node = OptionalString(b, edge.graph_node_name);
  return fb::CreateExecutableEdgeDef(*b, name, attr, edge.dispatch_stride_axis, node,
                                     edge.graph_io_index);
}

Offset<fb::ExecutableStateEdgeDef> WriteStateEdge(FlatBufferBuilder* b,
                                                  const PipelineStateEdge& edge) {
  const auto input = OptionalString(b, edge.input);
  const auto output = OptionalString(b, edge.output);
  return fb::CreateExecutableStateEdgeDef(*b, input, output);
}

Offset<fb::ExecutableVariantBufferRefDef> WriteBufferRef(FlatBufferBuilder* b,
                                                         const PipelineBufferRef& ref) {
  return fb::CreateExecutableVariantBufferRefDef(*b, ref.buffer_index, ref.tensor_index);
}

Offset<fb::ExecutableVariantDef> WriteVariant(FlatBufferBuilder* b,
                                              const PipelineVariant& variant) {
  const auto inputs = Tables(b, variant.inputs, &WriteEdge);
  const auto outputs = Tables(b, variant.outputs, &WriteEdge);
  const auto state_edges = Tables(b, variant.state_edges, &WriteStateEdge);
  Offset<fb::ExecutableBinaryBlob> blob = 0;
  // A blob that is set but has no data still produces a table, with its data field left out.
  if (variant.blob) {
    const auto format = OptionalString(b, variant.blob->format);
    const auto data = AlignedBytes(b, variant.blob->data);
    const auto reserved = OptionalString(b, variant.blob->reserved_2);
    blob = fb::CreateExecutableBinaryBlob(*b, format, data, reserved);
  }
  const auto refs = Tables(b, variant.buffer_refs, &WriteBufferRef);
  return fb::CreateExecutableVariantDef(*b, variant.dispatch_stride, inputs, outputs,
                                        variant.reserved_3, state_edges, blob, refs);
}

Offset<fb::ExecutableBufferDataDef> WriteBufferData(FlatBufferBuilder* b,
                                                    const std::vector<uint8_t>& data) {
  // The argument is evaluated before the call begins the table, which keeps the byte vector
  // outside it. An empty buffer still gets a table, so later positions do not shift: in {A, empty,
  // C}, C stays at index 2, where a buffer_index of 2 expects it.
  return fb::CreateExecutableBufferDataDef(*b, AlignedBytes(b, data));
}

Offset<fb::ExecutableDef> WriteExecutable(FlatBufferBuilder* b, const PipelineExecutable& exe) {
  const auto name = OptionalString(b, exe.name);
  Offset<fb::TargetDef> target = 0;
  if (exe.target) {
    const auto type = OptionalString(b, exe.target->device_type);
    const auto arch = OptionalString(b, exe.target->device_arch);
    target = fb::CreateTargetDef(*b, type, arch, exe.target->inference_type);
  }
  const auto variants = Tables(b, exe.variants, &WriteVariant);
  const auto buffers = Tables(b, exe.buffers, &WriteBufferData);
  return fb::CreateExecutableDef(*b, name, target, variants, buffers);
}

}  // namespace

std::vector<uint8_t> WritePipeline(const Pipeline& pipeline) {
  FlatBufferBuilder b;
  const auto name = OptionalString(&b, pipeline.name);
  const auto executables = Tables(&b, pipeline.executables, &WriteExecutable);
  // Finish writes the root offset and the four-character file identifier at the front; nothing can
  // be added to the buffer afterwards.
  b.Finish(fb::CreatePipelineDef(b, name, executables), fb::PipelineDefIdentifier());
  // The builder owns its memory and frees it on return, so the finished bytes are copied out.
  return std::vector<uint8_t>(b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize());
}

absl::Status WritePipelineFile(const Pipeline& pipeline, absl::string_view path) {
  const std::vector<uint8_t> bytes = WritePipeline(pipeline);
  // Binary mode prevents newline translation on platforms that do it, and truncation removes the
  // tail of a longer existing file.
  std::ofstream out(std::string(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the last buffered bytes, so the check has to follow it to catch a late write
  // error. A failed open also leaves the stream in a failed state and is reported by the same
  // check.
  out.close();
  if (!out) return absl::InternalError(absl::StrCat("Unable to write ", path));
  return absl::OkStatus();
}

}  // namespace tools
