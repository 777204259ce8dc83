// Selecting executables of multi-target pipelines by the inference flags.
// Fake drivers registered as "tflite" and "fake" stand for the device types;
// no driver is registered for "gpu".
#include "tolvane/device/inference/inference_flags.h"

#include "absl/flags/flag.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tolvane/device/inference/device_driver_registry.h"
#include "tolvane/device/inference/device_manager.h"
#include "tools/pipeline/fake_device_driver.h"
#include "tools/pipeline/pipeline_writer.h"

namespace tolvane {
namespace device {
namespace inference {
namespace flags {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Sets up fake drivers, writes pipelines in memory and runs the selection on them. A test sets
// flags, calls Write and then inspects the targets or the surviving executables.
class InferenceFlagsTest : public ::testing::Test {
 protected:
  // Runs once for the suite because the registry is shared by the process. The registration result
  // is dropped on purpose, so it does not decide whether a test passes.
  static void SetUpTestSuite() {
    for (const char* name : {"tflite", "fake"}) {
      tools::FakeDriverOptions options;
      options.name = name;
      (void)tools::RegisterFakeDriver(DeviceDriverRegistry::Get(), options);
    }
  }

  // Flags are global to the process; without this reset a test would inherit the selection of the
  // one before it.
  void TearDown() override {
    for (auto* flag : {&FLAGS_inference_device, &FLAGS_inference_engine, &FLAGS_inference_arch,
                       &FLAGS_inference_type}) {
      absl::SetFlag(flag, "");
    }
  }

  // A pipeline with one executable per target text; executables are named by
  // their targets.
  const PipelineDef* Write(const std::vector<std::string>& targets, bool with_target = true) {
    tools::Pipeline pipeline;
    pipeline.name = "enc";
    for (const std::string& text : targets) {
      // The text is parsed even when with_target is false, so it must be a valid target in both
      // cases.
      const Target target = *Target::FromString(text);
      tools::PipelineExecutable& executable = pipeline.executables.emplace_back();
      executable.name = text;
      if (with_target) {
        executable.target = tools::PipelineTarget{target.device_type, target.device_arch,
                                                  static_cast<uint8_t>(target.inference_type)};
      }
      // The executables share the same variant, so they differ in name and target, which is what
      // selection is tested on.
      executable.variants.push_back(
          tools::FakeVariant("fake_identity", 1, {{"in", tools::PipelineTensorAttr::Of(8, {4})}},
                             {{"out", tools::PipelineTensorAttr::Of(8, {4})}}));
    }
    const std::vector<uint8_t> bytes = tools::WritePipeline(pipeline);
    file_ =
        *PipelineFile::FromString(kPipelineFileIdentifier, std::string(bytes.begin(), bytes.end()));
    // The pointer refers to data held by file_. It stays usable until the next Write replaces the
    // file or a test gives the file away.
    return file_->root();
  }

  static std::vector<std::string> Texts(const std::vector<Target>& targets) {
    std::vector<std::string> texts;
    for (const Target& target : targets) texts.push_back(target.ToString());
    return texts;
  }

  // The executables that survive filtering and ranking, by name.
  std::vector<std::string> Selected(const PipelineDef* pipeline) {
    // Uses the three steps in the order that production code does: find, filter, rank. Ranking
    // unfiltered executables could abort in IndexOf.
    const std::vector<Target> targets = *FindTargetsMatchingFlags(*pipeline);
    std::vector<const ExecutableDef*> executables(pipeline->executables()->begin(),
                                                  pipeline->executables()->end());
    FilterExecutablesToTargets(&executables, targets);
    RankExecutablesByFlags(&executables);
    std::vector<std::string> names;
    for (const ExecutableDef* executable : executables) names.push_back(executable->name()->str());
    return names;
  }

