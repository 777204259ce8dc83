// The device manager and its placement resolver, over fake drivers.
#include "tolvane/device/inference/device_manager.h"

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tolvane/device/inference/device_driver_registry.h"
#include "tolvane/device/inference/host_local_allocator.h"
#include "tools/pipeline/fake_device_driver.h"
#include "tools/pipeline/pipeline_writer.h"
#include "tools/testing/log_capture.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The name is what placements and targets are matched against, so a test picks it to suit its
// pipeline. The queue count sets how many indexes, such as tflite:1, can be resolved.
std::unique_ptr<tools::FakeDeviceDriver> FakeDriver(std::string name, int queues = 1,
                                                    bool host_visible = false) {
  tools::FakeDriverOptions options;
  options.name = std::move(name);
  options.dispatch_queue_count = queues;
  options.host_visible_memory = host_visible;
  return std::make_unique<tools::FakeDeviceDriver>(options);
}

// A pipeline with one executable per target text "type:arch:inference".
std::unique_ptr<PipelineFile> Pipeline(const std::string& name,
                                       const std::vector<std::string>& targets) {
  tools::Pipeline pipeline;
  pipeline.name = name;
  for (const std::string& text : targets) {
    const Target target = *Target::FromString(text);
    tools::PipelineExecutable& executable = pipeline.executables.emplace_back();
    // The name is built from the parsed target: pipeline "enc" with "tflite:cpu:fixed" gives
    // "enc_cpu_fixed", the text that the log expectations below look for.
    executable.name =
        name + "_" + target.device_arch + "_" + InferenceTypeString(target.inference_type);
    executable.target = tools::PipelineTarget{target.device_type, target.device_arch,
                                              static_cast<uint8_t>(target.inference_type)};
    executable.variants.push_back(
        tools::FakeVariant("fake_identity", 1, {{"in", tools::PipelineTensorAttr::Of(8, {4})}},
                           {{"out", tools::PipelineTensorAttr::Of(8, {4})}}));
  }
  const std::vector<uint8_t> bytes = tools::WritePipeline(pipeline);
  return *PipelineFile::FromString(kPipelineFileIdentifier,
                                   std::string(bytes.begin(), bytes.end()));
}

// Each text is a device name with an optional queue index, as in "fake:1".
std::vector<DevicePlacement> Placements(std::initializer_list<const char*> texts) {
  std::vector<DevicePlacement> placements;
  for (const char* text : texts) placements.push_back(DevicePlacement::FromString(text));
  return placements;
}

// ------------------------------------------------------------------ resolver

TEST(DevicePlacementResolverTest, NamedAndUnnamedPlacements) {
  DevicePlacementResolver resolver;
  // Even a default placement fails while no driver is registered, with its own status code so that
  // callers can tell it from an unknown name.
  EXPECT_EQ(resolver.Resolve(DevicePlacement()).status(),
            absl::FailedPreconditionError(
                "No drivers have been registered; unable to resolve placement"));
  auto tflite = FakeDriver("tflite", 2);
  auto nop = FakeDriver("nop");
  resolver.Register(tflite.get());
  EXPECT_EQ(
      resolver.Resolve(DevicePlacement::FromString("other:0")).status(),
      absl::NotFoundError("Unable to resolve placement as driver 'other' was not found; other:0"));
  // The number after the colon indexes the dispatch queues from 0, so this is the second of two.
  EXPECT_EQ(*resolver.Resolve(DevicePlacement::FromString("tflite:1")),
            tflite->dispatch_queues()[1]);
  EXPECT_EQ(*resolver.Resolve(DevicePlacement::FromString(":5")), tflite->dispatch_queues()[0])
      << "an unnamed placement ignores its queue index";

  resolver.Register(nop.get());
  // The same unknown name gives another error once two drivers are registered: InvalidArgument
  // that names 'nop', the one registered last, where a lone driver gave NotFound.
  EXPECT_EQ(resolver.Resolve(DevicePlacement::FromString("other:0")).status(),
            absl::InvalidArgumentError(
                "Driver 'nop' unable to resolve placement meant for another driver: other:0"));
  EXPECT_EQ(*resolver.ResolveForAllocator(nop->allocator()), nop.get());
  // An allocator that belongs to no driver, so the reverse lookup has to fail.
  HostLocalAllocator stranger;
  EXPECT_EQ(
      resolver.ResolveForAllocator(&stranger).status(),
      absl::NotFoundError("Unable to find a device driver that provides the specified allocator"));
}

