// The runtime-based encoder over real TensorFlow Lite pipelines whose outputs
// are worked out by hand (tools/encoder_pipelines): embedding rows v, 100 v;
// layers that add up their input (forward half + 10 x backward half), their
// recurrent state, 1000 x a residual and 500 x a padding.
#include "tolvane/device/mt/embedded/encoder.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "absl/flags/flag.h"
#include "absl/strings/str_cat.h"
#include "tolvane/device/inference/inference_flags.h"
#include "tolvane/device/inference/scheduler.h"
#include "tools/encoder_pipelines/encoder_pipelines.h"
#include "tools/pipeline/pipeline_writer.h"
#include "tools/testing/temp_dir.h"
#include "translating/offline/translator/tnmtv2/register_tflite_driver.h"

namespace tolvane {
namespace device {
namespace mt {
namespace embedded {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::tools::EncoderTestLayer;
using ::tools::EncoderTestModel;

Batch MakeBatch(int length_ub, int batch_ub, const std::vector<std::vector<int32_t>>& sentences,
                bool time_major = true) {
  Batch batch(length_ub, batch_ub, /*reverse_source=*/false, time_major);
  for (const auto& ids : sentences) {
    EXPECT_TRUE(batch.AddSequence(std::vector<std::string>(ids.size(), "w"), ids));
  }
  return batch;
}

std::vector<float> Values(const inference::Tensor& tensor) {
  std::vector<float> values;
  EXPECT_TRUE(tensor.ReadDequantized(&values).ok());
  return values;
}

// `rows` of an [L, B, E] tensor followed by zero rows up to `length_ub`.
std::vector<float> WithZeroRows(std::vector<float> rows, size_t length_ub, size_t row_size) {
  rows.resize(length_ub * row_size, 0.0f);
  return rows;
}

class EncoderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { translating::offline::translator::tnmtv2::RegisterTfliteDriver(1); }

  absl::StatusOr<std::unique_ptr<Encoder>> Create(const TranslationModelSpec& spec,
                                                  const ResourceMap& files) {
    return Encoder::Create(scheduler_, spec, files);
  }
  absl::StatusOr<std::unique_ptr<Encoder>> Create(const EncoderTestModel& model) {
    return Create(model.Spec(), model.Files());
  }