  // Owns the data behind the pointer that Write last returned.
  std::unique_ptr<PipelineFile> file_;
};

// The gpu entry has no driver and must drop out everywhere. Preferred entries are deliberately not
// first, so ranking has to move them.
const std::vector<std::string> kTargets = {
    "tflite:cpu:float", "gpu:adreno:float", "tflite:arm:mixed",
    "tflite:cpu:fixed", "fake:cpu:float",   "tflite:arm:float",
};

// The rows show the rules of the lists: a filled device list wins over the engine list, empty
// pieces vanish, and " fake" with its space matches nothing. "quint8" selects the target written
// as fixed, so both names parse to the same type. "single" is unknown and leaves just float in
// force.
TEST_F(InferenceFlagsTest, SelectionByFlags) {
  struct Case {
    const char* device;
    const char* engine;
    const char* arch;
    const char* type;
    std::vector<std::string> expected;
  } cases[] = {
      // Every target with a registered driver, in file order.
      {"",
       "",
       "",
       "",
       {"tflite:cpu:float", "tflite:arm:mixed", "tflite:cpu:fixed", "fake:cpu:float",
        "tflite:arm:float"}},
      {"",
       "tflite",
       "",
       "",
       {"tflite:cpu:float", "tflite:arm:mixed", "tflite:cpu:fixed", "tflite:arm:float"}},
      {"fake", "tflite", "", "", {"fake:cpu:float"}},
      {",,fake,", "", "", "", {"fake:cpu:float"}},
      {" fake", "", "", "", {}},
      {"gpu", "", "", "", {}},
      // Arch preference first, then the inference type.
      {"tflite",
       "",
       "arm,cpu",
       "mixed,float,fixed",
       {"tflite:arm:mixed", "tflite:arm:float", "tflite:cpu:float", "tflite:cpu:fixed"}},
      {"tflite", "", "cpu", "fixed,float", {"tflite:cpu:fixed", "tflite:cpu:float"}},
      {"", "", "", "quint8", {"tflite:cpu:fixed"}},
      {"tflite", "", "", "single,float", {"tflite:cpu:float", "tflite:arm:float"}},
  };
  const PipelineDef* pipeline = Write(kTargets);
  for (const Case& c : cases) {
    // Each case sets the four flags, so no value is carried over from the previous row.
    absl::SetFlag(&FLAGS_inference_device, c.device);
    absl::SetFlag(&FLAGS_inference_engine, c.engine);
    absl::SetFlag(&FLAGS_inference_arch, c.arch);
    absl::SetFlag(&FLAGS_inference_type, c.type);
    EXPECT_THAT(Selected(pipeline), ElementsAreArray(c.expected))
        << c.device << "|" << c.engine << "|" << c.arch << "|" << c.type;
  }
}

// Equal targets are not merged; the result has one entry per accepted executable.
TEST_F(InferenceFlagsTest, EqualTargetsGiveOneEntryEach) {
  const PipelineDef* pipeline = Write({"tflite:cpu:float", "tflite:cpu:float"});
  EXPECT_THAT(Texts(*FindTargetsMatchingFlags(*pipeline)),
              ElementsAre("tflite:cpu:float", "tflite:cpu:float"));
}

TEST_F(InferenceFlagsTest, PipelinesWithoutTargetsOrExecutables) {
  // A missing target is an error for the pipeline, unlike a missing list of executables, which
  // gives an empty result.
  EXPECT_EQ(FindTargetsMatchingFlags(*Write({"tflite:cpu:float"}, false)).status(),
            absl::InvalidArgumentError("No target specified"));
  EXPECT_THAT(*FindTargetsMatchingFlags(*Write({})), IsEmpty());
  std::vector<const ExecutableDef*> none;
  FilterExecutablesToTargets(&none, {});
  EXPECT_THAT(none, IsEmpty());
}

TEST_F(InferenceFlagsTest, TheManagerLoadsTheBestExecutableForTheFlags) {
  DeviceManager manager;
  ASSERT_TRUE(manager.RegisterDeviceType("tflite").ok());
  // Two tflite executables remain, arm:mixed and arm:float. Mixed comes first in the file, so
  // getting float at index 0 proves that the ranking was applied.
  absl::SetFlag(&FLAGS_inference_arch, "arm");
  absl::SetFlag(&FLAGS_inference_type, "float,mixed");
  const PipelineDef* pipeline = Write(kTargets);
  // The targets must be taken before file_ is moved into LoadPipeline; they are separate values,
  // and pipeline is not used after the move.
  const std::vector<Target> targets = *FindTargetsMatchingFlags(*pipeline);
  auto set = manager.LoadPipeline(std::move(file_), {DevicePlacement()},
                                  [&targets](std::vector<const ExecutableDef*>* executables) {
                                    FilterExecutablesToTargets(executables, targets);
                                    RankExecutablesByFlags(executables);
                                  });
  ASSERT_TRUE(set.ok()) << set.status();
  EXPECT_EQ((*set)->executables()[0]->target().ToString(), "tflite:arm:float");

  const std::vector<DevicePlacement> placements = FilterPlacementsToExecutables(
      {DevicePlacement(), DevicePlacement::FromString("fake:1")}, **set);
  // Stops the test here if a placement was dropped, before the elements are indexed.
  ASSERT_EQ(placements.size(), 2u);
  // The unnamed placement takes the name of the driver found for it, while the named one comes
  // back with its queue index intact.
  EXPECT_EQ(placements[0].ToString(), "tflite");
  EXPECT_EQ(placements[0].queue_index, DevicePlacement::kAnyQueue);
  EXPECT_EQ(placements[1].ToString(), "fake:1");
}

// The value "a" occurs at 0 and 2, and the first position wins.
TEST(IndexOfTest, FirstEqualElement) {
  EXPECT_EQ(IndexOf(std::vector<std::string>{"a", "b", "a"}, "a"), 0);
  EXPECT_EQ(IndexOf(std::vector<InferenceType>{InferenceType::kMixed, InferenceType::kFloat},
                    InferenceType::kFloat),
            1);
  EXPECT_THAT(SplitFlagList("a,,b,"), ElementsAre("a", "b"));
  EXPECT_THAT(SplitFlagList(""), IsEmpty());
}

}  // namespace
}  // namespace flags
}  // namespace inference
}  // namespace device
}  // namespace tolvane