TEST(DevicePlacementResolverTest, UnnamedPlacementsFollowTheTargets) {
  // fake is registered first but no target names it, so a choice by registration order alone would
  // show up as a wrong driver here.
  DevicePlacementResolver resolver;
  auto fake = FakeDriver("fake");
  auto tflite = FakeDriver("tflite");
  resolver.Register(fake.get());
  resolver.Register(tflite.get());
  {
    tools::LogCapture log;
    const int verbosity = FLAGS_v;
    // The message is a VLOG(1) line, so the verbosity must be raised for it to be captured; it is
    // put back at once because the flag is global. Registering the same driver a second time just
    // logs.
    FLAGS_v = 1;
    resolver.Register(tflite.get());
    FLAGS_v = verbosity;
    EXPECT_EQ(log.Count(google::GLOG_INFO, "Device driver tflite already registered"), 1);
  }
  const Target targets[] = {*Target::FromString("tflite:cpu:float"),
                            *Target::FromString("other:x:float")};
  // The first target names tflite, so the default placement skips fake and takes tflite's first
  // queue.
  EXPECT_EQ(*resolver.ResolveForTargets(DevicePlacement(), targets), tflite->dispatch_queues()[0]);
  // The span starts at the second target, leaving other:x:float, which neither driver can load.
  EXPECT_EQ(
      resolver.ResolveForTargets(DevicePlacement(), absl::MakeConstSpan(targets + 1, 1)).status(),
      absl::NotFoundError("Unable to resolve default placement as no driver was not found "
                          "that can load the available targets [other:x:float]"));
  // With fake alone neither target fits, and the error must list both, in the order given.
  DevicePlacementResolver only_fake;
  only_fake.Register(fake.get());
  EXPECT_EQ(only_fake.ResolveForTargets(DevicePlacement(), targets).status(),
            absl::NotFoundError("Unable to resolve default placement as no driver was not found "
                                "that can load the available targets [tflite:cpu:float, "
                                "other:x:float]"));
}

// ------------------------------------------------------------------- manager

class DeviceManagerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process-wide registry keeps its entries; register once.
    (void)tools::RegisterFakeDriver(DeviceDriverRegistry::Get(), [] {
      // These options make the registry's driver answer to the name "tflite". Only
      // RegisterDeviceType goes through the registry; drivers passed to Adopt bypass it.
      tools::FakeDriverOptions options;
      options.name = "tflite";
      options.separate_transfer_queue = false;
      return options;
    }());
  }

  // Hands the driver to the manager and returns a raw pointer for later comparisons. It is taken
  // before the move and stays valid as long as manager_ lives.
  tools::FakeDeviceDriver* Adopt(std::unique_ptr<tools::FakeDeviceDriver> driver) {
    tools::FakeDeviceDriver* raw = driver.get();
    EXPECT_TRUE(manager_.RegisterDevice(std::move(driver)).ok());
    return raw;
  }

  DeviceManager manager_;
};

TEST_F(DeviceManagerTest, RegisteringADeviceTypeTwiceMakesOneDriver) {
  tools::LogCapture log;
  const int verbosity = FLAGS_v;
  FLAGS_v = 1;
  ASSERT_TRUE(manager_.RegisterDeviceType("tflite").ok());
  // The second call finds that "tflite" already resolves and returns before the log line, hence
  // the expected count of 1.
  ASSERT_TRUE(manager_.RegisterDeviceType("tflite").ok());
  FLAGS_v = verbosity;
  EXPECT_EQ(log.Count(google::GLOG_INFO, "DeviceManager registering new driver for device type"),
            1);
  EXPECT_EQ((*manager_.ResolvePlacement(DevicePlacement()))->name(), "tflite0");
  // An unknown type fails to resolve and is then looked up in the registry, whose error is
  // returned unchanged.
  EXPECT_EQ(manager_.RegisterDeviceType("unknown"),
            absl::NotFoundError("Driver factory not registered: unknown"));
}

