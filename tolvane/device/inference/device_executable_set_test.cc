/*
 * Builds small pipelines in memory, loads them with a fake driver and checks the
 * DeviceExecutableSet made from the result. The helpers form a chain: Edge describes a tensor,
 * Variant a stride with its edges, LoadExecutable turns variants into a loaded executable, and the
 * fixture's Create collects these and calls DeviceExecutableSet::Create. The tests then cover the
 * strides common to the executables, the sorting of edges by stride axis and state, refused
 * inputs, and lookup by placement or by driver.
 */
#include "tolvane/device/inference/device_executable_set.h"

#include <sstream>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tolvane/device/inference/pipeline_file.h"
#include "tools/pipeline/fake_device_driver.h"
#include "tools/pipeline/pipeline_writer.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// An axis of -1 means no stride axis; EdgeMap below expects such an edge in the general or state
// lists, not in the strided ones. The tensor attribute is the same for every edge, so the tests
// tell edges apart by name, axis and count.
tools::PipelineEdge Edge(const char* name, int axis = -1) {
  tools::PipelineEdge edge(name, tools::PipelineTensorAttr::Of(8, {2, 4}));
  edge.dispatch_stride_axis = axis;
  edge.graph_node_name = std::string("node_") + name;
  return edge;
}

tools::PipelineVariant Variant(int stride, std::vector<tools::PipelineEdge> inputs = {Edge("in")},
                               std::vector<tools::PipelineEdge> outputs = {Edge("out")}) {
  return tools::FakeVariant("fake_identity", stride, std::move(inputs), std::move(outputs));
}

// Loads executables of one pipeline on the fake driver.
class ExecutableSetTest : public ::testing::Test {
 protected:
  // Writes a pipeline with one executable to bytes and reads it back, so the driver gets real file
  // data. The default name is the one that the expected error messages contain.
  std::unique_ptr<DeviceExecutable> LoadExecutable(std::vector<tools::PipelineVariant> variants,
                                                   std::string name = "enc") {
    tools::Pipeline pipeline;
    tools::PipelineExecutable& executable = pipeline.executables.emplace_back();
    executable.name = std::move(name);
    executable.target = tools::PipelineTarget{"fake", "cpu", 0};
    executable.variants = std::move(variants);
    const std::vector<uint8_t> bytes = tools::WritePipeline(pipeline);
    auto file =
        *PipelineFile::FromString(kPipelineFileIdentifier, std::string(bytes.begin(), bytes.end()));
    const ExecutableDef* def = file->root()->executables()->Get(0);
    // def points into the file's data. The release callback holds this shared pointer, so the data
    // lives on after the method returns.
    std::shared_ptr<PipelineFile> shared(std::move(file));
    auto executable_file = ExecutableFile::Create(def, [shared] {});
    auto loaded = driver_.LoadExecutable(std::move(executable_file), {});
    EXPECT_TRUE(loaded.ok()) << loaded.status();
    return loaded.ok() ? *std::move(loaded) : nullptr;
  }

  absl::StatusOr<std::shared_ptr<DeviceExecutableSet>> Create(
      std::vector<std::vector<tools::PipelineVariant>> executables) {
    std::vector<std::unique_ptr<DeviceExecutable>> loaded;
    for (auto& variants : executables) loaded.push_back(LoadExecutable(std::move(variants)));
    return DeviceExecutableSet::Create(std::move(loaded));
  }

  tools::FakeDeviceDriver driver_;
};

TEST_F(ExecutableSetTest, SupportedStridesAreCommonToAllExecutables) {
  auto one = Create({{Variant(1), Variant(2), Variant(4)}});
  ASSERT_TRUE(one.ok()) << one.status();
  std::vector<int> strides;
  // Stride 0 is in the tried range and must come out unsupported, like the gaps 3, 5, 6 and 7.
  for (int s = 0; s < 8; ++s) {
    if ((*one)->SupportsDispatchStride(s)) strides.push_back(s);
  }
  EXPECT_THAT(strides, ElementsAre(1, 2, 4));

  tools::PipelineVariant unset = Variant(1);  // written as the default: absent
  auto two = Create({{Variant(1), Variant(2), Variant(4)}, {unset, Variant(4)}});
  ASSERT_TRUE(two.ok()) << two.status();
  // {1, 2, 4} and {1, 4} share 1 and 4; stride 2 drops out because the second executable lacks it.
  EXPECT_TRUE((*two)->SupportsDispatchStride(1));
  EXPECT_FALSE((*two)->SupportsDispatchStride(2));
  EXPECT_TRUE((*two)->SupportsDispatchStride(4));
  // 5000 is above the 4096 that Create accepts as a stride; asking for it must still give a plain
  // false.
  EXPECT_FALSE((*two)->SupportsDispatchStride(5000));
}

