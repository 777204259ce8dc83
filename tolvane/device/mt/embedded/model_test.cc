/*
 * Runs the model end to end on small in-memory pipelines and checks what its encoder and decoder
 * produce together. Create puts a fake device into a new scheduler, loads the model from
 * string-backed handles and keeps a pointer to the device, whose recorded requests show how often
 * the decoder stepped. The run tests compare decoded output, or check that it stays untouched. The
 * creation tests break pipeline references or withhold the handles and look for the matching
 * error.
 */
#include "tolvane/device/mt/embedded/model.h"

#include <memory>
#include <string>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tolvane/device/inference/device_driver_registry.h"
#include "tolvane/device/inference/inference_flags.h"
#include "tolvane/device/inference/scheduler.h"
#include "tools/pipeline/fake_device_driver.h"
#include "tools/pipeline/nmt_test_pipelines.h"
#include "tools/tflite/nmt_test_models.h"
#include "translating/offline/translator/tnmtv2/register_tflite_driver.h"

namespace tolvane {
namespace device {
namespace mt {
namespace embedded {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::SizeIs;
using inference::Scheduler;

using Rows = std::vector<std::vector<DecodedSequence>>;

class ModelTest : public ::testing::Test {
 protected:
  // The fake driver's name must match the embedding_device in TestModel. Create also gives its own
  // scheduler a device of that name, while the tests that pass a bare Scheduler register none
  // themselves.
  static void SetUpTestSuite() {
    translating::offline::translator::tnmtv2::RegisterTfliteDriver(1);
    tools::FakeDriverOptions options;
    options.name = "counting";
    options.host_visible_memory = true;
    tools::RegisterFakeDriver(inference::DeviceDriverRegistry::Get(), options).IgnoreError();
  }
};

// The decoder's embedding pipeline on a device that records its dispatches,
// one per decoder step.
struct CountingModel {
  // Not owned: the scheduler's device manager holds the driver, and after Create returns the model
  // keeps the scheduler alive. Check model.ok() before using the pointer, which may dangle if
  // creation failed.
  tools::FakeDeviceDriver* device = nullptr;
  absl::StatusOr<std::unique_ptr<Model>> model = absl::UnknownError("not created");