TEST_F(DeviceManagerTest, LoadsTheRankedExecutableForEachDriver) {
  tools::FakeDeviceDriver* tflite = Adopt(FakeDriver("tflite"));
  // The pipeline itself could be loaded, so the refusal comes from the empty placement list alone.
  EXPECT_EQ(manager_.LoadPipeline(Pipeline("enc", {"tflite:cpu:float"}), {}, nullptr).status(),
            absl::InvalidArgumentError("At least one device placement is required to load a "
                                       "pipeline; even if it's {}"));

  tools::LogCapture log;
  const int verbosity = FLAGS_v;
  FLAGS_v = 1;
  // Reverses file order, so [float, fixed] becomes [fixed, float]. The manager takes the first fit
  // per driver, so the fixed executable must be loaded.
  auto fixed_first = [](std::vector<const ExecutableDef*>* executables) {
    std::reverse(executables->begin(), executables->end());
  };
  auto set = manager_.LoadPipeline(Pipeline("enc", {"tflite:cpu:float", "tflite:cpu:fixed"}),
                                   Placements({"tflite"}), fixed_first);
  // Restored before the first ASSERT, which can leave the test early and would otherwise pass the
  // raised verbosity on to later tests.
  FLAGS_v = verbosity;
  ASSERT_TRUE(set.ok()) << set.status();
  ASSERT_EQ((*set)->executables().size(), 1u);
  EXPECT_EQ((*set)->executables()[0]->target().ToString(), "tflite:cpu:fixed");
  EXPECT_EQ((*set)->executables()[0]->driver(), tflite);
  // Expects exactly these lines in this order. The targets are listed in file order and the
  // available executables in ranked order, which shows that ranking happens between the two.
  EXPECT_THAT(log.Texts(google::GLOG_INFO),
              ElementsAre("Loading pipeline 'enc' for placements [tflite]...",
                          "Resolving placements [tflite] to drivers with available targets "
                          "[tflite:cpu:float, tflite:cpu:fixed]...",
                          " - resolved placement 'tflite' to driver tflite as 'tflite'",
                          "Available executables in pipeline 'enc' (post-rank/filter): "
                          "enc_cpu_fixed tflite:cpu:fixed, enc_cpu_float tflite:cpu:float",
                          " - loading executable 'enc_cpu_fixed' with target 'tflite:cpu:fixed' "
                          "for driver tflite using placements [tflite]",
                          "Pipeline 'enc' loaded as 1 executables"));

  // A filter that removes everything must end in the same error as a pipeline that had nothing to
  // offer.
  auto none = [](std::vector<const ExecutableDef*>* executables) { executables->clear(); };
  EXPECT_EQ(
      manager_.LoadPipeline(Pipeline("enc", {"tflite:cpu:float"}), Placements({"tflite"}), none)
          .status(),
      absl::NotFoundError("Pipeline 'enc' has no matching executable for the requested "
                          "placements: [tflite]; available executables: "));
  // The placement names its driver, so it resolves even with an empty target list; the load fails
  // later, for want of candidates.
  EXPECT_EQ(manager_.LoadPipeline(Pipeline("empty", {}), Placements({"tflite"}), nullptr).status(),
            absl::NotFoundError("Pipeline 'empty' has no matching executable for the requested "
                                "placements: [tflite]; available executables: "));
}

TEST_F(DeviceManagerTest, DefaultPlacementsAndGroups) {
  tools::FakeDeviceDriver* fake = Adopt(FakeDriver("fake", 2));
  tools::FakeDeviceDriver* tflite = Adopt(FakeDriver("tflite"));
  // The default placement goes to the first driver that can load a target.
  auto set =
      manager_.LoadPipeline(Pipeline("enc", {"tflite:cpu:float"}), {DevicePlacement()}, nullptr);
  ASSERT_TRUE(set.ok()) << set.status();
  EXPECT_EQ((*set)->executables()[0]->driver(), tflite);
  // The placement was empty when passed in; the driver sees it renamed to "tflite".
  EXPECT_THAT(tflite->loads(), ElementsAre("tflite"));

  // Two placements of one driver: one executable that gets both.
  auto grouped = manager_.LoadPipeline(Pipeline("enc", {"tflite:cpu:float", "fake:cpu:float"}),
                                       Placements({"fake:0", "fake:1"}), nullptr);
  ASSERT_TRUE(grouped.ok()) << grouped.status();
  ASSERT_EQ((*grouped)->executables().size(), 1u);
  // One entry with both placements means a single load call for the driver, not one per placement.
  EXPECT_THAT(fake->loads(), ElementsAre("fake:0 fake:1"));

  // One executable per driver.
  auto both = manager_.LoadPipeline(Pipeline("enc", {"tflite:cpu:float", "fake:cpu:float"}),
                                    Placements({"tflite", "fake:1"}), nullptr);
  ASSERT_TRUE(both.ok()) << both.status();
  ASSERT_EQ((*both)->executables().size(), 2u);
  // The order follows the placements, tflite then fake, and not the registration, where fake came
  // first.
  EXPECT_EQ((*both)->executables()[0]->driver(), tflite);
  EXPECT_EQ((*both)->executables()[1]->driver(), fake);

  // Both placements resolve and tflite has a candidate, so the general "no matching executable"
  // check passes. The failure comes from the search per driver and therefore names fake.
  EXPECT_EQ(manager_
                .LoadPipeline(Pipeline("enc", {"tflite:cpu:float"}), Placements({"tflite", "fake"}),
                              nullptr)
                .status(),
            absl::NotFoundError("Pipeline enc has no available executable for driver fake "
                                "handling placements fake"));
}