TEST_F(ExecutableSetTest, EdgeMap) {
  // The inputs get the indexes tokens 0, state_in 1 and mask 2, the outputs logits 0 and state_out
  // 1. The pairs expected below are (edge index, stride axis).
  tools::PipelineVariant variant =
      Variant(1, {Edge("tokens", 0), Edge("state_in", 0), Edge("mask")},
              {Edge("logits", 1), Edge("state_out")});
  variant.state_edges.push_back({"state_in", "state_out"});
  auto set = Create({{variant}});
  ASSERT_TRUE(set.ok()) << set.status();
  const ExecutableEdgeMap& map = (*set)->edge_map();
  EXPECT_THAT(map.general_inputs, ElementsAre(2));
  EXPECT_THAT(map.strided_inputs, ElementsAre(Pair(0, 0), Pair(1, 0)));
  // state_in is strided as well as state, so index 1 is in two input lists. state_out has no axis
  // and still is no general output: state edges stay out of that list.
  EXPECT_THAT(map.state_inputs, ElementsAre(1));
  EXPECT_THAT(map.general_outputs, ::testing::IsEmpty());
  EXPECT_THAT(map.strided_outputs, ElementsAre(Pair(0, 1)));
  EXPECT_THAT(map.state_outputs, ElementsAre(1));
  EXPECT_EQ(map.GetOutputDispatchStrideAxis(0), 1);
  EXPECT_EQ(map.GetOutputDispatchStrideAxis(1), std::nullopt);
  ASSERT_EQ((*set)->state_edges().size(), 1u);
  // Compares addresses: the state edge must point at the set's own input, not at a copy.
  EXPECT_EQ((*set)->state_edges()[0].input_edge, &(*set)->inputs()[1]);
  EXPECT_EQ((*set)->state_edges()[0].output, 1);
  EXPECT_EQ(FindIndexOfEdge((*set)->outputs(), "state_out"), 1);
  EXPECT_EQ(FindIndexOfEdge((*set)->outputs(), "missing"), -1);

  std::ostringstream json;
  (*set)->SerializeDebugJson(json);
  EXPECT_THAT(json.str(),
              ::testing::StartsWith("{\"name\": \"enc\", \"inputs\": [{\"name\": \"tokens\", "
                                    "\"graphNodeName\": \"node_tokens\", \"attr\": {\"dataType\": "
                                    "\"float32\", \"shape\": [2,4]}}, "));
  EXPECT_THAT(json.str(),
              ::testing::EndsWith("\"state_edges\": [{\"input\": 1, \"output\": 1}], "
                                  "\"executables\": [{\"target\": \"fake:cpu:float\"}]}"));
}

TEST_F(ExecutableSetTest, Refusals) {
  tools::PipelineVariant bad_state = Variant(1);
  bad_state.state_edges.push_back({"hidden", "out"});
  tools::PipelineVariant fewer = Variant(2, {}, {Edge("out")});
  // One row per refusal. Variant numbers in the messages count from 0, so the 1 << 30 (1073741824)
  // in the second place is reported for variant 1.
  struct Case {
    std::vector<std::vector<tools::PipelineVariant>> executables;
    absl::Status expected;
  } cases[] = {
      {{}, absl::InvalidArgumentError("One or more executables required")},
      {{{bad_state}}, absl::NotFoundError("State edge input 'hidden' not found on pipeline enc")},
      {{{Variant(1)}, {}}, absl::InvalidArgumentError("Executable enc has no variants")},
      {{{Variant(-1)}},
       absl::InvalidArgumentError(
           "Executable enc variant 0 has dispatch stride -1; expected 0 to 4096")},
      {{{Variant(1), Variant(1 << 30)}},
       absl::InvalidArgumentError(
           "Executable enc variant 1 has dispatch stride 1073741824; expected 0 to 4096")},
      {{{Variant(1), fewer}},
       absl::InvalidArgumentError("Executable enc variant 1 has 0 input edges; expected 1")},
  };
  for (Case& c : cases) EXPECT_EQ(Create(std::move(c.executables)).status(), c.expected);
}

TEST_F(ExecutableSetTest, Find) {
  tools::FakeDriverOptions options;
  options.name = "other";
  tools::FakeDeviceDriver other(options);
  auto set = Create({{Variant(1)}});
  ASSERT_TRUE(set.ok());
  // With a single executable in the set, a placement that names an unknown device still finds it.
  // Lookup by driver has no such leniency: the driver must be the one that loaded an executable.
  EXPECT_EQ(*(*set)->Find(DevicePlacement::FromString("anything:3")),
            (*set)->executables()[0].get());
  EXPECT_EQ(*(*set)->Find(&driver_), (*set)->executables()[0].get());
  EXPECT_EQ((*set)->Find(&other).status(),
            absl::NotFoundError(
                "Unable to find a registered executable for the given device in set enc"));
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace tolvane
