#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tensorflow/lite/schema/schema_generated.h"
#include "tolvane/device/mt/embedded/file_handle.h"
#include "tools/tflite/nmt_test_models.h"
#include "translating/offline/translator/hybrid/inference_params.h"
#include "translating/offline/translator/transformer/vexa/model.h"

namespace translating {
namespace offline {
namespace translator {
namespace transformer {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using ::tolvane::device::mt::embedded::Batch;
using ::tolvane::device::mt::embedded::StringFileHandle;

constexpr int kEos = 0;
constexpr int kStart = 3;

tools::TransformerTestModel TestModel(int num_layers = 1) {
  tools::TransformerTestModel m;
  m.num_layers = num_layers;
  m.width = 2;
  m.source_weights = {0.0f, 0.2f, 0.3f};
  m.bigram = tools::WorkedExampleBigram();
  return m;
}

HybridModelParams Params(int steps, float prune_margin) {
  HybridModelParams p;
  p.set_transformer(true);
  hybrid::ProcessInferenceParams(p.mutable_inference_params());
  (*p.mutable_method_files())["encode"] = "enc.tflite";
  (*p.mutable_method_files())["decode_step"] = "dec.tflite";
  hybrid::DecoderParams* decoder = p.mutable_decoder_params();
  decoder->set_target_seq_len_fixed(steps);
  tolvane::device::ops::BeamSearchParams* beam = decoder->mutable_beam_search_params();
  beam->set_beam_size(1);
  beam->set_start_id(kStart);
  beam->set_eos_id(kEos);
  beam->set_second_eos_id(-1);
  beam->set_eos_margin(10.0f);
  beam->set_prune_margin(prune_margin);
  beam->set_coverage_weight(0.2f);
  return p;
}

std::shared_ptr<const StringFileHandle> Handle(const std::vector<uint8_t>& bytes) {
  return std::make_shared<StringFileHandle>(std::string(bytes.begin(), bytes.end()));
}

ResourceMap Handles(const tools::TransformerTestModel& encoder,
                    const tools::TransformerTestModel& decoder) {
  return {{"enc.tflite", Handle(encoder.Encoder())}, {"dec.tflite", Handle(decoder.Decoder())}};
}

Batch TwoSentences() {
  Batch batch(2, 3, false, false);
  EXPECT_TRUE(batch.AddSequence({"a", "b"}, {1, 2}));
  EXPECT_TRUE(batch.AddSequence({"b"}, {2}));
  return batch;
}

float LengthPenalty(int len) { return std::pow((len + 5.0f) / 5.0f, 0.2f); }

// One hypothesis per row over the worked example: step 0 takes word 1
// (-0.5); step 1 ends it (-0.2) and keeps word 2 (-2.0), more than the
// prune margin of 1 below the finished -0.7, so the search stops. Without
// attention every source token counts as unattended (ln 0.001 each).
TEST(TransformerModelTest, DecodesTheWorkedExample) {
  const tools::TransformerTestModel m = TestModel();
  absl::StatusOr<std::unique_ptr<base::MTModel>> model =
      Model::Create(Handles(m, m), Params(6, 1.0f));
  ASSERT_TRUE(model.ok()) << model.status();
  hybrid::DecodedRows out;
  ASSERT_TRUE((*model)->Run(TwoSentences(), &out).ok());
  ASSERT_THAT(out, SizeIs(2));
  ASSERT_THAT(out[0], SizeIs(1));
  EXPECT_THAT(out[0][0].ids, ElementsAre(1, kEos));
  EXPECT_NEAR(out[0][0].score, -0.7f / LengthPenalty(2) + 0.2f * 2 * std::log(0.001f), 1e-5);
  EXPECT_NEAR(out[0][0].score, -3.417546f, 1e-5);
  EXPECT_THAT(out[0][0].atten_probs, ElementsAre(ElementsAre(0, 0), ElementsAre(0, 0)));
  ASSERT_THAT(out[1], SizeIs(1));
  EXPECT_THAT(out[1][0].ids, ElementsAre(1, kEos));
  EXPECT_NEAR(out[1][0].score, -2.035995f, 1e-5);
}

// The decode model adds s + 1 to every cache position at step s; only
// position s is copied back, so after the run the input caches hold 1, 2,
// ... for the steps that went on and zeros beyond.
TEST(TransformerModelTest, CachesKeepOnePositionPerStep) {
  struct Case {
    float prune_margin;
    std::vector<float> positions;  // of every row and width
  };
  const Case cases[] = {
      // Stops after step 1: only step 0's position was copied.
      {1.0f, {1, 0, 0, 0, 0, 0}},
      // Never stops: all six steps, the last copied too.
      {100.0f, {1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prune_margin);
    const tools::TransformerTestModel m = TestModel(2);
    const HybridModelParams params = Params(6, c.prune_margin);
    auto context = std::make_unique<tflite::ExternalCpuBackendContext>();
    absl::StatusOr<std::unique_ptr<Encoder>> encoder =
        Encoder::Create(Handles(m, m), params, context.get());
    ASSERT_TRUE(encoder.ok()) << encoder.status();
    absl::StatusOr<std::unique_ptr<Decoder>> decoder =
        Decoder::Create(Handles(m, m), params, context.get());
    ASSERT_TRUE(decoder.ok()) << decoder.status();
    EXPECT_THAT((*decoder)->cache_names(), ElementsAre("k_0", "v_0", "k_1", "v_1"));
    EXPECT_EQ((*decoder)->model_width(), 2);

    const Batch batch = TwoSentences();
    absl::StatusOr<EncoderOutput> encoded = (*encoder)->Run(batch);
    ASSERT_TRUE(encoded.ok()) << encoded.status();
    hybrid::DecodedRows out;
    ASSERT_TRUE(
        (*decoder)->Run(batch, encoded->keys, encoded->values, batch.paddings(), &out).ok());
    ASSERT_THAT(out, SizeIs(2));
    EXPECT_THAT(out[0][0].ids, ElementsAre(1, kEos));

    tflite::Interpreter* step = (*decoder)->step_interpreter();
    std::vector<float> want;
    for (int row = 0; row < 3; ++row) {
      for (float p : c.positions) want.insert(want.end(), {p, p});
    }
    for (const std::string& name : (*decoder)->cache_names()) {
      const TfLiteTensor* cache = step->tensor(step->signature_inputs(kStepMethod).at(name));
      ASSERT_THAT(hybrid::Dims(*cache), ElementsAre(3, 6, 2)) << name;
      EXPECT_THAT(std::vector<float>(cache->data.f, cache->data.f + 36), ElementsAreArray(want))
          << name;
    }
    // The cross inputs hold the encoder's outputs: keys the source
    // weights, values their negatives.
    const TfLiteTensor* key = step->tensor(step->signature_inputs(kStepMethod).at("cross_k_1"));
    EXPECT_THAT(std::vector<float>(key->data.f, key->data.f + 12),
                ElementsAre(0.2f, 0.2f, 0.3f, 0.3f, 0.3f, 0.3f, 0, 0, 0, 0, 0, 0));
    const TfLiteTensor* value = step->tensor(step->signature_inputs(kStepMethod).at("cross_v_0"));
    EXPECT_EQ(value->data.f[0], -0.2f);
  }
}

// Batches of one row bound and length bound share the interpreter prepared
// for them, whatever their sentences' lengths: the caches hold the step
// bound of a batch that fills the length bound (twice the bound here). A
// batch of another shape gets an interpreter of its own, and a shape met
// again finds its interpreter as it left it and decodes as the first time.
TEST(TransformerModelTest, BatchesOfOneShapeShareAPreparedInterpreter) {
  const tools::TransformerTestModel m = TestModel(2);
  HybridModelParams params = Params(6, 1.0f);
  params.mutable_decoder_params()->set_target_seq_len_ratio(2);
  auto context = std::make_unique<tflite::ExternalCpuBackendContext>();
  absl::StatusOr<std::unique_ptr<Encoder>> encoder =
      Encoder::Create(Handles(m, m), params, context.get());
  ASSERT_TRUE(encoder.ok()) << encoder.status();
  absl::StatusOr<std::unique_ptr<Decoder>> decoder =
      Decoder::Create(Handles(m, m), params, context.get());
  ASSERT_TRUE(decoder.ok()) << decoder.status();

  const auto batch = [](int length, int rows, int tokens) {
    Batch b(length, rows, false, false);
    for (int r = 0; r < rows; ++r) {
      EXPECT_TRUE(b.AddSequence(std::vector<std::string>(tokens, "a"),
                                std::vector<int32_t>(tokens, 1 + r % 2)));
    }
    return b;
  };
  struct Case {
    Batch batch;
    std::vector<int> cache_dims;
    int same_as;  // the case whose interpreter it runs on, or -1 for a new one
  };
  const Case cases[] = {
      {batch(8, 1, 1), {1, 16, 2}, -1},
      {batch(8, 1, 5), {1, 16, 2}, 0},
      {batch(4, 1, 1), {1, 8, 2}, -1},
      {batch(8, 2, 1), {2, 16, 2}, -1},
      {batch(8, 1, 1), {1, 16, 2}, 0},
      {batch(4, 1, 3), {1, 8, 2}, 2},
  };
  std::vector<tflite::Interpreter*> used;
  std::vector<hybrid::DecodedRows> outputs;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    absl::StatusOr<EncoderOutput> encoded = (*encoder)->Run(c.batch);
    ASSERT_TRUE(encoded.ok()) << encoded.status();
    hybrid::DecodedRows out;
    ASSERT_TRUE(
        (*decoder)->Run(c.batch, encoded->keys, encoded->values, c.batch.paddings(), &out).ok());
    ASSERT_THAT(out, SizeIs(c.batch.size()));
    tflite::Interpreter* step = (*decoder)->step_interpreter();
    const TfLiteTensor* cache = step->tensor(step->signature_inputs(kStepMethod).at("k_1"));
    EXPECT_THAT(hybrid::Dims(*cache), ElementsAreArray(c.cache_dims));
    if (c.same_as < 0) {
      EXPECT_THAT(used, Not(Contains(step)));
    } else {
      EXPECT_EQ(step, used[c.same_as]);
    }
    used.push_back(step);
    outputs.push_back(out);
  }
  // The first batch again: the same hypotheses, scores and attention.
  ASSERT_THAT(outputs[4][0], SizeIs(outputs[0][0].size()));
  for (size_t h = 0; h < outputs[0][0].size(); ++h) {
    EXPECT_EQ(outputs[4][0][h].ids, outputs[0][0][h].ids);
    EXPECT_EQ(outputs[4][0][h].score, outputs[0][0][h].score);
    EXPECT_EQ(outputs[4][0][h].atten_probs, outputs[0][0][h].atten_probs);
  }
}

// A model that lists its shapes keeps an interpreter for every shape of the
// batches the token bound leaves (the package's lengths and batch sizes:
// one row at each length, two at the shortest), more than a model of
// dynamic size keeps: met again in any order, each shape runs on the
// interpreter prepared for it, whose caches keep that shape alone.
TEST(TransformerModelTest, EveryShapeOfTheBatchesKeepsItsInterpreter) {
  const tools::TransformerTestModel m = TestModel(2);
  HybridModelParams params = Params(6, 1.0f);
  params.mutable_decoder_params()->set_target_seq_len_ratio(2);
  hybrid::InferenceParams* inference = params.mutable_inference_params();
  for (int size : {1, 2, 4, 8}) inference->add_supported_batch_sizes(size);
  for (int length : {16, 32, 64, 128}) inference->add_supported_sequence_lengths(length);
  ASSERT_EQ(hybrid::PreparedShapes(*inference), 5);
  auto context = std::make_unique<tflite::ExternalCpuBackendContext>();
  absl::StatusOr<std::unique_ptr<Encoder>> encoder =
      Encoder::Create(Handles(m, m), params, context.get());
  ASSERT_TRUE(encoder.ok()) << encoder.status();
  absl::StatusOr<std::unique_ptr<Decoder>> decoder =
      Decoder::Create(Handles(m, m), params, context.get());
  ASSERT_TRUE(decoder.ok()) << decoder.status();

  // {length, rows}: in a text's order (shortest first), back, and again.
  const std::vector<std::pair<int, int>> shapes = {{16, 2}, {16, 1}, {32, 1}, {64, 1}, {128, 1}};
  std::vector<std::pair<int, int>> order = shapes;
  order.insert(order.end(), shapes.rbegin(), shapes.rend());
  order.insert(order.end(), shapes.begin(), shapes.end());
  std::map<std::pair<int, int>, tflite::Interpreter*> prepared;
  for (const auto& [length, rows] : order) {
    SCOPED_TRACE(absl::StrCat(rows, " rows of ", length));
    Batch batch(length, rows, false, false);
    for (int r = 0; r < rows; ++r) {
      ASSERT_TRUE(batch.AddSequence({"a", "b"}, {1, 2}));
    }
    absl::StatusOr<EncoderOutput> encoded = (*encoder)->Run(batch);
    ASSERT_TRUE(encoded.ok()) << encoded.status();
    hybrid::DecodedRows out;
    ASSERT_TRUE(
        (*decoder)->Run(batch, encoded->keys, encoded->values, batch.paddings(), &out).ok());
    ASSERT_THAT(out, SizeIs(rows));
    tflite::Interpreter* step = (*decoder)->step_interpreter();
    const TfLiteTensor* cache = step->tensor(step->signature_inputs(kStepMethod).at("k_1"));
    EXPECT_THAT(hybrid::Dims(*cache), ElementsAre(rows, 2 * length, 2));
    const auto [it, added] = prepared.emplace(std::make_pair(length, rows), step);
    if (added) {
      EXPECT_EQ(std::count_if(prepared.begin(), prepared.end(),
                              [step](const auto& entry) { return entry.second == step; }),
                1)
          << "a new interpreter";
    } else {
      EXPECT_EQ(step, it->second) << "the one prepared for it";
    }
  }
  EXPECT_THAT(prepared, SizeIs(shapes.size()));
}

// A table on which the first word's best choice leads nowhere:
//   from the start: end -3.0, 1 -0.5, 2 -1.0, 3 -5.0
//   after 1:        end -2.0, 1 -2.5, 2 -3.0, 3 -4.0
//   after 2:        end -0.1, 1 -2.0, 2 -3.0, 3 -4.0
// One hypothesis per row ends [1 end] (-2.5); two find [2 end] (-1.1) and
// keep [1 end] second.
std::vector<std::vector<float>> GardenPathBigram() {
  return {
      {-10.0f, -10.0f, -10.0f, -10.0f},
      {-2.0f, -2.5f, -3.0f, -4.0f},
      {-0.1f, -2.0f, -3.0f, -4.0f},
      {-3.0f, -0.5f, -1.0f, -5.0f},
  };
}

TEST(TransformerModelTest, TheBeamKeepsAWorseFirstWordThatEndsBetter) {
  tools::TransformerTestModel m = TestModel(2);
  m.bigram = GardenPathBigram();
  struct Case {
    int beam_size;
    std::vector<std::vector<int32_t>> ids;  // of every row, best first
    float best_sum;
  };
  const Case cases[] = {
      {1, {{1, kEos}}, -2.5f},
      {2, {{2, kEos}, {1, kEos}}, -1.1f},
      {3, {{2, kEos}, {1, kEos}, {kEos}}, -1.1f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.beam_size);
    HybridModelParams params = Params(6, 1.0f);
    params.mutable_decoder_params()->mutable_beam_search_params()->set_beam_size(c.beam_size);
    absl::StatusOr<std::unique_ptr<base::MTModel>> model = Model::Create(Handles(m, m), params);
    ASSERT_TRUE(model.ok()) << model.status();
    hybrid::DecodedRows out;
    ASSERT_TRUE((*model)->Run(TwoSentences(), &out).ok());
    ASSERT_THAT(out, SizeIs(2));
    for (int row = 0; row < 2; ++row) {
      SCOPED_TRACE(row);
      ASSERT_THAT(out[row], SizeIs(c.ids.size()));
      for (size_t h = 0; h < c.ids.size(); ++h) EXPECT_EQ(out[row][h].ids, c.ids[h]) << h;
      // Two source tokens in the first row, one in the second, none
      // attended.
      const float coverage = 0.2f * (2 - row) * std::log(0.001f);
      EXPECT_NEAR(out[row][0].score, c.best_sum / LengthPenalty(2) + coverage, 1e-5);
    }
  }
}

// With two hypotheses per row the step model runs on six rows, the
// batch's three (the last empty) repeated; after each step every row's caches go on from the
// row its hypothesis extends.
TEST(TransformerModelTest, HypothesisRowsFollowTheSearch) {
  tools::TransformerTestModel m = TestModel(2);
  m.bigram = GardenPathBigram();
  HybridModelParams params = Params(6, 1.0f);
  params.mutable_decoder_params()->mutable_beam_search_params()->set_beam_size(2);
  auto context = std::make_unique<tflite::ExternalCpuBackendContext>();
  absl::StatusOr<std::unique_ptr<Encoder>> encoder =
      Encoder::Create(Handles(m, m), params, context.get());
  ASSERT_TRUE(encoder.ok()) << encoder.status();
  absl::StatusOr<std::unique_ptr<Decoder>> decoder =
      Decoder::Create(Handles(m, m), params, context.get());
  ASSERT_TRUE(decoder.ok()) << decoder.status();
  const Batch batch = TwoSentences();
  absl::StatusOr<EncoderOutput> encoded = (*encoder)->Run(batch);
  ASSERT_TRUE(encoded.ok()) << encoded.status();
  hybrid::DecodedRows out;
  ASSERT_TRUE((*decoder)->Run(batch, encoded->keys, encoded->values, batch.paddings(), &out).ok());

  tflite::Interpreter* step = (*decoder)->step_interpreter();
  const auto input = [step](const std::string& name) {
    return step->tensor(step->signature_inputs(kStepMethod).at(name));
  };
  const std::vector<float> keys = {0.2f, 0.2f, 0.3f, 0.3f, 0.3f, 0.3f, 0, 0, 0, 0, 0, 0};
  std::vector<float> repeated = keys;
  repeated.insert(repeated.end(), keys.begin(), keys.end());
  EXPECT_THAT(hybrid::Dims(*input("cross_k_1")), ElementsAre(6, 2, 2));
  EXPECT_THAT(std::vector<float>(input("cross_k_1")->data.f, input("cross_k_1")->data.f + 24),
              ElementsAreArray(repeated));
  EXPECT_THAT(
      std::vector<float>(input("input_paddings")->data.f, input("input_paddings")->data.f + 12),
      ElementsAre(0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1));

  // Row r of input "k_0" holds 100 r + p at position p and the output
  // 1000 + 100 r + p; step 1 with back-pointers {2, 0, 0, 3, 5, 1}.
  TfLiteTensor* in = input("k_0");
  TfLiteTensor* produced = step->tensor(step->signature_outputs(kStepMethod).at("k_0"));
  ASSERT_THAT(hybrid::Dims(*in), ElementsAre(6, 6, 2));
  ASSERT_THAT(hybrid::Dims(*produced), ElementsAre(6, 6, 2));
  for (int r = 0; r < 6; ++r) {
    for (int p = 0; p < 6; ++p) {
      for (int w = 0; w < 2; ++w) {
        in->data.f[(r * 6 + p) * 2 + w] = 100 * r + p;
        produced->data.f[(r * 6 + p) * 2 + w] = 1000 + 100 * r + p;
      }
    }
  }
  const std::vector<int32_t> parents = {2, 0, 0, 3, 5, 1};
  ASSERT_TRUE((*decoder)->CopyStates(1, parents).ok());
  for (int r = 0; r < 6; ++r) {
    const int from = parents[r];
    const float a = 100.0f * from, b = 1001.0f + 100.0f * from, own = 100.0f * r;
    const std::vector<float> want = {a,       a,       b,       b,       own + 2, own + 2,
                                     own + 3, own + 3, own + 4, own + 4, own + 5, own + 5};
    EXPECT_THAT(std::vector<float>(in->data.f + r * 12, in->data.f + (r + 1) * 12),
                ElementsAreArray(want))
        << r;
  }

  const std::vector<int32_t> short_list = {0, 1, 2, 3, 4}, past = {0, 1, 6, 3, 4, 5},
                             negative = {0, -1, 2, 3, 4, 5};
  for (const auto& bad : {short_list, past, negative}) {
    EXPECT_EQ((*decoder)->CopyStates(1, bad).code(), absl::StatusCode::kInvalidArgument);
  }
}

TEST(TransformerModelTest, CrossAttentionNamesFollowTheEncoder) {
  tools::TransformerTestModel m = TestModel(2);
  m.drop_last_value = true;
  const HybridModelParams params = Params(6, 1.0f);
  absl::StatusOr<std::unique_ptr<Decoder>> decoder =
      Decoder::Create(Handles(m, m), params, nullptr);
  ASSERT_TRUE(decoder.ok()) << decoder.status();
  EXPECT_THAT((*decoder)->cross_names(), ElementsAre("cross_k_0", "cross_v_0", "cross_k_1"));
  EXPECT_THAT((*decoder)->cache_names(), ElementsAre("k_0", "v_0", "k_1"));
  absl::StatusOr<std::unique_ptr<Encoder>> encoder =
      Encoder::Create(Handles(m, m), params, nullptr);
  ASSERT_TRUE(encoder.ok()) << encoder.status();
  const Batch batch = TwoSentences();
  absl::StatusOr<EncoderOutput> encoded = (*encoder)->Run(batch);
  ASSERT_TRUE(encoded.ok()) << encoded.status();
  EXPECT_THAT(encoded->keys, SizeIs(2));
  EXPECT_THAT(encoded->values, SizeIs(1));
  hybrid::DecodedRows out;
  EXPECT_TRUE((*decoder)->Run(batch, encoded->keys, encoded->values, batch.paddings(), &out).ok());

  // An encoder with more layers than the decoder takes.
  const tools::TransformerTestModel two = TestModel(2), one = TestModel(1);
  absl::StatusOr<std::unique_ptr<base::MTModel>> model = Model::Create(Handles(two, one), params);
  ASSERT_TRUE(model.ok()) << model.status();
  out.clear();
  const absl::Status status = (*model)->Run(batch, &out);
  EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument);
  EXPECT_THAT(status.message(), HasSubstr("The encoder gives 2 keys and 2 values"));
  EXPECT_THAT(out, IsEmpty());
}

TEST(TransformerModelTest, Failures) {
  const tools::TransformerTestModel m = TestModel();
  tools::TransformerTestModel no_caches = TestModel(0);
  tools::TransformerTestModel no_step = TestModel();
  no_step.empty_time_step = true;
  struct Case {
    const char* name;
    HybridModelParams params;
    ResourceMap handles;
    bool at_load;
    absl::StatusCode code;
    std::string message;
  };
  HybridModelParams no_beam = Params(6, 1.0f);
  no_beam.mutable_decoder_params()->mutable_beam_search_params()->set_beam_size(0);
  HybridModelParams wide_beam = Params(6, 1.0f);
  wide_beam.mutable_decoder_params()->mutable_beam_search_params()->set_beam_size(
      kMaxBeamSize + 1);
  HybridModelParams no_decode = Params(6, 1.0f);
  no_decode.mutable_method_files()->erase("decode_step");
  HybridModelParams too_long = Params(6, 1.0f);
  too_long.mutable_decoder_params()->set_target_seq_len_ratio(5000);
  const Case cases[] = {
      {"beam of none", no_beam, Handles(m, m), true, absl::StatusCode::kInvalidArgument,
       "asks for 0 hypotheses per row"},
      {"beam too wide", wide_beam, Handles(m, m), true, absl::StatusCode::kInvalidArgument,
       "asks for 17 hypotheses per row"},
      {"no decode method", no_decode, Handles(m, m), true, absl::StatusCode::kInternal,
       "Could not find the path to decode_step"},
      {"no caches", Params(6, 1.0f), Handles(m, no_caches), true, absl::StatusCode::kInternal,
       "Could not find k_0. in map: "},
      {"decoder in the encoder's place",
       Params(6, 1.0f),
       {{"enc.tflite", Handle(m.Decoder())}, {"dec.tflite", Handle(m.Decoder())}},
       true,
       absl::StatusCode::kInternal,
       "The interpreter does not have a signature definition named: encode"},
      {"empty time step", Params(6, 1.0f), Handles(m, no_step), false,
       absl::StatusCode::kInvalidArgument, "time_step has no element"},
      {"step bound past the cap", too_long, Handles(m, m), false,
       absl::StatusCode::kResourceExhausted, "decode steps"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    absl::StatusOr<std::unique_ptr<base::MTModel>> model = Model::Create(c.handles, c.params);
    absl::Status status = model.status();
    if (!c.at_load) {
      ASSERT_TRUE(model.ok()) << model.status();
      hybrid::DecodedRows out;
      status = (*model)->Run(TwoSentences(), &out);
      EXPECT_THAT(out, IsEmpty());
    }
    EXPECT_EQ(status.code(), c.code) << status;
    EXPECT_THAT(status.message(), HasSubstr(c.message));
  }

  absl::StatusOr<std::unique_ptr<base::MTModel>> model = Model::Create(Handles(m, m), Params(6, 1));
  ASSERT_TRUE(model.ok());
  Batch time_major(2, 3, false, true);
  ASSERT_TRUE(time_major.AddSequence({"a"}, {1}));
  hybrid::DecodedRows out;
  EXPECT_EQ((*model)->Run(time_major, &out).message(),
            "The batches should be batch major for transformer models");
}

// A decoder step whose cache is added to a cross-attention input fails to
// allocate where the source length differs from the step bound (6). The
// runtime leaves that interpreter half prepared, so the model refuses every
// later run with the same error without reaching it, even a run of 6
// source positions that a fresh interpreter would allocate.
TEST(TransformerModelTest, FailedAllocationRetiresTheModel) {
  const tools::TransformerTestModel m = TestModel();
  const std::vector<uint8_t> step = m.Decoder();
  std::unique_ptr<tflite::ModelT> model = tflite::UnPackModel(step.data());
  tflite::SubGraphT& graph = *model->subgraphs[0];
  const auto tensor = [&graph](const std::string& name) {
    for (size_t t = 0; t < graph.tensors.size(); ++t) {
      if (graph.tensors[t]->name == name) return static_cast<int32_t>(t);
    }
    ADD_FAILURE() << "no tensor " << name;
    return int32_t{-1};
  };
  for (auto& op : graph.operators) {
    if (op->outputs[0] == tensor("k_0_out")) op->inputs[1] = tensor("cross_k_0");
  }
  flatbuffers::FlatBufferBuilder fbb;
  tflite::FinishModelBuffer(fbb, tflite::Model::Pack(fbb, model.get()));
  const ResourceMap handles = {
      {"enc.tflite", Handle(m.Encoder())},
      {"dec.tflite", Handle(std::vector<uint8_t>(fbb.GetBufferPointer(),
                                                 fbb.GetBufferPointer() + fbb.GetSize()))}};
  absl::StatusOr<std::unique_ptr<base::MTModel>> loaded = Model::Create(handles, Params(6, 1.0f));
  ASSERT_TRUE(loaded.ok()) << loaded.status();

  Batch six(6, 1, false, false);
  ASSERT_TRUE(six.AddSequence({"a", "b", "a", "b", "a", "b"}, {1, 2, 1, 2, 1, 2}));
  for (const Batch& batch : {TwoSentences(), six}) {
    hybrid::DecodedRows out;
    const absl::Status status = (*loaded)->Run(batch, &out);
    EXPECT_EQ(status.code(), absl::StatusCode::kInternal);
    EXPECT_EQ(status.message(), "Check failed: step_interpreter_->AllocateTensors() == kTfLiteOk");
    EXPECT_THAT(out, IsEmpty());
  }
}

}  // namespace
}  // namespace transformer
}  // namespace translator
}  // namespace offline
}  // namespace translating
