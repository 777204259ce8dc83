/*
 * These tests build a pipeline in memory, serialize it with the pipeline writer and read it back
 * through the loading functions, so they check the writer and the reader against each other. They
 * cover the values read for omitted fields, the alignment of data vectors, the edges that
 * validation refuses with their exact messages, and the file identifier. Wrapped files read the
 * byte vector in place, so each test keeps that vector alive while it uses the file.
 */
#include "tolvane/device/inference/pipeline_file.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tolvane/device/inference/target.h"
#include "tolvane/device/inference/tensor_attr.h"
#include "tools/pipeline/pipeline_writer.h"
#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

// Puts the given edge in the only output slot, beside an input that passes validation. Any edge
// error must then come from the argument, which is why the expected messages name executable 0,
// variant 0, output edge 0.
tools::Pipeline OneEdgePipeline(tools::PipelineEdge edge) {
  tools::Pipeline pipeline;
  pipeline.name = "p";
  tools::PipelineExecutable& exe = pipeline.executables.emplace_back();
  exe.name = "e";
  exe.target = tools::PipelineTarget{"fake", "cpu", 0};
  tools::PipelineVariant& variant = exe.variants.emplace_back();
  variant.inputs.push_back({"fine", tools::PipelineTensorAttr::Of(8, {1})});
  variant.outputs.push_back(std::move(edge));
  return pipeline;
}

TEST(PipelineFileTest, DefaultsOfOmittedFields) {
  tools::Pipeline pipeline;
  tools::PipelineExecutable& exe = pipeline.executables.emplace_back();
  exe.target = tools::PipelineTarget{"tflite", "", 0};
  tools::PipelineVariant& variant = exe.variants.emplace_back();
  // No dimensions are set, so the shape must read back with rank 0 instead of being refused.
  tools::PipelineTensorAttr scalar;
  scalar.data_type = 6;
  variant.inputs.push_back({"in", scalar});
  // A scale of 0.0 must read back as not quantized, although quantization parameters were written.
  variant.inputs.push_back({"zero_scale", tools::PipelineTensorAttr::Quantized(3, {2}, 5, 0.0)});
  const std::vector<uint8_t> bytes = tools::WritePipeline(pipeline);
  auto file = WrapPipelineBuffer(bytes);
  ASSERT_TRUE(file.ok()) << file.status();

  const ExecutableDef* def = (*file)->root()->executables()->Get(0);
  const ExecutableVariantDef* v = def->variants()->Get(0);
  // The test never sets the stride, the stride axis or the graph index, so these three checks pin
  // the values that a reader sees for them.
  EXPECT_EQ(v->dispatch_stride(), 1);
  const ExecutableEdgeDef* edge = v->inputs()->Get(0);
  EXPECT_EQ(edge->dispatch_stride_axis(), -1);
  EXPECT_EQ(edge->graph_io_index(), -1);
  const TensorAttr attr(*edge->attr());
  EXPECT_EQ(attr.shape.rank, 0);
  EXPECT_FALSE(attr.qparams.is_quantized());
  EXPECT_FALSE(TensorAttr(*v->inputs()->Get(1)->attr()).qparams.is_quantized());
  EXPECT_EQ(Target::FromDef(def->target())->ToString(), "tflite::float");
}

TEST(PipelineFileTest, ReservedFieldsChangeNothing) {
  tools::Pipeline plain = OneEdgePipeline({"out", tools::PipelineTensorAttr::Of(8, {2, 3})});
  // The copy differs from the plain pipeline only in the three assignments below, and both must
  // load and describe their output edge identically.
  tools::Pipeline reserved = plain;
  tools::PipelineVariant& variant = reserved.executables[0].variants[0];
  variant.reserved_3 = 77;
  variant.outputs[0].attr->reserved_1 = 9;
  variant.blob = tools::PipelineBlob{"tflite_flatbuffer", {1, 2, 3}, "anything"};
  for (const tools::Pipeline& p : {plain, reserved}) {
    const std::vector<uint8_t> bytes = tools::WritePipeline(p);
    auto file = WrapPipelineBuffer(bytes);
    ASSERT_TRUE(file.ok()) << file.status();
    const auto* edge = (*file)->root()->executables()->Get(0)->variants()->Get(0)->outputs()->Get(0);
    EXPECT_EQ(TensorAttr(*edge->attr()).DebugStringShort(), "float32 [2,3]");
  }
}

