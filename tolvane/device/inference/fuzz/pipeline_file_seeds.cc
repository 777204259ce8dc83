// Writes pipeline files made by the project's writer into the directory named
// by the first argument: a pipeline of strided variants with state edges,
// constant buffers and quantized edges for the fake device, one for another
// device with a code blob, one with scalar and unknown-size edges, and an
// empty one.
#include <cstdio>
#include <string>

#include "tools/pipeline/fake_device_driver.h"
#include "tools/pipeline/pipeline_writer.h"

// Exits with 2 on wrong usage, with 1 at the first file that cannot be written, leaving the
// earlier ones in place, and with 0 once all four are written.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  using tools::PipelineTensorAttr;

  tools::Pipeline strided;
  strided.name = "decoder_step";
  // This reference points into the vector, so no further executable may be added to strided while
  // it is in use.
  tools::PipelineExecutable& fake = strided.executables.emplace_back();
  fake.name = "decoder_fake";
  fake.target = tools::PipelineTarget{"fake", "cpu", 1};
  fake.buffers = {{1, 2, 3, 4}, std::vector<uint8_t>(64, 7)};
  // Each pass adds one variant whose leading dimension equals its stride: at 4, ids is {4, 1},
  // state_in {4, 8} and logits {4, 16}.
  for (int stride : {1, 2, 4}) {
    tools::PipelineEdge ids("ids", PipelineTensorAttr::Of(6, {stride, 1}));
    ids.dispatch_stride_axis = 0;
    ids.graph_io_index = 0;
    tools::PipelineEdge state_in("state_in", PipelineTensorAttr::Quantized(3, {stride, 8}, 128, 0.5));
    state_in.graph_io_index = 1;
    tools::PipelineEdge logits("logits", PipelineTensorAttr::Of(8, {stride, 16}));
    // Has the same type, shape and quantization as state_in, because the state edge below pairs
    // the two by name.
    tools::PipelineEdge state_out("state_out",
                                  PipelineTensorAttr::Quantized(3, {stride, 8}, 128, 0.5));
    tools::PipelineVariant variant =
        tools::FakeVariant("fake_sum", stride, {ids, state_in}, {logits, state_out});
    variant.state_edges = {{"state_in", "state_out"}};
    variant.buffer_refs = {{0, 3}, {1, 4}};
    fake.variants.push_back(variant);
  }

  tools::Pipeline other_device;
  other_device.name = "encoder";
  tools::PipelineExecutable& blob = other_device.executables.emplace_back();
  blob.name = "encoder_tflite";
  blob.target = tools::PipelineTarget{"tflite", "cpu", 0};
  tools::PipelineVariant& variant = blob.variants.emplace_back();
  variant.inputs.push_back({"input", PipelineTensorAttr::Of(6, {1, 12})});
  variant.outputs.push_back({"output", PipelineTensorAttr::Of(8, {1, 12, 32})});
  // The payload is 40 equal filler bytes: enough to give the file a code blob, but not a runnable
  // model.
  variant.blob = tools::PipelineBlob{"tflite_flatbuffer", std::vector<uint8_t>(40, 0x5a), "x"};

  tools::Pipeline shapes;
  shapes.name = "shapes";
  tools::PipelineExecutable& exe = shapes.executables.emplace_back();
  exe.target = tools::PipelineTarget{"fake", "", 3};
  // Only the data type is set; the shape is left at its default, which makes this the scalar edge.
  PipelineTensorAttr scalar;
  scalar.data_type = 1;
  // The -1 is the unknown size. The output has six dimensions but only 2 * 2 * 2 = 8 elements.
  exe.variants.push_back(tools::FakeVariant(
      "fake_identity", 1, {{"flag", scalar}, {"unknown", PipelineTensorAttr::Of(4, {-1, 3})}},
      {{"six", PipelineTensorAttr::Of(8, {1, 2, 1, 2, 1, 2})}}));

  tools::Pipeline empty;

  // Holds references, so the four pipelines must stay alive until the loop has written them.
  const struct {
    const char* name;
    const tools::Pipeline& pipeline;
  } kSeeds[] = {{"strided", strided}, {"other_device", other_device}, {"shapes", shapes},
                {"empty", empty}};
  for (const auto& seed : kSeeds) {
    if (!tools::WritePipelineFile(seed.pipeline, dir + "/" + seed.name + ".tvpd").ok()) return 1;
  }
  return 0;
}
