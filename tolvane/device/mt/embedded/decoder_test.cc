/*
 * Runs the decoder on a small test model whose scores and attention can be worked out by hand, and
 * compares the results with literal numbers. TestModel supplies the pipelines and the spec,
 * Handles turns the pipeline files into what Create takes, TwoSequences and Encodings form the
 * input of Run, and Atten computes the attention a step should return. The tests share a few
 * sizes: two batch rows with two hypotheses each, so four slots, and four source positions.
 * Changing the model's table or sizes therefore shifts expected values across the tests. The load
 * test starts from this working model and breaks one thing per case.
 */
#include "tolvane/device/mt/embedded/decoder.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tensorflow/lite/kernels/register.h"
#include "tolvane/device/inference/device_driver_registry.h"
#include "tolvane/device/inference/driver/tflite/tflite_driver.h"
#include "tolvane/device/inference/scheduler.h"
#include "tolvane/device/ops/beam_search.h"
#include "tools/pipeline/fake_device_driver.h"
#include "tools/pipeline/nmt_test_pipelines.h"
#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"
#include "tools/tflite/nmt_test_models.h"

namespace tolvane {
namespace device {
namespace mt {
namespace embedded {
namespace {

using inference::DataType;
using inference::Scheduler;
using inference::Tensor;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::SizeIs;

using Rows = std::vector<std::vector<DecodedSequence>>;
using Files = std::map<std::string, std::vector<uint8_t>>;

class DecoderTest : public ::testing::Test {
 protected:
  // Both registrations drop their status, since a second registration in the same process may
  // report an error that does not matter to these tests.
  static void SetUpTestSuite() {
    // Registered once per process; later suites find it there.
    inference::RegisterTfliteDriver(
        std::make_shared<::tflite::ops::builtin::BuiltinOpResolverWithXNNPACK>(false), 1)
        .IgnoreError();
    // The device that counts the embedding pipeline's dispatches.
    tools::FakeDriverOptions options;
    // The name is the link: the step-counting test sets embedding_device to "counting" and
    // registers its own driver under the same name and memory setting with its scheduler. All
    // three places have to agree.
    options.name = "counting";
    options.host_visible_memory = true;
    tools::RegisterFakeDriver(inference::DeviceDriverRegistry::Get(), options).IgnoreError();
  }
};

// Two rows of four positions, two hypotheses each, over the worked-example
// bigram table (start word 3, end word 0): every row finishes [1 end]
// (-0.5 - 0.2) and [2 1 end] (-1.0 - 0.3 - 0.2) and keeps them, after
// three steps.
tools::RuntimeTestModel TestModel() {
  // Two rows times two hypotheses give the four slots that the shape checks and the storage
  // arithmetic further down count on.
  tools::RuntimeTestModel m;
  m.batch_size = 2;
  m.max_length = 4;
  m.beam_size = 2;
  m.bigram = tools::WorkedExampleBigram();
  return m;
}

// The bytes are copied into a string first, so the caller's vector may be a temporary, as it is in
// Handles(m.Files()).
std::shared_ptr<const FileHandle> Handle(const std::vector<uint8_t>& bytes) {
  return std::make_shared<StringFileHandle>(std::string(bytes.begin(), bytes.end()));
}

// Keeps the file names as keys, so a case that replaces the bytes under one name changes just that
// pipeline.
ResourceMap Handles(const Files& files) {
  ResourceMap map;
  for (const auto& [name, bytes] : files) map[name] = Handle(bytes);
  return map;
}

// Row 0 holds four ids, row 1 two: the batch pads row 1's last two positions.
Batch TwoSequences() {
  // The first argument bounds the sequence length and the second the number of rows. They equal
  // the model's 4 and 2, because Run compares the row bound itself with the model's and not the
  // number of sequences added.
  Batch batch(4, 2, /*reverse_source=*/false, /*time_major=*/true);
  // Id 0 is the end word. Stored by position first, the ids begin 1, 2 (position 0 of both rows),
  // then 2, 0 (position 1).
  EXPECT_TRUE(batch.AddSequence({"a", "b", "c", "."}, {1, 2, 1, 0}));
  EXPECT_TRUE(batch.AddSequence({"b", "."}, {2, 0}));
  return batch;
}

// Encodings [4, 2, 1], time-major: row 0 0.25 0.5 0.75 1.0, row 1 1.25 1.5
// and 9 at its padding positions (never attended to).
std::unique_ptr<Tensor> Encodings() {
  auto tensor = *Tensor::Allocate(DataType::kFloat32, {4, 2, 1});
  // The values are listed position by position, so 0.25 and 1.25 are position 0 of rows 0 and 1.
  // The 9s stand out in a result if padding were ever attended to.
  EXPECT_TRUE(
      tensor->WriteQuantized(std::vector<float>{0.25f, 1.25f, 0.5f, 1.5f, 0.75f, 9.0f, 1.0f, 9.0f})
          .ok());
  return tensor;
}

// The attention the test model gives at a step: the row's encodings plus its
// padding count (row 0: 0, row 1: 2) plus the sum of the words fed so far.
std::vector<float> Atten(int row, float word_sum) {
  // Row 1 starts from 1.25 and 1.5 plus its padding count 2, which gives 3.25 and 3.5. It has two
  // entries, not four, because the decoder cuts attention to the row's own length. Atten(1, 3) is
  // thus 6.25, 6.5.
  std::vector<float> values =
      row == 0 ? std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f} : std::vector<float>{3.25f, 3.5f};
  for (float& v : values) v += word_sum;
  return values;
}

std::vector<float> Reversed(std::vector<float> row) {
  std::reverse(row.begin(), row.end() - 1);
  return row;
}

// Checks ids, scores and attention of both hypotheses in both rows, for each way of loading and
// for both source orders.
TEST_F(DecoderTest, DecodesTheWorkedExampleTokenByToken) {
  struct Case {
    const char* name;
    bool from_directory;
    bool keep_source_order;
  };
  // The two handle cases differ only in the order flag, and the directory case repeats the first
  // with files read from disk, so a difference in results points at one cause.
  const Case cases[] = {{"handles, source order kept", false, true},
                        {"handles, source reversed", false, false},
                        {"directory, source order kept", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const tools::RuntimeTestModel m = TestModel();
    TranslationModelSpec spec = m.Spec();
    // With the flag off, the decoder is expected to hand back each attention row with all entries
    // but the last reversed. Ids and scores are the same either way.
    spec.mutable_model_params()->set_keep_source_order(c.keep_source_order);
    // Declared before the decoder and so destroyed after it: the files stay on disk for the
    // decoder's whole life.
    tools::TempDir dir("decoder_test");
    absl::StatusOr<std::unique_ptr<Decoder>> decoder;
    if (c.from_directory) {
      for (const auto& [name, bytes] : m.Files()) {
        tools::WriteFile(dir.path() / name, std::string(bytes.begin(), bytes.end()));
      }
      decoder = Decoder::Create(std::make_shared<Scheduler>(), spec, dir.path().string());
    } else {
      decoder = Decoder::Create(std::make_shared<Scheduler>(), spec, Handles(m.Files()));
    }
    ASSERT_TRUE(decoder.ok()) << decoder.status();

    // Twice: every run starts over from the init state.
    for (int run = 0; run < 2; ++run) {
      // Starts with one stale row. A Run that appended instead of replacing would leave three rows
      // and fail the size check.
      Rows out = {{DecodedSequence()}};  // replaced
      ASSERT_TRUE((*decoder)->Run(TwoSequences(), *Encodings(), &out).ok());
      ASSERT_THAT(out, SizeIs(2));
      for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        // Builds the expected attention in source order and reverses it only in the case where the
        // decoder does so too.
        auto order = [&](std::vector<float> v) {
          return c.keep_source_order ? v : Reversed(std::move(v));
        };
        ASSERT_THAT(out[row], SizeIs(2));
        // [1 end]: fed 3, then 1.
        EXPECT_THAT(out[row][0].ids, ElementsAre(1, 0));
        // Hypotheses come best first. The score is the plain sum of the word scores, -0.5 - 0.2,
        // not divided by the length, so the shorter -0.7 stands before the longer -1.5.
        EXPECT_FLOAT_EQ(out[row][0].score, -0.7f);
        // There is one attention row per output word, the end word included. The word sums are 3
        // after the start word and 3 + 1 = 4 after word 1.
        EXPECT_THAT(out[row][0].atten_probs,
                    ElementsAre(order(Atten(row, 3)), order(Atten(row, 4))));
        // [2 1 end]: fed 3, 2, 1; its last step's state came from the slot
        // that held [2] (the back-pointer), not from its own slot's [1].
        EXPECT_THAT(out[row][1].ids, ElementsAre(2, 1, 0));
        EXPECT_FLOAT_EQ(out[row][1].score, -1.5f);
        // The sums run 3, 3 + 2 = 5, 5 + 1 = 6. Had the last step taken the state of its own slot,
        // which had been fed 3 and 1, the last sum would be 5 and this check would fail.
        EXPECT_THAT(out[row][1].atten_probs,
                    ElementsAre(order(Atten(row, 3)), order(Atten(row, 5)), order(Atten(row, 6))));
      }
    }
    // The reversal, spelled out: [a b c e] -> [c b a e].
    if (!c.keep_source_order) {
      // Uses literal numbers, not Reversed, so a mistake in that helper cannot hide the same
      // mistake in the decoder.
      Rows out;
      ASSERT_TRUE((*decoder)->Run(TwoSequences(), *Encodings(), &out).ok());
      // In source order row 0 is 3.25 3.5 3.75 4.0 (encodings plus word sum 3); the first three
      // entries swap ends and 4.0 stays last.
      EXPECT_THAT(out[0][0].atten_probs[0], ElementsAre(3.75f, 3.5f, 3.25f, 4.0f));
      // With two entries only one stands before the end position, so the reversal changes nothing
      // here.
      EXPECT_THAT(out[1][0].atten_probs[0], ElementsAre(6.25f, 6.5f));
    }
  }
}

// A batch may hold fewer sequences than its row bound. The model still computes both rows, but the
// output must not contain one for the unused row.
TEST_F(DecoderTest, OutputHasOneRowPerSequence) {
  const tools::RuntimeTestModel m = TestModel();
  auto decoder = Decoder::Create(std::make_shared<Scheduler>(), m.Spec(), Handles(m.Files()));
  ASSERT_TRUE(decoder.ok()) << decoder.status();
  // The bound stays at the model's 2 although only one sequence is added; a bound of 1 would be
  // refused by Run.
  Batch one(4, 2, false, true);
  ASSERT_TRUE(one.AddSequence({"a"}, {1}));
  Rows out;
  ASSERT_TRUE((*decoder)->Run(one, *Encodings(), &out).ok());
  ASSERT_THAT(out, SizeIs(1));
  EXPECT_THAT(out[0][0].ids, ElementsAre(1, 0));
  // One source id leaves three padding positions, so the attention base is 0.25 + 3 = 3.25. The
  // word sums 3 and 4 are added to it, and each row has a single entry for the single source
  // position.
  EXPECT_THAT(out[0][0].atten_probs,
              ElementsAre(ElementsAre(3.25f + 3.0f), ElementsAre(3.25f + 4.0f)));
}

// The embedding pipeline runs on a recording fake device, so the steps taken
// can be counted: one embedding dispatch per step.
TEST_F(DecoderTest, StepsEndAtTheBoundOrWhenTheSearchMayStop) {
  // The bound on steps is the ratio times the longest source in the batch. Each source here has
  // one id, so the bound equals the ratio.
  struct Case {
    const char* name;
    int ratio;
    int steps;
    // Only row 0 is compared, best hypothesis first. [2 1 0] needs three steps, so under a bound
    // of 2 the second hypothesis is [2 0] instead.
    std::vector<std::vector<int32_t>> row0_ids;
  };
  const Case cases[] = {
      // No step: nothing runs, every row comes back empty.
      {"ratio 0", 0, 0, {}},
      // One source id x 2: the bound cuts the search after two steps.
      {"bound 2", 2, 2, {{1, 0}, {2, 0}}},
      // Bound 8, but the search may stop after its third step.
      {"bound 8", 8, 3, {{1, 0}, {2, 1, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tools::RuntimeTestModel m = TestModel();
    // Moves just the embedding pipeline to the recording device. It runs once for all slots in a
    // step, so its dispatches count steps and not words or hypotheses.
    m.embedding_device = "counting";
    TranslationModelSpec spec = m.Spec();
    spec.mutable_model_params()->mutable_decoder_params()->set_decode_length_ratio(c.ratio);
    tools::FakeDriverOptions options;
    options.name = "counting";
    options.host_visible_memory = true;
    auto driver = std::make_unique<tools::FakeDeviceDriver>(options);
    // The raw pointer is taken before ownership moves to the device manager, as the test reads the
    // recorded requests after Run. The scheduler must stay alive until then.
    tools::FakeDeviceDriver* fake = driver.get();
    auto scheduler = std::make_shared<Scheduler>();
    // A new scheduler and driver per case start the record empty, so the counts of different cases
    // do not add up.
    ASSERT_TRUE(scheduler->device_manager()->RegisterDevice(std::move(driver)).ok());
    auto decoder = Decoder::Create(scheduler, spec, Handles(m.Files()));
    ASSERT_TRUE(decoder.ok()) << decoder.status();

    Batch batch(4, 2, false, true);
    ASSERT_TRUE(batch.AddSequence({"a"}, {1}));
    ASSERT_TRUE(batch.AddSequence({"b"}, {2}));
    Rows out;
    ASSERT_TRUE((*decoder)->Run(batch, *Encodings(), &out).ok());
    int dispatches = 0;
    // The record is not cleared after Create, so the count of 0 for ratio 0 also shows that
    // loading dispatches nothing.
    for (const std::string& request : fake->requests()) {
      if (request.find(" dispatch ") != std::string::npos) ++dispatches;
    }
    EXPECT_EQ(dispatches, c.steps);
    // Two rows are expected even when no step ran; in that case row 0 is there but holds no
    // hypotheses.
    ASSERT_THAT(out, SizeIs(2));
    std::vector<std::vector<int32_t>> ids;
    for (const DecodedSequence& s : out[0]) ids.push_back(s.ids);
    EXPECT_EQ(ids, c.row0_ids);
  }
}

TEST_F(DecoderTest, StepBoundIsCappedByTheSearchBudget) {
  tools::RuntimeTestModel m = TestModel();
  TranslationModelSpec spec = m.Spec();
  // The value itself fits in 32 bits, but multiplied by four source ids it is 8,000,000,000, which
  // does not.
  spec.mutable_model_params()->mutable_decoder_params()->set_decode_length_ratio(2000000000);
  auto decoder = Decoder::Create(std::make_shared<Scheduler>(), spec, Handles(m.Files()));
  ASSERT_TRUE(decoder.ok()) << decoder.status();
  // Four slots of one record (20 bytes) and four attention entries each.
  EXPECT_EQ((*decoder)->max_steps_cap(), ops::BeamSearch::kMaxStorageBytes / (4 * (20 + 16)));
  // Four ids x 2e9 would overflow and exhaust the search; the run is capped
  // and the search stops by itself after three steps.
  Rows out;
  ASSERT_TRUE((*decoder)->Run(TwoSequences(), *Encodings(), &out).ok());
  ASSERT_THAT(out, SizeIs(2));
  EXPECT_THAT(out[0][1].ids, ElementsAre(2, 1, 0));
}

// Covers input that Run turns down, plus the empty batch, which succeeds. In all of these cases
// the caller's output must stay as it was.
TEST_F(DecoderTest, RunRefusesWhatDoesNotFitTheModel) {
  const tools::RuntimeTestModel m = TestModel();
  auto decoder = Decoder::Create(std::make_shared<Scheduler>(), m.Spec(), Handles(m.Files()));
  ASSERT_TRUE(decoder.ok()) << decoder.status();
  // One row with one recognisable hypothesis. If Run cleared or replaced the output before its
  // checks, the size or the id 7 would no longer match.
  const Rows untouched = {{DecodedSequence{1.5f, {7}, {{0.5f}}}}};

  struct Case {
    const char* name;
    Batch batch;
    std::unique_ptr<Tensor> encodings;
    absl::StatusCode code;
    std::string message;
  };
  Batch empty(4, 2, false, true);
  // Holds a single sequence, which would fit the model. It is refused for its bound of 4 alone.
  Batch wide(4, 4, false, true);
  ASSERT_TRUE(wide.AddSequence({"a"}, {1}));
  // The batch's own bound is raised to 5 so that adding five ids succeeds and the refusal comes
  // from Run.
  Batch long_batch(5, 2, false, true);
  ASSERT_TRUE(long_batch.AddSequence({"a", "b", "c", "d", "e"}, {1, 2, 1, 2, 0}));
  std::vector<Case> cases;
  cases.push_back({"empty batch", empty, Encodings(), absl::StatusCode::kOk, ""});
  cases.push_back({"row bound", wide, Encodings(), absl::StatusCode::kInvalidArgument,
                   "Max batch size does not match: 4 in batch but 2 in model."});
  cases.push_back({"too long", long_batch, Encodings(), absl::StatusCode::kInvalidArgument,
                   "A sequence of 5 ids exceeds the model's maximum of 4"});
  // Four values are offered where the feed's shape [4,2,1] takes eight. The batch itself is good,
  // so the encodings are the only thing wrong.
  cases.push_back({"short encodings", TwoSequences(), *Tensor::Allocate(DataType::kFloat32, {4, 1}),
                   absl::StatusCode::kInvalidArgument, "do not fit feed 'src_enc'"});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rows out = untouched;
    const absl::Status status = (*decoder)->Run(c.batch, *c.encodings, &out);
    EXPECT_EQ(status.code(), c.code) << status;
    EXPECT_THAT(std::string(status.message()), HasSubstr(c.message));
    ASSERT_THAT(out, SizeIs(1));
    EXPECT_EQ(out[0][0].ids, untouched[0][0].ids);
  }
  // The message exactly, with the model's bound of 8.
  tools::RuntimeTestModel eight = TestModel();
  // Here the batch bound of 4 is smaller than the model's 8 and is refused as well: the two must
  // be equal, and a batch that would merely fit is not enough.
  eight.batch_size = 8;
  auto wide_decoder =
      Decoder::Create(std::make_shared<Scheduler>(), eight.Spec(), Handles(eight.Files()));
  ASSERT_TRUE(wide_decoder.ok()) << wide_decoder.status();
  Rows out;
  EXPECT_EQ(std::string((*wide_decoder)->Run(wide, *Encodings(), &out).message()),
            "Max batch size does not match: 4 in batch but 8 in model.");
}

// A model that does not keep the decoder's contract is refused when it loads.
TEST_F(DecoderTest, LoadRefusesModelsThatDoNotFit) {
  using Mutate = std::function<void(tools::RuntimeTestModel*, TranslationModelSpec*, Files*)>;
  // Rewrites one pipeline of the test model.
  auto pipeline = [](const char* which, std::function<void(tools::Pipeline*)> change) -> Mutate {
    // The returned function holds a copy of the change, because it runs later, in the loop over
    // the cases. It rebuilds the named pipeline from that case's model, edits it and overwrites
    // the file; the spec is left alone.
    return [which, change](tools::RuntimeTestModel* m, TranslationModelSpec*, Files* files) {
      const std::string name = which;
      // Any name other than the init and embed pipelines selects the step pipeline, so a misspelt
      // name would edit that one.
      tools::Pipeline p = name == kDecoderInitPipeline    ? m->DecoderInit()
                          : name == kDecoderEmbedPipeline ? m->DecoderEmbed()
                                                          : m->DecoderStep();
      change(&p);
      (*files)[tools::RuntimeTestFile(name)] = tools::WritePipeline(p);
    };
  };
  // Returns a reference into the pipeline, not a copy, so what rename and reshape write through it
  // ends up in the file.
  auto edges = [](tools::Pipeline* p, bool inputs) -> std::vector<tools::PipelineEdge>& {
    auto& v = p->executables[0].variants[0];
    return inputs ? v.inputs : v.outputs;
  };
  // Changes only the name of an edge. Its shape stays right, so the load has to fail on the lookup
  // by name.
  auto rename = [&](const char* which, bool input, int index, const char* to) {
    return pipeline(which, [=](tools::Pipeline* p) { edges(p, input)[index].name = to; });
  };
  // Changes only the declared shape. The name still resolves, so the load has to fail on the
  // layout check.
  auto reshape = [&](const char* which, bool input, int index, std::vector<int32_t> shape) {
    return pipeline(which, [=](tools::Pipeline* p) { edges(p, input)[index].attr->shape = shape; });
  };
  // Edits the spec and leaves the files as built, so the two disagree or the parameter is bad in
  // itself.
  auto params = [](std::function<void(TranslationModelParams*)> change) -> Mutate {
    return [change](tools::RuntimeTestModel*, TranslationModelSpec* spec, Files*) {
      change(spec->mutable_model_params());
    };
  };
  struct Case {
    const char* name;
    Mutate mutate;
    absl::StatusCode code;
    std::string message;
  };
  // Each case breaks one thing and names the code and a part of the message. The state shapes {16}
  // and {2,8} hold equally many values, which shows that the first dimension has to be the slot
  // count 4 and a matching total is not enough. The init state needs one row per batch row, 2, and
  // not one per slot.
  const Case cases[] = {
      {"no step pipeline reference",
       [](tools::RuntimeTestModel*, TranslationModelSpec* spec, Files*) {
         // Relies on the step pipeline's reference being the last one in the spec.
         spec->mutable_pipeline_refs()->RemoveLast();
       },
       absl::StatusCode::kNotFound, "Unable to find a pipeline ref for 'decoder_step_0'"},
      {"no src_enc feed", rename(kDecoderInitPipeline, true, 0, "encodings"),
       absl::StatusCode::kNotFound, "Feed tensor 'src_enc' not found"},
      {"no src_enc_padding feed", rename(kDecoderInitPipeline, true, 1, "padding"),
       absl::StatusCode::kNotFound, "Feed tensor 'src_enc_padding' not found"},
      {"no embs fetch", rename(kDecoderEmbedPipeline, false, 0, "embeddings"),
       absl::StatusCode::kNotFound, "Fetch tensor 'embs' not found"},
      {"no log_probs fetch", rename(kDecoderStepPipeline, false, 0, "scores"),
       absl::StatusCode::kNotFound, "Fetch tensor 'log_probs' not found"},
      {"no atten_probs fetch", rename(kDecoderStepPipeline, false, 1, "attention"),
       absl::StatusCode::kNotFound, "Fetch tensor 'atten_probs' not found"},
      {"step_ids not one per slot", reshape(kDecoderEmbedPipeline, true, 0, {2, 1}),
       absl::StatusCode::kInvalidArgument, "Feed 'step_ids' of pipeline"},
      {"log_probs not a row per slot", reshape(kDecoderStepPipeline, false, 0, {1, 1, 5}),
       absl::StatusCode::kInvalidArgument, "Fetch 'log_probs' holds 5 values"},
      {"atten_probs not the maximum length", reshape(kDecoderStepPipeline, false, 1, {4, 3}),
       absl::StatusCode::kInvalidArgument, "Fetch 'atten_probs' holds 12 values; expected 4 x 4"},
      {"state without the slot axis", reshape(kDecoderStepPipeline, false, 2, {16}),
       absl::StatusCode::kInvalidArgument, "must hold one row per hypothesis slot (4)"},
      {"state fetch with fewer rows than slots", reshape(kDecoderStepPipeline, false, 2, {2, 8}),
       absl::StatusCode::kInvalidArgument, "must hold one row per hypothesis slot (4)"},
      {"init state with fewer rows than the batch", reshape(kDecoderInitPipeline, false, 0, {1, 4}),
       absl::StatusCode::kInvalidArgument,
       "Init state 'acc' float32 [1,4] must give every batch row (2)"},
      {"max batch size 0", params([](TranslationModelParams* p) { p->set_max_batch_size(0); }),
       absl::StatusCode::kInvalidArgument, "The batch size bound must be positive, got 0"},
      {"max sequence length 0",
       params([](TranslationModelParams* p) { p->set_max_sequence_length(0); }),
       absl::StatusCode::kInvalidArgument, "The sequence length bound must be positive, got 0"},
      {"search rows differ from the batch",
       params([](TranslationModelParams* p) { p->mutable_beam_search_params()->set_num_rows(1); }),
       absl::StatusCode::kInvalidArgument, "must run max_batch_size (2) rows"},
      {"negative ratio", params([](TranslationModelParams* p) {
         // Only negative values are refused; 0 loads and means that no step is taken.
         p->mutable_decoder_params()->set_decode_length_ratio(-1);
       }),
       absl::StatusCode::kInvalidArgument, "Negative decode_length_ratio -1"},
      {"one step past the search budget", params([](TranslationModelParams* p) {
         // Two rows of 4,194,304 hypotheses make 8,388,608 slots, about 302 million bytes for one
         // step at 36 bytes each. The pipelines are built for four slots and would not fit either,
         // so the expected code also pins that the budget is checked before the slot shapes.
         p->mutable_beam_search_params()->set_beam_size(1 << 22);
       }),
       absl::StatusCode::kResourceExhausted, "exceeds the search budget"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Model, spec and files are built anew for each case, so one case's damage does not reach the
    // next.
    tools::RuntimeTestModel m = TestModel();
    TranslationModelSpec spec = m.Spec();
    Files files = m.Files();
    c.mutate(&m, &spec, &files);
    auto decoder = Decoder::Create(std::make_shared<Scheduler>(), spec, Handles(files));
    ASSERT_FALSE(decoder.ok());
    EXPECT_EQ(decoder.status().code(), c.code) << decoder.status();
    EXPECT_THAT(std::string(decoder.status().message()), HasSubstr(c.message));
  }
}

// Checks the helpers with which a caller can build the encodings tensor from plain floats without
// knowing the feed's layout.
TEST_F(DecoderTest, ProjectedEncodingsHaveTheInitFeedsLayout) {
  const tools::RuntimeTestModel m = TestModel();
  auto decoder = Decoder::Create(std::make_shared<Scheduler>(), m.Spec(), Handles(m.Files()));
  ASSERT_TRUE(decoder.ok()) << decoder.status();
  auto attr = (*decoder)->DescribeProjectedEncodingsTensor();
  ASSERT_TRUE(attr.ok()) << attr.status();
  EXPECT_EQ(attr->DebugStringShort(), "float32 [4,2,1]");
  // These are the values of Encodings() in the same order, so Run must give the attention known
  // from the other tests.
  auto tensor = (*decoder)->CreateProjectedEncodingsTensor(
      {0.25f, 1.25f, 0.5f, 1.5f, 0.75f, 9.0f, 1.0f, 9.0f});
  ASSERT_TRUE(tensor.ok()) << tensor.status();
  Rows out;
  ASSERT_TRUE((*decoder)->Run(TwoSequences(), **tensor, &out).ok());
  // Row 1 is checked because it would show a mixed-up layout: 6.25 6.5, then 7.25 7.5, come out
  // only if its values sit at the second place of each position.
  EXPECT_THAT(out[1][0].atten_probs, ElementsAre(Atten(1, 3), Atten(1, 4)));
  // One value for a tensor of eight elements is an error, not a partial fill.
  EXPECT_THAT(std::string((*decoder)->CreateProjectedEncodingsTensor({1.0f}).status().message()),
              HasSubstr("Src/dst mismatch during quantization"));
}

}  // namespace
}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace tolvane