TEST(PipelineFileTest, DataVectorsAreAlignedForReadingInPlace) {
  tools::Pipeline pipeline = OneEdgePipeline({"out", tools::PipelineTensorAttr::Of(8, {1})});
  pipeline.name = "odd";  // shifts what follows
  pipeline.executables[0].variants[0].blob = tools::PipelineBlob{"tflite_flatbuffer", {1, 2, 3}, ""};
  // Lengths of 3, 1 and 5 bytes are not multiples of 16, so data placed straight after them would
  // lose its alignment unless the writer pads.
  pipeline.executables[0].buffers = {{9}, {1, 2, 3, 4, 5}};
  const std::vector<uint8_t> bytes = tools::WritePipeline(pipeline);
  auto file = WrapPipelineBuffer(bytes);
  ASSERT_TRUE(file.ok()) << file.status();
  const ExecutableDef* def = (*file)->root()->executables()->Get(0);
  const uint8_t* blob = def->variants()->Get(0)->blob()->data()->data();
  // The offset is measured from the start of the file, not from address zero, because the vector's
  // own storage need not be 16-byte aligned.
  EXPECT_EQ((blob - bytes.data()) % 16, 0);
  for (const ExecutableBufferDataDef* buffer : *def->buffers()) {
    EXPECT_EQ((buffer->data()->data() - bytes.data()) % 16, 0);
  }
}

// The cases sit on both sides of each limit. 65536 * 32768 is 2147483648, one more than the
// largest allowed count, while 2147483647 * 1 with an unknown dimension is accepted, so -1 adds
// nothing to the count. Three factors of 2147483647 give about 9.9e27, beyond 64 bits, and must
// still be reported as too large. Six dimensions pass and seven do not; -1 is a legal size and -2
// is not.
TEST(PipelineFileTest, RefusesEdgesTheRuntimeCannotSize) {
  tools::PipelineTensorAttr no_type = tools::PipelineTensorAttr::Of(0, {1});
  const struct {
    const char* name;
    tools::PipelineEdge edge;
    std::string reason;  // empty: accepted
  } kCases[] = {
      {"no attr", {"out", std::nullopt}, "No tensor attributes"},
      {"type 0", {"out", no_type}, "Invalid data type 0"},
      {"type 7", {"out", tools::PipelineTensorAttr::Of(7, {1})}, "Invalid data type 7"},
      {"type 9", {"out", tools::PipelineTensorAttr::Of(9, {1})}, "Invalid data type 9"},
      {"seven dims", {"out", tools::PipelineTensorAttr::Of(8, {1, 1, 1, 1, 1, 1, 1})},
       "Max rank of 6, shape has 7"},
      {"size -2", {"out", tools::PipelineTensorAttr::Of(8, {4, -2})},
       "Invalid size -2 of dimension 1"},
      {"count over 32 bits", {"out", tools::PipelineTensorAttr::Of(1, {65536, 32768})},
       "Element count of [65536,32768] exceeds 2147483647"},
      {"count over 64 bits",
       {"out", tools::PipelineTensorAttr::Of(1, {2147483647, 2147483647, 2147483647, -1})},
       "Element count of [2147483647,2147483647,2147483647,-1] exceeds 2147483647"},
      {"largest count", {"out", tools::PipelineTensorAttr::Of(1, {2147483647, 1, -1})}, ""},
      {"six dims with unknowns", {"out", tools::PipelineTensorAttr::Of(3, {-1, 2, 2, 2, 2, 2})}, ""},
  };
  for (const auto& c : kCases) {
    const std::vector<uint8_t> bytes = tools::WritePipeline(OneEdgePipeline(c.edge));
    absl::Status status = WrapPipelineBuffer(bytes).status();
    if (c.reason.empty()) {
      EXPECT_TRUE(status.ok()) << c.name << ": " << status;
    } else {
      // Comparing whole statuses pins the code and the full text, including the position prefix
      // built by ValidatePipelineDef.
      EXPECT_EQ(status, absl::InvalidArgumentError("Pipeline 'p' executable 0 variant 0 output "
                                                   "edge 0 ('out'): " + c.reason))
          << c.name;
    }
  }
}

TEST(PipelineFileTest, LoadsFromDiskWithTheIdentifierChecked) {
  tools::TempDir dir("pipeline_file");
  const std::string path = (dir.path() / "p.tvpd").string();
  tools::Pipeline pipeline = OneEdgePipeline({"out", tools::PipelineTensorAttr::Of(8, {1})});
  ASSERT_TRUE(tools::WritePipelineFile(pipeline, path).ok());
  auto file = LoadPipelineFile(path);
  ASSERT_TRUE(file.ok()) << file.status();
  EXPECT_EQ((*file)->root()->name()->str(), "p");

  std::string bytes = tools::ReadFile(path);
  // A FlatBuffer starts with a 4-byte root offset, followed by the 4-byte identifier. Overwriting
  // bytes 4 to 7 with text of equal length leaves every offset intact, so only the identifier is
  // wrong.
  bytes.replace(4, 4, "TVPX");
  tools::WriteFile(path, bytes);
  EXPECT_EQ(LoadPipelineFile(path).status(),
            absl::InvalidArgumentError("Provided serialized buffer does not contain the expected "
                                       "type; magic bytes mismatch (expected TVPD)"));
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace tolvane
