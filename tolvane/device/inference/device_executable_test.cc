/*
 * Checks what a DeviceExecutable keeps from its file (driver, target, table and variant
 * attributes) and when it lets go of that file.
 */
#include "tolvane/device/inference/device_executable.h"

#include "gtest/gtest.h"
#include "tools/pipeline/fake_device_driver.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

TEST(DeviceExecutableTest, KeepsTargetTableAndVariantAttributes) {
  tools::Pipeline pipeline;
  tools::PipelineExecutable& with_variants = pipeline.executables.emplace_back();
  with_variants.name = "two_outputs";
  with_variants.target = tools::PipelineTarget{"fake", "arm", 1};
  // No shape is set, so this output must read back with an empty one, as "int32 []".
  tools::PipelineTensorAttr scalar;
  scalar.data_type = 6;
  with_variants.variants.push_back(tools::FakeVariant(
      "fake_identity", 1, {},
      {{"first", tools::PipelineTensorAttr::Quantized(3, {1, 8}, 128, 0.5)}, {"second", scalar}}));
  tools::PipelineExecutable& empty = pipeline.executables.emplace_back();
  empty.name = "empty";
  empty.target = tools::PipelineTarget{"fake", "", 0};
  const std::vector<uint8_t> bytes = tools::WritePipeline(pipeline);
  auto file = *WrapPipelineBuffer(bytes);

  tools::FakeDeviceDriver driver;
  // Counts runs of the release callback. The inner block ends the executable's life at a known
  // point, so the count can be checked as 0 before it and 1 after it.
  int released = 0;
  {
    DeviceExecutable executable(
        &driver, ExecutableFile::Create(file->root()->executables()->Get(0),
                                        [&released] { ++released; }));
    EXPECT_EQ(executable.driver(), &driver);
    EXPECT_EQ(executable.target().ToString(), "fake:arm:fixed");
    EXPECT_EQ(executable.def(), file->root()->executables()->Get(0));
    ASSERT_EQ(executable.variants().size(), 1u);
    const DeviceExecutable::Variant& variant = executable.variants()[0];
    EXPECT_TRUE(variant.input_attrs.empty());
    ASSERT_EQ(variant.output_attrs.size(), 2u);
    EXPECT_TRUE(TensorAttr::Equal(variant.output_attrs[0],
                                  TensorAttr(DataType::kUint8, Shape({1, 8}), {128, 0.5})));
    EXPECT_EQ(variant.output_attrs[1].DebugStringShort(), "int32 []");
    EXPECT_EQ(released, 0);
  }
  EXPECT_EQ(released, 1) << "the executable owns its file";

  // Construction without variants succeeds, although DeviceExecutableSet::Create refuses such an
  // executable. The release callback is empty here; file is still in scope and keeps the table
  // valid.
  DeviceExecutable without_variants(
      &driver, ExecutableFile::Create(file->root()->executables()->Get(1), {}));
  EXPECT_TRUE(without_variants.variants().empty());
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace tolvane
