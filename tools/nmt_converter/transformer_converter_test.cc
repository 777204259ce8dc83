/*
 * Converts the checked-in weights with ConvertTransformer, runs the two resulting models through
 * the transformer runner and compares the word ids it returns with recorded ones.
 * RecordedTranslations supplies the expected sentences, a HybridModelParams message (from
 * GreedyParams or from the package's spec) sets up the decoding, and Handles passes the model
 * bytes to Model::Create as named files. The first two tests share this path and differ in the
 * batches they run. The last test reads no model directory: it feeds short hand-written index
 * texts to the parser and the converter.
 */
#include "tools/nmt_converter/transformer_converter.h"

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tolvane/device/mt/embedded/batch.h"
#include "tolvane/device/mt/embedded/file_handle.h"
#include "tools/nmt_converter/neural_package.h"
#include "tools/nmt_converter/transformer_weights.h"
#include "translating/offline/translator/hybrid/inference_params.h"
#include "translating/offline/translator/hybrid/shaped_interpreters.h"
#include "translating/offline/translator/transformer/vexa/model.h"

namespace tools {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::tolvane::device::mt::embedded::Batch;
using ::tolvane::device::mt::embedded::StringFileHandle;
using ::tolvane::device::mt::embedded::TranslationModelSpec;
using ::translating::offline::translator::hybrid::DecodedRows;
using ::translating::offline::translator::hybrid::HybridModelParams;
using ::translating::offline::translator::hybrid::PreparedShapes;

// The checked-in trained model and the greedy translations the training
// tool recorded with the same int8 weights.
const char kModelDir[] = NMT_MODEL_DIR;

// Parses space-separated ids. Runs of spaces are skipped, so an empty field gives an empty vector;
// a token that is not a number fails the running test and is printed.
std::vector<int32_t> Ids(absl::string_view text) {
  std::vector<int32_t> ids;
  for (absl::string_view t : absl::StrSplit(text, ' ', absl::SkipEmpty())) {
    int32_t id;
    EXPECT_TRUE(absl::SimpleAtoi(t, &id)) << t;
    ids.push_back(id);
  }
  return ids;
}

// One line of greedy.txt. The language is the target one: it selects the "start_<language>" id the
// decoder begins with. The translation is stored without the end word, which the tests append
// before comparing.
struct Recorded {
  std::string language;
  std::vector<int32_t> source;
  std::vector<int32_t> translation;
};

// Splits each line at tabs into language, source ids and translation ids. A line without exactly
// three fields fails the test but is left out of the result, so the other lines are still
// compared. A file that cannot be opened gives an empty list, which both callers turn into a
// failure.
std::vector<Recorded> RecordedTranslations() {
  std::ifstream in(std::string(kModelDir) + "/greedy.txt");
  std::vector<Recorded> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f = absl::StrSplit(line, '\t');
    EXPECT_EQ(f.size(), 3u) << line;
    if (f.size() == 3) out.push_back({f[0], Ids(f[1]), Ids(f[2])});
  }
  return out;
}

// Greedy decoding: one hypothesis, an end word only when it is the best
// word, and a stop as soon as one is; no length or coverage terms.
HybridModelParams GreedyParams(int start_id, int eos_id, int steps) {
  // The file names set below must equal the keys of the map Handles returns, since that is how a
  // method of the model is tied to its bytes.
  HybridModelParams p;
  p.set_transformer(true);
  translating::offline::translator::hybrid::ProcessInferenceParams(p.mutable_inference_params());
  (*p.mutable_method_files())["encode"] = "encode.tflite";
  (*p.mutable_method_files())["decode_step"] = "decode_step.tflite";
  auto* decoder = p.mutable_decoder_params();
  decoder->set_target_seq_len_fixed(steps);
  auto* beam = decoder->mutable_beam_search_params();
  beam->set_beam_size(1);
  beam->set_start_id(start_id);
  beam->set_eos_id(eos_id);
  beam->set_second_eos_id(-1);
  beam->set_eos_margin(1e-3f);
  beam->set_prune_margin(0.0f);
  beam->set_coverage_weight(0.0f);
  beam->set_length_penalty_exponent(0.0f);
  return p;
}