  std::shared_ptr<inference::Scheduler> scheduler_ = std::make_shared<inference::Scheduler>();
};

// ------------------------------------------------------------------ results

struct EncodingCase {
  std::string name;
  EncoderTestModel model;
  int length_ub;
  std::vector<std::vector<int32_t>> sentences;
  // Rows 0 .. T - 1 of the encodings; the rest must be zeros.
  std::vector<float> rows;
};

EncoderTestLayer Layer(std::function<void(EncoderTestLayer&)> set) {
  EncoderTestLayer layer;
  set(layer);
  return layer;
}

std::vector<EncodingCase> EncodingCases() {
  std::vector<EncodingCase> cases;
  {
    // One recurrent layer: the encodings are its forward output, the running
    // sum of the embeddings; slot 1 holds one id and then padding ids 0.
    EncodingCase& c = cases.emplace_back();
    c.name = "one layer, rows past the longest sentence are zeros";
    c.length_ub = 10;
    c.sentences = {{1, 2, 4}, {3}};
    c.rows = {1, 100, 3, 300,  //
              3, 300, 3, 300,  //
              7, 700, 3, 300};
  }
  {
    // Layer 0's backward direction runs from the last position: step 0 reads
    // row 2 and writes row 2, so its rows hold suffix sums (slot 0: 7, 6, 4;
    // slot 1: 3, 0, 0). Layer 1 (not recurrent) gives fwd + 10 bak per row.
    EncodingCase& c = cases.emplace_back();
    c.name = "backward direction mirrors the steps";
    c.model.layers = {EncoderTestLayer(), Layer([](auto& l) { l.recurrent = false; })};
    c.length_ub = 4;
    c.sentences = {{1, 2, 4}, {3}};
    c.rows = {71, 7100, 33, 3300,  //
              63, 6300, 3, 300,    //
              47, 4700, 3, 300};
  }
  {
    // Slot 1's positions 1 and 2 are padding (1.0): layer 0 adds 500 per
    // padded step, forward at t and backward at T - 1 - t.
    EncodingCase& c = cases.emplace_back();
    c.name = "paddings of the step, forward and backward";
    c.model.layers = {Layer([](auto& l) { l.padding = true; }),
                      Layer([](auto& l) { l.recurrent = false; })};
    c.length_ub = 3;
    c.sentences = {{1, 2, 4}, {3}};
    c.rows = {71, 7100, 10033, 13300,  //
              63, 6300, 10503, 10800,  //
              47, 4700, 6003, 6300};
  }
  {
    // Layer 0 fetches a residual (2 x its input): layer 1 reads it. Layer 1
    // has no residual fetch, so it hands its own input (layer 0's output) to
    // layer 2. Layer 3 reads none.
    EncodingCase& c = cases.emplace_back();
    c.name = "residuals from a fetch, then from the layer input";
    c.model.batch = 1;
    c.model.width = 1;
    c.model.layers = {Layer([](auto& l) { l.residual_out = true; }),
                      Layer([](auto& l) {
                        l.residual_in = true;
                        l.recurrent = false;
                      }),
                      Layer([](auto& l) {
                        l.residual_in = true;
                        l.recurrent = false;
                      }),
                      Layer([](auto& l) {
                        l.recurrent = false;
                        l.backward = false;
                      })};
    c.length_ub = 2;
    c.sentences = {{1, 2}};
    c.rows = {256751, 519783};
  }
  {
    // The last layer takes a residual and the layer before it has no fetch:
    // that layer hands on its input (layer 0's output: 1 and 3), not what
    // layer 0 fetched (2 and 4).
    EncodingCase& c = cases.emplace_back();
    c.name = "the layer before the last hands on its input";
    c.model.batch = 1;
    c.model.width = 1;
    c.model.layers = {Layer([](auto& l) { l.residual_out = true; }),
                      Layer([](auto& l) { l.recurrent = false; }),
                      Layer([](auto& l) {
                        l.residual_in = true;
                        l.recurrent = false;
                        l.backward = false;
                      })};
    c.length_ub = 2;
    c.sentences = {{1, 2}};
    c.rows = {1341, 3253};
  }
  return cases;
}

TEST_F(EncoderTest, EncodesKnownValues) {
  for (const EncodingCase& c : EncodingCases()) {
    SCOPED_TRACE(c.name);
    auto encoder = Create(c.model);
    ASSERT_TRUE(encoder.ok()) << encoder.status();
    const Batch batch = MakeBatch(c.length_ub, c.model.batch, c.sentences);
    const size_t row_size = static_cast<size_t>(c.model.batch) * c.model.width;
    const std::vector<float> expected = WithZeroRows(c.rows, c.length_ub, row_size);
    // A second run starts every layer's state from zeros again.
    for (int run = 0; run < 2; ++run) {
      EncodedBatch out;
      ASSERT_TRUE((*encoder)->Run(batch, &out).ok());
      ASSERT_NE(out.encodings, nullptr);
      EXPECT_EQ(out.encodings->attr.shape.DebugString(),
                absl::StrCat("[", c.length_ub, ",", c.model.batch, ",", c.model.width, "]"));
      EXPECT_THAT(Values(*out.encodings), ElementsAreArray(expected)) << "run " << run;
    }
  }
}

// A run replays the work recorded for its batch's shape. Batches of changing
// shapes, some repeated with other ids and paddings, through one encoder
// must give exactly what a new encoder that records every run gives, on a
// model with every optional feed and fetch (backward halves, state,
// residuals handed on and copied, paddings); more shapes than are kept, so
// that dropped shapes are recorded again. An earlier result stays as it was
// when a later run of its shape replays.
TEST_F(EncoderTest, ReplaysAgreeWithFreshRunsOverChangingShapes) {
  EncoderTestModel model;
  model.width = 1;
  model.layers = {Layer([](auto& l) {
                    l.residual_out = true;
                    l.padding = true;
                  }),
                  Layer([](auto& l) { l.recurrent = false; }),
                  Layer([](auto& l) { l.residual_in = true; }),
                  Layer([](auto& l) {
                    l.residual_in = true;
                    l.padding = true;
                  })};
  auto replaying = Create(model);
  ASSERT_TRUE(replaying.ok()) << replaying.status();
  struct Run {
    int length_ub;
    std::vector<std::vector<int32_t>> sentences;
  };
  std::vector<Run> runs = {
      {4, {{1, 2, 3}, {4}}}, {4, {{5, 6}, {7, 1}}},     {6, {{1}, {2, 3, 4, 5, 6}}},
      {4, {{3, 2, 1}, {1}}}, {1, {{7}}},                {6, {{6, 5, 4, 3, 2}, {1}}},
      {4, {{2}, {6, 1}}},    {4, {{1, 2, 3, 4}, {5}}},
  };
  // Shapes (L, T) with L from 7 on, each new, to push the first ones out.
  for (int i = 0; i < static_cast<int>(Encoder::kRecordedShapes); ++i) {
    runs.push_back({7 + i, {{1 + i % 7, 2}, {3}}});
  }
  runs.push_back({4, {{2, 2, 2}, {5, 4}}});
  runs.push_back({6, {{4, 4}, {1, 2, 3, 4, 5}}});

  std::unique_ptr<inference::Tensor> first_result;
  std::vector<float> first_values;
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(absl::StrCat("run ", i));
    const Batch batch = MakeBatch(runs[i].length_ub, model.batch, runs[i].sentences);
    EncodedBatch replayed;
    ASSERT_TRUE((*replaying)->Run(batch, &replayed).ok());

    absl::SetFlag(&FLAGS_command_buffer_replay, false);
    auto fresh_encoder = Create(model);
    EncodedBatch fresh;
    absl::Status fresh_status = fresh_encoder.ok() ? (*fresh_encoder)->Run(batch, &fresh)
                                                   : fresh_encoder.status();
    absl::SetFlag(&FLAGS_command_buffer_replay, true);
    ASSERT_TRUE(fresh_status.ok()) << fresh_status;
    EXPECT_EQ(Values(*replayed.encodings), Values(*fresh.encodings));
    if (i == 0) {
      first_values = Values(*replayed.encodings);
      first_result = std::move(replayed.encodings);
    }
  }
  EXPECT_EQ(Values(*first_result), first_values);
}

// -------------------------------------------------------- batches refused

TEST_F(EncoderTest, EmptyBatchIsOkWithoutEncodings) {
  EncoderTestModel model;
  auto encoder = Create(model);
  ASSERT_TRUE(encoder.ok()) << encoder.status();
  EncodedBatch out;
  ASSERT_TRUE((*encoder)->Run(MakeBatch(4, 2, {{1}}), &out).ok());
  ASSERT_NE(out.encodings, nullptr);
  // An earlier result is not left behind for the empty batch.
  EXPECT_TRUE((*encoder)->Run(MakeBatch(4, 2, {}), &out).ok());
  EXPECT_EQ(out.encodings, nullptr);
}

TEST_F(EncoderTest, RefusesBatchesThatDoNotFitTheModel) {
  EncoderTestModel model;
  model.batch = 4;
  auto encoder = Create(model);
  ASSERT_TRUE(encoder.ok()) << encoder.status();
  struct Case {
    std::string name;
    Batch batch;
    std::string message;
  };
  const Case cases[] = {
      {"batch bound", MakeBatch(4, 2, {{1, 2}}),
       "Max batch size does not match: 2 in batch but 4 in model."},
      {"batch-major layout", MakeBatch(4, 4, {{1, 2}}, /*time_major=*/false),
       "The encoder needs a time-major batch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EncodedBatch out;
    EXPECT_EQ((*encoder)->Run(c.batch, &out), absl::InvalidArgumentError(c.message));
    EXPECT_EQ(out.encodings, nullptr);
  }
}

TEST_F(EncoderTest, RefusesTensorsBeyondThirtyTwoBitCounts) {
  EncoderTestModel model;
  model.batch = 1;
  model.width = 256;
  auto encoder = Create(model);
  ASSERT_TRUE(encoder.ok()) << encoder.status();
  // 2^22 positions x 1 sentence x 2 x 256 values is 2^31 elements.
  EncodedBatch out;
  EXPECT_EQ((*encoder)->Run(MakeBatch(Batch::kMaxEntries, 1, {{1}}), &out),
            absl::InvalidArgumentError("A batch of 4194304 positions by 1 sentences with "
                                       "embeddings of 256 values is too large for the "
                                       "encoder's tensors"));
  EXPECT_EQ(out.encodings, nullptr);
}

// ----------------------------------------------------------------- loading

TEST_F(EncoderTest, OrdersLayersByTheBytesOfTheirNames) {
  // Layer order is the names' byte order: the bare prefix, then _10, then
  // _2. Only the first layer takes embeddings (E wide), so a run succeeds
  // only in that order.
  EncoderTestModel model;
  model.layers = {Layer([](auto& l) { l.name = "encoder_swizzled_birnn_"; }),
                  Layer([](auto& l) { l.name = "encoder_swizzled_birnn_10"; }),
                  Layer([](auto& l) { l.name = "encoder_swizzled_birnn_2"; })};
  TranslationModelSpec spec = model.Spec();
  // References in another order, and one of the decoder's that the encoder
  // leaves alone.
  std::reverse(spec.mutable_pipeline_refs()->begin(), spec.mutable_pipeline_refs()->end());
  auto* decoder_ref = spec.add_pipeline_refs();
  decoder_ref->set_name("decoder_init_0");
  decoder_ref->set_file("decoder_init_0.tvp");
  auto encoder = Create(spec, model.Files());
  ASSERT_TRUE(encoder.ok()) << encoder.status();
  EXPECT_THAT((*encoder)->layer_names(),
              ElementsAre("encoder_swizzled_birnn_", "encoder_swizzled_birnn_10",
                          "encoder_swizzled_birnn_2"));
  EncodedBatch out;
  EXPECT_TRUE((*encoder)->Run(MakeBatch(2, 2, {{1, 2}}), &out).ok());
  EXPECT_NE(out.encodings, nullptr);
}

TEST_F(EncoderTest, LoadsFromFilesHandlesOrTheDirectory) {
  EncoderTestModel model;
  tools::TempDir dir("encoder_test");
  ASSERT_TRUE(model.WriteFiles(dir.path().string()).ok());
  const Batch batch = MakeBatch(2, 2, {{1, 2}, {3}});
  const std::vector<float> expected = {1, 100, 3, 300, 3, 300, 3, 300};

  // The handles of the encoder's files are kept; others are not.
  ResourceMap files = model.Files();
  files["decoder_init_0.tvp"] = std::make_shared<StringFileHandle>("not read");
  TranslationModelSpec spec = model.Spec();
  auto* decoder_ref = spec.add_pipeline_refs();
  decoder_ref->set_name("decoder_init_0");
  decoder_ref->set_file("decoder_init_0.tvp");
  auto from_handles = Create(spec, files);
  ASSERT_TRUE(from_handles.ok()) << from_handles.status();
  EXPECT_EQ((*from_handles)->file_handles().size(), 2u);
  EXPECT_EQ((*from_handles)->file_handles().count("decoder_init_0.tvp"), 0u);

  auto from_directory = Encoder::Create(scheduler_, model.Spec(), dir.path().string());
  ASSERT_TRUE(from_directory.ok()) << from_directory.status();
  EXPECT_EQ((*from_directory)->model_dir(), dir.path().string());

  // A map without any of the encoder's files leaves the directory form with
  // an empty directory: the bare file names, from the working directory.
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  auto from_bare_names = Create(model.Spec(), {{"other.tvp", files["decoder_init_0.tvp"]}});
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(from_bare_names.ok()) << from_bare_names.status();
  EXPECT_THAT((*from_bare_names)->file_handles(), IsEmpty());
  EXPECT_EQ((*from_bare_names)->model_dir(), "");

  for (Encoder* encoder :
       {from_handles->get(), from_directory->get(), from_bare_names->get()}) {
    EncodedBatch out;
    ASSERT_TRUE(encoder->Run(batch, &out).ok());
    EXPECT_THAT(Values(*out.encodings), ElementsAreArray(expected));
  }
}

// A model that the encoder must refuse at load, with its error.
struct MalformedCase {
  std::string name;
  EncoderTestModel model;
  // Changes to the model settings or the files of `model`.
  std::function<void(TranslationModelSpec&, ResourceMap&)> change;
  absl::Status status;
};

std::shared_ptr<const FileHandle> FileOf(const tools::Pipeline& pipeline) {
  const std::vector<uint8_t> bytes = tools::WritePipeline(pipeline);
  return std::make_shared<StringFileHandle>(std::string(bytes.begin(), bytes.end()));
}

std::vector<MalformedCase> MalformedCases() {
  std::vector<MalformedCase> cases;
  const auto no_change = [](TranslationModelSpec&, ResourceMap&) {};
  const EncoderTestLayer plain;
  const EncoderTestLayer padding = Layer([](auto& l) { l.padding = true; });
  const EncoderTestLayer residual_in = Layer([](auto& l) { l.residual_in = true; });
  const EncoderTestLayer residual_out = Layer([](auto& l) { l.residual_out = true; });
  const auto add = [&](std::string name, std::vector<EncoderTestLayer> layers, auto change,
                       absl::Status status) {
    MalformedCase& c = cases.emplace_back();
    c.name = std::move(name);
    c.model.layers = std::move(layers);
    c.change = change;
    c.status = std::move(status);
  };
  const auto set_last_layer = [](int last_layer) {
    return [last_layer](TranslationModelSpec& spec, ResourceMap&) {
      spec.mutable_model_params()->mutable_encoder_params()->set_last_layer(last_layer);
    };
  };

  add("fewer layer pipelines than the last layer says", {plain, plain}, set_last_layer(2),
      absl::InvalidArgumentError("The encoder's last layer is 2, so it needs 3 layer pipelines "
                                 "named encoder_swizzled_birnn_*; the model has 2"));
  add("more layer pipelines than the last layer says", {plain, plain}, set_last_layer(0),
      absl::InvalidArgumentError("The encoder's last layer is 0, so it needs 1 layer pipelines "
                                 "named encoder_swizzled_birnn_*; the model has 2"));
  add("negative last layer", {plain}, set_last_layer(-1),
      absl::InvalidArgumentError(
          "encoder_params.last_layer must not be negative; the model has -1"));
  add("no batch size", {plain},
      [](TranslationModelSpec& spec, ResourceMap&) {
        spec.mutable_model_params()->set_max_batch_size(0);
      },
      absl::InvalidArgumentError("max_batch_size must be positive; the model has 0"));
  add("no embedding pipeline", {plain},
      [](TranslationModelSpec& spec, ResourceMap&) {
        spec.mutable_pipeline_refs(0)->set_name("encoder_embed_ids_1");
      },
      absl::NotFoundError("Unable to find a pipeline ref for 'encoder_embed_ids_0'"));
  add("paddings on a later layer only", {plain, padding}, no_change,
      absl::InvalidArgumentError(
          "Layer pipeline encoder_swizzled_birnn_1 takes paddings but the first layer pipeline "
          "encoder_swizzled_birnn_0 has no feed 'padding_fwd'"));
  add("backward paddings on a later layer only",
      {plain, Layer([](auto& l) { l.padding_bak_only = true; })}, no_change,
      absl::InvalidArgumentError(
          "Layer pipeline encoder_swizzled_birnn_1 takes paddings but the first layer pipeline "
          "encoder_swizzled_birnn_0 has no feed 'padding_fwd'"));
  add("residual fetch without a residual feed", {residual_out, plain}, no_change,
      absl::InvalidArgumentError(
          "Layer pipeline encoder_swizzled_birnn_0 fetches 'output_residual_fwd' but no layer "
          "pipeline takes 'input_residual_fwd'"));
  for (const auto& layers : {std::vector<EncoderTestLayer>{plain, residual_in},
                             std::vector<EncoderTestLayer>{plain, residual_in, plain}}) {
    add(absl::StrCat("second of ", layers.size(), " layers takes a residual layer 0 has not"),
        layers, no_change,
        absl::InvalidArgumentError(
            "Layer pipeline encoder_swizzled_birnn_1 takes a residual, but the first layer "
            "pipeline encoder_swizzled_birnn_0 has no fetch 'output_residual_fwd'"));
  }
  add("first layer takes a residual", {residual_in, residual_out}, no_change,
      absl::InvalidArgumentError("The first layer pipeline encoder_swizzled_birnn_0 takes a "
                                 "residual, but no layer comes before it"));
  add("backward residual alone", {residual_out, Layer([](auto& l) {
                                    l.residual_in_bak_only = true;
                                  })},
      no_change,
      absl::InvalidArgumentError("Layer pipeline encoder_swizzled_birnn_1 takes "
                                 "'input_residual_bak' without 'input_residual_fwd'"));
  add("forward residual fetch alone",
      {Layer([](auto& l) {
         l.residual_out = true;
         l.residual_out_fwd_only = true;
       }),
       residual_in},
      no_change,
      absl::NotFoundError(
          "Fetch tensor 'output_residual_bak' not found on pipeline encoder_swizzled_birnn_0"));
  add("no forward output", {Layer([](auto& l) { l.drop_output_fwd = true; })}, no_change,
      absl::NotFoundError(
          "Fetch tensor 'output_fwd' not found on pipeline encoder_swizzled_birnn_0"));
  add("an unknown dimension", {plain},
      [](TranslationModelSpec&, ResourceMap& files) {
        EncoderTestModel model;
        tools::Pipeline pipeline = model.LayerPipeline(0);
        pipeline.executables[0].variants[0].inputs[0].attr->shape = std::vector<int32_t>{1, -1, 2};
        files["encoder_swizzled_birnn_0.tvp"] = FileOf(pipeline);
      },
      absl::InvalidArgumentError("Edge 'input_fwd' of pipeline encoder_swizzled_birnn_0 has an "
                                 "unknown dimension: [1,-1,2]"));
  add("embeddings for another batch size", {plain},
      [](TranslationModelSpec&, ResourceMap& files) {
        EncoderTestModel larger;
        larger.batch = 3;
        files["encoder_embed_ids_0.tvp"] = FileOf(larger.EmbedPipeline());
      },
      absl::InvalidArgumentError(
          "Fetch 'output' of pipeline encoder_embed_ids_0 has shape [1,3,2]; the encoder needs 2 "
          "embeddings (max_batch_size) of one width, the last dimension"));
  add("ids of another size", {plain},
      [](TranslationModelSpec&, ResourceMap& files) {
        EncoderTestModel model;
        tools::Pipeline pipeline = model.EmbedPipeline();
        pipeline.executables[0].variants[0].inputs[0].attr->data_type = 4;
        files["encoder_embed_ids_0.tvp"] = FileOf(pipeline);
      },
      absl::InvalidArgumentError("Feed 'input' of pipeline encoder_embed_ids_0 holds int16 [1,2]; "
                                 "the encoder writes 2 int32 ids (max_batch_size) into it"));
  add("layer width differs from the embeddings", {plain},
      [](TranslationModelSpec&, ResourceMap& files) {
        EncoderTestModel wide;
        wide.width = 3;
        files["encoder_embed_ids_0.tvp"] = FileOf(wide.EmbedPipeline());
      },
      absl::InvalidArgumentError("Fetch 'output_fwd' of pipeline encoder_swizzled_birnn_0 has "
                                 "shape [1,2,2]; the encoder reads it as [1,2,3]"));
  return cases;
}

TEST_F(EncoderTest, RefusesMalformedModels) {
  for (const MalformedCase& c : MalformedCases()) {
    SCOPED_TRACE(c.name);
    TranslationModelSpec spec = c.model.Spec();
    ResourceMap files = c.model.Files();
    c.change(spec, files);
    EXPECT_EQ(Create(spec, files).status(), c.status);
  }
}

}  // namespace
}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace tolvane