  int decoder_steps() const {
    int steps = 0;
    for (const std::string& request : device->requests()) {
      if (request.find(" dispatch ") != std::string::npos) ++steps;
    }
    return steps;
  }
};

tools::RuntimeTestModel TestModel() {
  tools::RuntimeTestModel m;
  m.bigram = tools::WorkedExampleBigram();
  // Indexed by source word id: the ids 1, 2, 3, 0 weigh 0.25, 0.5, 0.75 and 1.0.
  m.source_weights = {1.0f, 0.25f, 0.5f, 0.75f};
  m.embedding_device = "counting";
  return m;
}

ResourceMap Handles(const tools::RuntimeTestModel& m) {
  ResourceMap map;
  for (const auto& [name, bytes] : m.Files()) {
    map[name] = std::make_shared<StringFileHandle>(std::string(bytes.begin(), bytes.end()));
  }
  return map;
}

CountingModel Create(const tools::RuntimeTestModel& m) {
  tools::FakeDriverOptions options;
  options.name = "counting";
  options.host_visible_memory = true;
  auto driver = std::make_unique<tools::FakeDeviceDriver>(options);
  CountingModel counting;
  // The pointer is taken here because the move into RegisterDevice leaves driver null.
  counting.device = driver.get();
  auto scheduler = std::make_shared<Scheduler>();
  EXPECT_TRUE(scheduler->device_manager()->RegisterDevice(std::move(driver)).ok());
  counting.model = Model::Create(scheduler, m.Spec(), Handles(m));
  return counting;
}

TEST_F(ModelTest, EncodesThenDecodes) {
  CountingModel counting = Create(TestModel());
  ASSERT_TRUE(counting.model.ok()) << counting.model.status();
  Batch batch(4, 2, /*reverse_source=*/false, /*time_major=*/true);
  ASSERT_TRUE(batch.AddSequence({"b", "c", "d", "."}, {1, 2, 3, 0}));
  Rows out;
  ASSERT_TRUE((*counting.model)->Run(batch, &out).ok());
  ASSERT_THAT(out, SizeIs(1));
  EXPECT_THAT(out[0][0].ids, ElementsAre(1, 0));
  // Source weights 0.25 0.5 0.75 1.0 plus the words fed (3, then 3 + 1).
  EXPECT_THAT(out[0][0].atten_probs, ElementsAre(ElementsAre(3.25f, 3.5f, 3.75f, 4.0f),
                                                 ElementsAre(4.25f, 4.5f, 4.75f, 5.0f)));
  // Three steps for a first hypothesis of two ids, so the step count cannot be read off the output
  // length.
  EXPECT_EQ(counting.decoder_steps(), 3);
}

// The encoder's work is replayed per batch shape and the decoder's per step.
// Batches whose longest sentence changes, some shapes repeated with other
// words, through one model must decode exactly as a new model that records
// every run; the decoder's embedding runs on another device, so each step
// also orders its work across devices.
TEST_F(ModelTest, ReplaysAgreeWithFreshRunsOverChangingShapes) {
  tools::RuntimeTestModel m = TestModel();
  m.max_length = 6;
  constexpr int kVocab = 12;
  m.bigram.assign(kVocab, std::vector<float>(kVocab));
  // A linear congruential generator with a fixed seed fills the table, so repeated test runs use
  // the same scores. Unsigned overflow wraps by definition. The shift leaves 24 bits, which a
  // float holds exactly, and dividing by 2^24 gives a fraction below 1, so scores run from -0.1
  // down to about -4.1; 8388608 would give -2.1.
  uint32_t x = 12345;
  for (auto& row : m.bigram) {
    for (float& v : row) {
      x = x * 1664525u + 1013904223u;
      v = -0.1f - 4.0f * static_cast<float>(x >> 8) / 16777216.0f;
    }
  }
  m.source_weights.resize(kVocab);
  // A different weight for each word lets the attention values tell the words apart.
  for (int i = 0; i < kVocab; ++i) m.source_weights[i] = 0.125f * i;
  CountingModel replaying = Create(m);
  ASSERT_TRUE(replaying.model.ok()) << replaying.model.status();

  // The longest sentences have 3, 6, 3, 1, 3, 6 and 3 ids, so the length grows, shrinks and comes
  // back. The fifth batch repeats the first in full after other shapes have run.
  const std::vector<std::vector<std::vector<int32_t>>> batches = {
      {{1, 2, 3}, {4, 5}},    {{6, 7, 8, 9, 10, 0}, {1}}, {{2, 3, 4}, {11}},
      {{5}, {6}},             {{1, 2, 3}, {4, 5}},        {{7, 8, 9, 10, 11, 0}, {3, 0}},
      {{9, 8, 7}, {6, 5, 4}},
  };
  for (size_t i = 0; i < batches.size(); ++i) {
    SCOPED_TRACE(absl::StrCat("batch ", i));
    Batch batch(m.max_length, m.batch_size, /*reverse_source=*/false, /*time_major=*/true);
    for (const auto& ids : batches[i]) {
      ASSERT_TRUE(batch.AddSequence(std::vector<std::string>(ids.size(), "w"), ids));
    }
    Rows replayed;
    ASSERT_TRUE((*replaying.model)->Run(batch, &replayed).ok());

    // The flag is global, so it is off just while the fresh model is created and run. fresh_status
    // holds any failure until the flag is on again: an ASSERT in between would leave the test with
    // replay still off.
    absl::SetFlag(&FLAGS_command_buffer_replay, false);
    CountingModel fresh_model = Create(m);
    Rows fresh;
    absl::Status fresh_status = fresh_model.model.ok()
                                    ? (*fresh_model.model)->Run(batch, &fresh)
                                    : fresh_model.model.status();
    absl::SetFlag(&FLAGS_command_buffer_replay, true);
    ASSERT_TRUE(fresh_status.ok()) << fresh_status;

    ASSERT_EQ(replayed.size(), fresh.size());
    for (size_t r = 0; r < fresh.size(); ++r) {
      ASSERT_EQ(replayed[r].size(), fresh[r].size()) << "row " << r;
      ASSERT_FALSE(fresh[r].empty()) << "row " << r;
      for (size_t h = 0; h < fresh[r].size(); ++h) {
        EXPECT_EQ(replayed[r][h].ids, fresh[r][h].ids) << "row " << r << " hypothesis " << h;
        // Exact equality, with no tolerance: a replay has to give the same floats as a fresh run.
        EXPECT_EQ(replayed[r][h].score, fresh[r][h].score) << "row " << r << " hypothesis " << h;
        EXPECT_EQ(replayed[r][h].atten_probs, fresh[r][h].atten_probs)
            << "row " << r << " hypothesis " << h;
      }
    }
  }
}

// Nothing to encode, or an encoder failure: the decoder never runs and the
// output stays as it was.
TEST_F(ModelTest, RunsTheDecoderOnlyOnEncodings) {
  struct Case {
    const char* name;
    Batch batch;
    std::string error;
  };
  Batch empty(4, 2, false, true);
  Batch batch_major(4, 2, false, false);
  ASSERT_TRUE(batch_major.AddSequence({"b"}, {1}));
  // Allows three rows where the test model has two. The batch holds one sentence, so it is the
  // bound and not the row count that is refused.
  Batch wide(4, 3, false, true);
  ASSERT_TRUE(wide.AddSequence({"b"}, {1}));
  const Case cases[] = {
      {"empty batch", empty, ""},
      {"batch-major batch", batch_major, "time-major"},
      {"other row bound", wide, "Max batch size does not match: 3 in batch but 2 in model."},
  };
  CountingModel counting = Create(TestModel());
  ASSERT_TRUE(counting.model.ok()) << counting.model.status();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A marker row goes in, so clearing the output or appending to it would show in the checks
    // below.
    Rows out = {{DecodedSequence{0.5f, {9}, {}}}};
    const absl::Status status = (*counting.model)->Run(c.batch, &out);
    if (c.error.empty()) {
      EXPECT_TRUE(status.ok()) << status;
    } else {
      EXPECT_THAT(std::string(status.message()), HasSubstr(c.error));
    }
    ASSERT_THAT(out, SizeIs(1));
    EXPECT_THAT(out[0][0].ids, ElementsAre(9));
    EXPECT_EQ(counting.decoder_steps(), 0);
  }
}

TEST_F(ModelTest, CreationFailsAtTheFirstBrokenPart) {
  struct Case {
    const char* name;
    void (*change)(TranslationModelSpec*);
    std::string error;
  };
  const Case cases[] = {
      {"no encoder layer",
       [](TranslationModelSpec* spec) { spec->mutable_pipeline_refs(1)->set_name("unused"); },
       "so it needs 1 layer pipelines"},
      {"no decoder step",
       [](TranslationModelSpec* spec) { spec->mutable_pipeline_refs(4)->set_name("unused"); },
       "Unable to find a pipeline ref for 'decoder_step_0'"},
      {"both broken: the encoder's error",
       [](TranslationModelSpec* spec) {
         // Reference 0 is the encoder's embedding and 4 the decoder's step. With both renamed, the
         // encoder's error must win because the encoder loads first.
         spec->mutable_pipeline_refs(0)->set_name("unused");
         spec->mutable_pipeline_refs(4)->set_name("unused");
       },
       "Unable to find a pipeline ref for 'encoder_embed_ids_0'"},
  };
  const tools::RuntimeTestModel m = TestModel();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new spec for each case keeps one change from carrying over into the next. The handles stay
    // complete; just the references are broken.
    TranslationModelSpec spec = m.Spec();
    c.change(&spec);
    auto model = Model::Create(std::make_shared<Scheduler>(), spec, Handles(m));
    ASSERT_FALSE(model.ok());
    EXPECT_THAT(std::string(model.status().message()), HasSubstr(c.error));
  }
}

// Handles are used whenever the map holds any; an empty map opens the files
// from the (empty) model directory, where they are not.
TEST_F(ModelTest, EmptyHandleMapMeansTheDirectoryForm) {
  const tools::RuntimeTestModel m = TestModel();
  auto model = Model::Create(std::make_shared<Scheduler>(), m.Spec(), ResourceMap());
  ASSERT_FALSE(model.ok());
  // The pipeline's file name in the message shows that loading went looking for the file itself.
  EXPECT_THAT(std::string(model.status().message()), HasSubstr("encoder_embed_ids_0.tvp"));
}

}  // namespace
}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace tolvane