// The bytes are copied into a string for each handle, so the same TransformerModels can be wrapped
// again for every model a test creates.
translating::offline::translator::hybrid::ResourceMap Handles(const TransformerModels& m) {
  auto handle = [](const std::vector<uint8_t>& bytes) {
    return std::make_shared<StringFileHandle>(std::string(bytes.begin(), bytes.end()));
  };
  return {{"encode.tflite", handle(m.encoder)}, {"decode_step.tflite", handle(m.decoder)}};
}

// The runner, on the converted models, decodes what the training tool's
// step-by-step greedy decoding gave: each sentence alone and all of them in
// one padded batch.
TEST(TransformerConverterTest, RunnerRepeatsTheTrainedModelsGreedyTranslations) {
  absl::StatusOr<TransformerWeights> weights = TransformerWeights::Read(kModelDir);
  ASSERT_TRUE(weights.ok()) << weights.status();
  const int eos = *weights->Config("eos_id");
  const std::vector<Recorded> recorded = RecordedTranslations();
  ASSERT_FALSE(recorded.empty());
  for (WeightKind kind : {WeightKind::kInt8Dequantized, WeightKind::kInt8}) {
    SCOPED_TRACE(kind == WeightKind::kInt8 ? "int8" : "dequantized");
    absl::StatusOr<TransformerModels> models = ConvertTransformer(*weights, kind);
    ASSERT_TRUE(models.ok()) << models.status();
    // Counts exact matches over both languages of one weight kind; the bound after the language
    // loop uses the total.
    int matched = 0;
    for (const std::string language : {"en", "es"}) {
      const int start = *weights->Config("start_" + language);
      std::vector<const Recorded*> rows;
      for (const Recorded& r : recorded) {
        if (r.language == language) rows.push_back(&r);
      }
      if (rows.empty()) continue;
      // The longest source sets the length of the batch, so the shorter rows are padded and the
      // padding mask is exercised too.
      int longest = 0;
      for (const Recorded* r : rows) longest = std::max<int>(longest, r->source.size());
      // Leaves room for translations longer than the source: a longest source of 20 words gives 50
      // steps. The position table holds kMaxPositions (512) entries, which this formula reaches at
      // 251 source words.
      const int steps = 2 * longest + 10;
      auto model = translating::offline::translator::transformer::Model::Create(
          Handles(*models), GreedyParams(start, eos, steps));
      ASSERT_TRUE(model.ok()) << model.status();
      Batch batch(longest, rows.size(), false, false);
      for (const Recorded* r : rows) {
        // The batch takes a token string beside every id. The comparison is on ids alone, so "x"
        // serves as the text of each token.
        ASSERT_TRUE(batch.AddSequence(std::vector<std::string>(r->source.size(), "x"), r->source));
      }
      translating::offline::translator::hybrid::DecodedRows out;
      ASSERT_TRUE((*model)->Run(batch, &out).ok());
      ASSERT_EQ(out.size(), rows.size());
      for (size_t i = 0; i < rows.size(); ++i) {
        std::vector<int32_t> want = rows[i]->translation;
        // The runner returns the end word as part of the ids: with end id 2, a recorded "7 9" is
        // expected as 7 9 2.
        want.push_back(eos);
        const bool found = !out[i].empty();
        // With dequantized weights the arithmetic is the trained model's, so every row must match
        // exactly. The int8 kind may miss rows, or find no hypothesis for one, and is judged by
        // the count alone.
        if (kind == WeightKind::kInt8Dequantized) {
          ASSERT_TRUE(found) << "row " << i << " " << language;
          EXPECT_THAT(out[i][0].ids, ElementsAreArray(want)) << "row " << i << " " << language;
        }
        // found is tested first because out[i][0] does not exist for a row without hypotheses.
        matched += found && out[i][0].ids == want;
      }
    }
    // Quantizing the activations too may change a close choice, not most.
    EXPECT_GE(matched * 3, static_cast<int>(recorded.size()) * 2);
  }
}

