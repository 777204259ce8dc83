// A session over a TensorFlow Lite pipeline: created from the pipeline's
// bytes, run through the scheduler, results read on the host.
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tolvane/device/inference/device_driver_registry.h"
#include "tolvane/device/inference/driver/tflite/test_pipelines.h"
#include "tolvane/device/inference/driver/tflite/tflite_driver.h"
#include "tolvane/device/inference/inference_session_encoder.h"
#include "tolvane/device/inference/ir/command_encoder.h"
#include "tolvane/device/inference/scheduler.h"
#include "tolvane/device/mt/embedded/pipeline_ref.pb.h"

namespace tolvane {
namespace device {
namespace inference {
namespace driver {
namespace tflite {
namespace {

using ::testing::ElementsAre;
using namespace test_pipelines;  // NOLINT: the test pipelines

// Takes a single-executable model from serialized bytes to checked output. The driver is
// registered first, then a session is created, its input tensor filled, and a run and a read of
// "y" are encoded. Nothing is compared until the scheduler has executed the encoder. Each expected
// value exceeds its input by 1, 2, 3 and 4 in turn, so swapped or dropped elements would show.
TEST(TfliteSessionTest, RunsAPipelineFromItsBytes) {
  ASSERT_TRUE(RegisterTfliteDriver(MakeResolver(), 1, DeviceDriverRegistry::Get()).ok());
  const std::vector<uint8_t> bytes =
      tools::WritePipeline(OneExecutable({FloatAddVariant()}, {AddendBytes()}));
  PipelineRef ref;
  ref.set_name("encoder_embed_ids_0");
  ref.set_file("embed.tvp");
  const PipelineRef* refs[] = {&ref};
  // The key has to equal the ref's file, and the request below has to use the ref's name. The
  // spans only view the vector, so it must outlive their use.
  const absl::flat_hash_map<std::string, absl::Span<const uint8_t>> files = {
      {"embed.tvp", absl::MakeConstSpan(bytes)}};
  auto manager = std::make_shared<DeviceManager>();
  std::unique_ptr<InferenceSessionEncoder> session;
  const SessionRequest requests[] = {{"encoder_embed_ids_0", &session}};
  ASSERT_TRUE(CreatePipelineSessionEncoders(manager, files, refs, requests).ok());
  ASSERT_NE(session, nullptr);
  ASSERT_EQ(session->placements().size(), 1u);
  EXPECT_EQ(session->placements()[0].ToString(), "tflite");
  EXPECT_EQ(session->name(), "pipeline");

  auto x = *Tensor::Allocate(DataType::kFloat32, Shape{1, 4});
  ASSERT_TRUE(x->WriteQuantized(std::vector<float>{10, 20, 30, 40}).ok());
  ASSERT_TRUE(session->WriteFeedTensor("x", *x).ok());
  auto encoder = std::make_unique<CommandEncoder>();
  ASSERT_TRUE(session->EncodeRun(encoder.get()).ok());
  auto y = *Tensor::Allocate(DataType::kFloat32, Shape{1, 4});
  // Encoded after the run on the same encoder, so the read follows the computation that produces
  // "y".
  ASSERT_TRUE(session->EncodeReadFetchTensor(encoder.get(), "y", y.get()).ok());
  Scheduler scheduler(manager);
  // The encoder is moved away here, so everything must be encoded beforehand.
  ASSERT_TRUE(scheduler.Execute(std::move(encoder)).ok());
  std::vector<float> values;
  ASSERT_TRUE(y->ReadDequantized(&values).ok());
  EXPECT_THAT(values, ElementsAre(11, 22, 33, 44));
}

}  // namespace
}  // namespace tflite
}  // namespace driver
}  // namespace inference
}  // namespace device
}  // namespace tolvane