TEST_F(DeviceManagerTest, LoadExecutableFiles) {
  Adopt(FakeDriver("fake"));
  std::unique_ptr<PipelineFile> pipeline = Pipeline("enc", {"fake:cpu:float"});
  // def points into the pipeline's data. The shared pointer below is captured by two release
  // callbacks and also stays in this test, so def is still valid for the second load.
  const ExecutableDef* def = pipeline->root()->executables()->Get(0);
  std::shared_ptr<PipelineFile> shared(std::move(pipeline));
  auto set =
      manager_.LoadExecutable(ExecutableFile::Create(def, [shared] {}), Placements({"fake"}));
  ASSERT_TRUE(set.ok()) << set.status();
  EXPECT_EQ((*set)->name(), "enc_cpu_float");
  // LoadExecutable has no check of its own for empty placements; the message is that of the
  // executable set, which was given nothing.
  EXPECT_EQ(manager_.LoadExecutable(ExecutableFile::Create(def, [shared] {}), {}).status(),
            absl::InvalidArgumentError("One or more executables required"));
}

TEST_F(DeviceManagerTest, AllocatorsAndBuffers) {
  tools::FakeDeviceDriver* fake = Adopt(FakeDriver("fake"));
  Adopt(FakeDriver("other"));
  EXPECT_EQ(manager_.FindCompatibleAllocator(MemoryType::kDeviceLocal, BufferUsage::kDispatch, {})
                .status(),
            absl::InvalidArgumentError("No placements provided"));
  EXPECT_EQ(*manager_.FindCompatibleAllocator(MemoryType::kDeviceLocal, BufferUsage::kDispatch,
                                              Placements({"fake"})),
            fake->allocator());
  // Both names resolve, but the two fake drivers do not accept each other's device-local buffers,
  // so the error is about the allocators and not about a placement.
  const std::vector<DevicePlacement> both = Placements({"fake", "other"});
  EXPECT_EQ(manager_.FindCompatibleAllocator(MemoryType::kDeviceLocal, BufferUsage::kDispatch, both)
                .status(),
            absl::NotFoundError("No single allocator found that is compatible with all "
                                "placements"));

  // When no allocator serves every placement (here one names no driver),
  // the fallback is plain host memory.
  const std::vector<DevicePlacement> unserved = Placements({"fake", "missing"});
  auto fallback = manager_.TryAllocateDeviceVisibleBuffer(MemoryType::kHostLocal, BufferUsage::kAll,
                                                          16, unserved);
  ASSERT_TRUE(fallback.ok()) << fallback.status();
  // The fallback adds no device visibility: the buffer has just the type that was asked for.
  EXPECT_EQ(MemoryTypeString((*fallback)->memory_type()), "kHostLocal");
  EXPECT_EQ(
      manager_.AllocateDeviceVisibleBuffer(MemoryType::kHostLocal, BufferUsage::kAll, 16, unserved)
          .status()
          .code(),
      absl::StatusCode::kNotFound);
  // The two methods have the same signature, so one loop over member pointers checks that they
  // refuse alike. The placements share no device-local allocator, yet the error is about the
  // memory type, because that is checked first.
  for (auto allocate : {&DeviceManager::TryAllocateDeviceVisibleBuffer,
                        &DeviceManager::AllocateDeviceVisibleBuffer}) {
    EXPECT_EQ(
        (manager_.*allocate)(MemoryType::kDeviceLocal, BufferUsage::kAll, 16, both).status(),
        absl::InvalidArgumentError("Host-local buffers require the kHostLocal bit: kDeviceLocal"));
  }
  // The mirror case: host memory is refused before the placements are searched.
  EXPECT_EQ(
      manager_.AllocateDeviceLocalBuffer(MemoryType::kHostLocal, BufferUsage::kAll, 16, both)
          .status(),
      absl::InvalidArgumentError("Device-local buffers require the kDeviceLocal bit: kHostLocal"));
  // The path that succeeds: with one placement there is nothing to compare, and the buffer must
  // come from that driver's own allocator.
  auto local = manager_.AllocateDeviceLocalBuffer(MemoryType::kDeviceLocal, BufferUsage::kDispatch,
                                                  16, Placements({"fake"}));
  ASSERT_TRUE(local.ok()) << local.status();
  EXPECT_EQ((*local)->allocator(), fake->allocator());
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace tolvane