// The package's model message (step bound twice the length bound), decoding
// one hypothesis as the recorded translations were made, on every length
// bound and batch size the message supports, one model per direction, its
// shapes in turn twice over (more shapes than the runner keeps prepared, so
// interpreters are reused, set aside and prepared again): every sentence
// comes out as the training tool recorded it, and exactly as a model made
// for that shape alone gives it.
TEST(TransformerConverterTest, TranslationsDoNotDependOnTheShapesRunBefore) {
  absl::StatusOr<TransformerWeights> weights = TransformerWeights::Read(kModelDir);
  ASSERT_TRUE(weights.ok()) << weights.status();
  absl::StatusOr<TransformerModels> models = ConvertTransformer(*weights, kPackageWeightKind);
  ASSERT_TRUE(models.ok()) << models.status();
  const int eos = *weights->Config("eos_id");
  const std::vector<Recorded> recorded = RecordedTranslations();
  for (const std::string target : {"en", "es"}) {
    SCOPED_TRACE(target);
    absl::StatusOr<TranslationModelSpec> spec =
        NeuralModelSpec(*weights, target == "en" ? "es" : "en", target);
    ASSERT_TRUE(spec.ok()) << spec.status();
    HybridModelParams params = spec->hybrid_model_params();
    // The recorded translations are greedy, so the package's own beam size is replaced; the other
    // search settings stay as the spec gives them.
    params.mutable_decoder_params()->mutable_beam_search_params()->set_beam_size(1);
    translating::offline::translator::hybrid::ProcessInferenceParams(
        params.mutable_inference_params());
    std::vector<const Recorded*> rows;
    for (const Recorded& r : recorded) {
      if (r.language == target) rows.push_back(&r);
    }
    ASSERT_FALSE(rows.empty());
    // Each sentence alone, and beside the next one.
    const auto batch = [&rows](int length, int size, size_t i) {
      Batch b(length, size, false, false);
      for (int k = 0; k < size; ++k) {
        // The index wraps around, so the last sentence is paired with the first: with 3 rows, i =
        // 2 and k = 1 pick row 0.
        const Recorded& r = *rows[(i + k) % rows.size()];
        EXPECT_TRUE(b.AddSequence(std::vector<std::string>(r.source.size(), "x"), r.source));
      }
      return b;
    };
    struct Shape {
      int length, size;
    };
    std::vector<Shape> shapes;
    for (int size : params.inference_params().supported_batch_sizes()) {
      for (int length : params.inference_params().supported_sequence_lengths()) {
        // Larger batch sizes are left out, which keeps the number of runs down: each shape is run
        // for every sentence, once alone and twice in turn.
        if (size <= 2) shapes.push_back({length, size});
      }
    }
    // The comparison is strict because the test means something only if some shape has to give up
    // its prepared interpreter. Should the spec list fewer shapes, this stops the test rather than
    // letting it pass without any reuse.
    ASSERT_GT(shapes.size(), static_cast<size_t>(PreparedShapes(params.inference_params())));

    // What a model that meets one shape only gives.
    std::vector<std::vector<DecodedRows>> alone(shapes.size());
    // Fills alone[s][i][k][h]: shape s, first sentence i, row k of the batch, hypothesis h. Each
    // shape gets a new model, so no other shape can have left state behind in it.
    for (size_t s = 0; s < shapes.size(); ++s) {
      auto model =
          translating::offline::translator::transformer::Model::Create(Handles(*models), params);
      ASSERT_TRUE(model.ok()) << model.status();
      for (size_t i = 0; i < rows.size(); ++i) {
        DecodedRows out;
        ASSERT_TRUE((*model)->Run(batch(shapes[s].length, shapes[s].size, i), &out).ok());
        alone[s].push_back(out);
      }
    }

    auto model =
        translating::offline::translator::transformer::Model::Create(Handles(*models), params);
    ASSERT_TRUE(model.ok()) << model.status();
    // The second round returns to each shape after all the others have run, when its interpreters
    // may have been set aside.
    for (int round = 0; round < 2; ++round) {
      for (size_t s = 0; s < shapes.size(); ++s) {
        for (size_t i = 0; i < rows.size(); ++i) {
          SCOPED_TRACE(absl::StrCat("round ", round, ", length ", shapes[s].length, ", rows ",
                                    shapes[s].size, ", sentence ", i));
          DecodedRows out;
          ASSERT_TRUE((*model)->Run(batch(shapes[s].length, shapes[s].size, i), &out).ok());
          ASSERT_EQ(out.size(), static_cast<size_t>(shapes[s].size));
          for (int k = 0; k < shapes[s].size; ++k) {
            std::vector<int32_t> want = rows[(i + k) % rows.size()]->translation;
            want.push_back(eos);
            ASSERT_FALSE(out[k].empty());
            EXPECT_THAT(out[k][0].ids, ElementsAreArray(want)) << "row " << k;
            // The hypothesis counts must agree before the loop below indexes both lists with h.
            ASSERT_EQ(out[k].size(), alone[s][i][k].size());
            for (size_t h = 0; h < out[k].size(); ++h) {
              EXPECT_EQ(out[k][h].ids, alone[s][i][k][h].ids);
              // Scores are compared for exact equality, with no tolerance: a reused interpreter
              // has to repeat the same arithmetic, not come close to it.
              EXPECT_EQ(out[k][h].score, alone[s][i][k][h].score);
            }
          }
        }
      }
    }
  }
}

TEST(TransformerConverterTest, MalformedWeightsAreRefused) {
  // The config is valid in every case, so each refusal comes from the index text or from its fit
  // with the 64-byte blob.
  const std::string config =
      "vocab 4\nwidth 2\nheads 1\nff 2\nencoder_layers 1\ndecoder_layers 1\n";
  const std::string blob(64, '\0');
  struct Case {
    std::string index;
    std::string error;
  };
  // Each index breaks one rule. In the second, 3 scales are given for 2 rows; in the third, 2 x 2
  // floats need 16 bytes but only 4 are left after offset 60; in the fourth, offset 2 is not a
  // multiple of 4.
  const Case cases[] = {
      {"a int8 2,2 0\n", "without its row scales"},
      {"a int8 2,2 0\na.scale float32 3 4\n", "without its row scales"},
      {"a float32 2,2 60\n", "past the end"},
      {"a float32 2,2 2\n", "bad offset"},
      {"a float16 2 0\n", "unknown type"},
      {"a float32 2,-1 0\n", "bad dimension"},
      {"a float32 2 0\na float32 2 8\n", "repeated name"},
      {"a float32 2\n", "not four fields"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    absl::StatusOr<TransformerWeights> w = TransformerWeights::Parse(config, c.index, blob);
    ASSERT_FALSE(w.ok());
    EXPECT_THAT(w.status().message(), HasSubstr(c.error));
  }
  // Well-formed files that lack a weight of the model, or give it the
  // wrong shape, fail the conversion with the weight's name.
  absl::StatusOr<TransformerWeights> w =
      TransformerWeights::Parse(config, "embedding int8 4,3 0\nembedding.scale float32 4 12\n", blob);
  // Parsing succeeds because the index is consistent in itself: 12 matrix bytes, then 4 scales at
  // offset 12 for the 4 rows. Only the converter compares the 4 x 3 shape with the config, whose
  // width is 2.
  ASSERT_TRUE(w.ok()) << w.status();
  absl::StatusOr<TransformerModels> m = ConvertTransformer(*w, WeightKind::kInt8);
  ASSERT_FALSE(m.ok());
  EXPECT_THAT(m.status().message(), HasSubstr("embedding"));
}

}  // namespace
}  // namespace tools
