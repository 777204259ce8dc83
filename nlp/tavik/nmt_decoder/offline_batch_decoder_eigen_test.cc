#include "nlp/tavik/nmt_decoder/offline_batch_decoder_eigen.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tools/nmt_model/first_generation_model.h"

namespace vesk_nmt {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using tools::FirstGenerationModel;

const std::vector<std::string> kBatchSrcWords = {"t1", "t2", "t3", "t4", "t5", "t6", "t7"};
const std::vector<std::string> kBatchTrgWords = {"u1", "u2", "u3", "u4", "u5", "u6"};

struct BatchFixture {
  FirstGenerationModel model;
  std::string graph;

  absl::StatusOr<std::unique_ptr<OfflineBatchDecoderEigen>> Create() const {
    return CreateOfflineBatchDecoder(model.options, graph, model.src_vocab, model.trg_vocab);
  }
};

BatchFixture MakeBatchFixture(const std::function<void(FirstGenerationModel*)>& change = nullptr) {
  BatchFixture f{tools::MakeFirstGenerationModel(8, kBatchSrcWords, kBatchTrgWords, 21), ""};
  if (change) change(&f.model);
  f.graph = f.model.GraphData();
  return f;
}

std::string Sentence(int tokens) {
  std::string text;
  for (int i = 0; i < tokens; ++i) text += kBatchSrcWords[i % kBatchSrcWords.size()] + " ";
  return text;
}

TEST(OfflineBatchDecoderEigenTest, BucketsOfLengths) {
  struct Case {
    int32_t num_buckets, min_length;
    float log_length_factor;
    std::vector<std::pair<int32_t, int32_t>> length_bucket;
  };
  const Case cases[] = {
      {5,
       4,
       0.5f,
       {{1, 0},
        {3, 0},
        {4, 1},
        {6, 1},
        {7, 2},
        {10, 2},
        {11, 3},
        {17, 3},
        {18, 4},
        {1000000000, 4}}},
      {1, 4, 0.5f, {{1, 0}, {4, 0}, {100, 0}}},
      // A tiny factor puts every length at or above min_length past the
      // last bucket.
      {3, 2, 1e-30f, {{1, 0}, {2, 1}, {3, 2}, {std::numeric_limits<int32_t>::max(), 2}}},
  };
  for (const Case& c : cases) {
    const BatchFixture f = MakeBatchFixture([&](FirstGenerationModel* m) {
      m->options.set_num_buckets(c.num_buckets);
      m->options.set_min_length(c.min_length);
      m->options.set_log_length_factor(c.log_length_factor);
    });
    const auto decoder = f.Create();
    ASSERT_TRUE(decoder.ok()) << decoder.status();
    for (const auto& [length, bucket] : c.length_bucket) {
      EXPECT_EQ((*decoder)->CalculateBatchIdx(length), bucket)
          << length << " with " << c.num_buckets << " buckets";
    }
  }
}

TEST(OfflineBatchDecoderEigenTest, GenerateBatchesCutsBucketsIntoBatches) {
  // Buckets (min length 4, log factor 0.5, 4 buckets): 1-3 tokens with the
  // end marker in 0, 4-6 in 1, 7-10 in 2, 11 and more in 3.
  struct Case {
    int32_t sentences_per_batch;
    std::vector<std::string> sentences;
    // Per bucket: the out_indices of each batch.
    std::vector<std::vector<std::vector<int32_t>>> batches;
    int32_t num_batches;
  };
  const Case cases[] = {
      {2,
       {Sentence(4), Sentence(3), Sentence(5), Sentence(4), Sentence(3)},
       {{}, {{0, 1}, {2, 3}, {4}}, {}, {}},
       3},
      {0,
       {Sentence(4), Sentence(1), Sentence(8), Sentence(3), Sentence(15), Sentence(0)},
       {{{1, 5}}, {{0, 3}}, {{2}}, {{4}}},
       4},
      // A trailing "</s>" is not counted twice.
      {1, {Sentence(2), Sentence(2) + "</s>"}, {{{0}, {1}}, {}, {}, {}}, 2},
  };
  for (const Case& c : cases) {
    const BatchFixture f = MakeBatchFixture([&](FirstGenerationModel* m) {
      m->options.set_sentences_per_batch(c.sentences_per_batch);
    });
    const auto decoder = f.Create();
    ASSERT_TRUE(decoder.ok()) << decoder.status();
    std::vector<std::vector<OfflineBatchDecoderEigen::Batch>> batches(9);
    int32_t num_batches = -1;
    (*decoder)->GenerateBatches(c.sentences, &batches, &num_batches);
    EXPECT_EQ(num_batches, c.num_batches);
    ASSERT_EQ(batches.size(), c.batches.size());
    for (size_t b = 0; b < batches.size(); ++b) {
      ASSERT_EQ(batches[b].size(), c.batches[b].size()) << "bucket " << b;
      for (size_t i = 0; i < batches[b].size(); ++i) {
        EXPECT_THAT(batches[b][i].out_indices, ElementsAreArray(c.batches[b][i]));
        ASSERT_EQ(batches[b][i].inputs.size(), c.batches[b][i].size());
        for (size_t j = 0; j < c.batches[b][i].size(); ++j) {
          EXPECT_EQ(batches[b][i].inputs[j],
                    OfflineGreedyDecoderEigen::ToWords(c.sentences[c.batches[b][i][j]]));
        }
      }
    }
  }
}

// Sentences spread over buckets and batches, decoded in the calling thread
// and on a pool, come back in input order and as each decodes alone:
// padding inside a batch changes nothing. (A batch takes as many steps as
// its longest sentence allows, so a sentence decoded alone may stop
// earlier: its output is then a prefix.)
TEST(OfflineBatchDecoderEigenTest, DecodeKeepsInputOrderAndMatchesSingleSentences) {
  // Without an output bias the words follow the decoder state.
  const BatchFixture f = MakeBatchFixture([](FirstGenerationModel* m) {
    FirstGenerationModel::Block& bias = m->blocks[FirstGenerationModel::kSoftmaxB];
    bias.min = -1e-3f;
    bias.max = 1e-3f;
    // Stronger LSTM weights carry more of the source into the state.
    for (const auto index :
         {FirstGenerationModel::kEncLstm0BUpper, FirstGenerationModel::kEncLstm0BLower,
          FirstGenerationModel::kEncLstm0FUpper, FirstGenerationModel::kEncLstm0FLower,
          FirstGenerationModel::kEncLstm1, FirstGenerationModel::kDecLstm0Upper,
          FirstGenerationModel::kDecLstm0Lower, FirstGenerationModel::kDecLstm1}) {
      m->blocks[index].min = -4.0f;
      m->blocks[index].max = 4.0f;
    }
  });
  const auto decoder = f.Create();
  ASSERT_TRUE(decoder.ok()) << decoder.status();
  std::vector<std::string> sentences;
  for (const int tokens : {5, 1, 12, 2, 6, 0, 9, 3, 4, 7}) sentences.push_back(Sentence(tokens));
  sentences[3] = "t7 zzz t2";

  std::vector<DecodeOuts> alone(sentences.size());
  for (size_t i = 0; i < sentences.size(); ++i) {
    (*decoder)->Decode({sentences[i]}, nullptr, &alone[i]);
    ASSERT_EQ(alone[i].size(), 1u);
  }
  // The model is not constant: its outputs differ between sentences.
  EXPECT_NE(alone[0][0]->output_tokens, alone[2][0]->output_tokens);

  util::ThreadPool pool("translate", 3);
  for (util::ThreadPool* p : {static_cast<util::ThreadPool*>(nullptr), &pool}) {
    SCOPED_TRACE(p == nullptr ? "calling thread" : "pool");
    DecodeOuts outs;
    (*decoder)->Decode(sentences, p, &outs);
    ASSERT_EQ(outs.size(), sentences.size());
    for (size_t i = 0; i < sentences.size(); ++i) {
      ASSERT_NE(outs[i], nullptr) << i;
      const std::vector<std::string>& tokens = outs[i]->output_tokens;
      const std::vector<std::string>& single = alone[i][0]->output_tokens;
      ASSERT_GE(tokens.size(), single.size()) << sentences[i];
      EXPECT_EQ(std::vector<std::string>(tokens.begin(), tokens.begin() + single.size()), single)
          << sentences[i];
      ASSERT_EQ(outs[i]->alignment_prob.size(), alone[i][0]->alignment_prob.size());
      for (size_t k = 0; k < outs[i]->alignment_prob.size(); ++k) {
        const std::vector<float>& row = outs[i]->alignment_prob[k];
        const std::vector<float>& single_row = alone[i][0]->alignment_prob[k];
        ASSERT_EQ(row.size(), tokens.size());
        for (size_t t = 0; t < single_row.size(); ++t) EXPECT_NEAR(row[t], single_row[t], 1e-4f);
      }
    }
  }

  // An empty list releases what the output list held.
  DecodeOuts outs;
  outs.push_back(std::make_unique<translating::offline::DecodeOut>());
  (*decoder)->Decode({}, nullptr, &outs);
  EXPECT_THAT(outs, IsEmpty());
}

// A whole package path with a hand-checkable model: "</s>" first gives
// nothing, "<unk>" with even attention copies each sentence's last token.
TEST(OfflineBatchDecoderEigenTest, ConstantModelsDecodeAsWorkedOut) {
  const std::vector<std::string> sentences = {"t1 t2", "t3", "t4 t5 t6 t7 t1 t2"};
  struct Case {
    int32_t predicted;
    std::vector<std::vector<std::string>> tokens;
  };
  // Longest source: 7 ids, trunc(1.5 x 7) = 10 steps, 9 tokens.
  const Case cases[] = {
      {2, {{}, {}, {}}},
      {0,
       {std::vector<std::string>(9, "t2"), std::vector<std::string>(9, "t3"),
        std::vector<std::string>(9, "t2")}},
  };
  for (const Case& c : cases) {
    const BatchFixture f = MakeBatchFixture([&](FirstGenerationModel* m) {
      m->PredictAlways(c.predicted);
      m->AttendEvenly();
    });
    const auto decoder = f.Create();
    ASSERT_TRUE(decoder.ok()) << decoder.status();
    DecodeOuts outs;
    (*decoder)->Decode(sentences, nullptr, &outs);
    ASSERT_EQ(outs.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_THAT(outs[i]->output_tokens, ElementsAreArray(c.tokens[i])) << sentences[i];
    }
  }
}

TEST(OfflineBatchDecoderEigenTest, RefusesBadSettings) {
  struct Case {
    const char* name;
    std::function<void(FirstGenerationModel*)> change;
    const char* message;
  };
  const Case cases[] = {
      {"no buckets", [](FirstGenerationModel* m) { m->options.clear_num_buckets(); },
       "spec_.num_buckets > 0"},
      {"too many buckets", [](FirstGenerationModel* m) { m->options.set_num_buckets(1 << 30); },
       "spec_.num_buckets <= 1024"},
      {"min length 1", [](FirstGenerationModel* m) { m->options.set_min_length(1); },
       "spec_.min_length > 1"},
      {"no log factor", [](FirstGenerationModel* m) { m->options.clear_log_length_factor(); },
       "spec_.log_length_factor > 0.0"},
      {"NaN log factor",
       [](FirstGenerationModel* m) {
         m->options.set_log_length_factor(std::numeric_limits<float>::quiet_NaN());
       },
       "spec_.log_length_factor > 0.0"},
      {"no length factor", [](FirstGenerationModel* m) { m->options.clear_max_length_factor(); },
       "0.0 < max_length_factor_"},
      {"options without a model", [](FirstGenerationModel* m) { m->options.clear_num_nodes(); },
       "spec_.num_nodes > 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BatchFixture f = MakeBatchFixture(c.change);
    const auto decoder = f.Create();
    EXPECT_EQ(decoder.status().code(), absl::StatusCode::kInvalidArgument);
    EXPECT_THAT(decoder.status().message(), testing::HasSubstr(c.message));
  }
}

// The options message as the package stores it: only fields 4-12 set is a
// working model; fields it does not read survive a round trip.
TEST(OfflineBatchDecoderEigenTest, OptionsFromTheirBytes) {
  const BatchFixture f = MakeBatchFixture();
  nlp::NMTDecoderOptions options;
  ASSERT_TRUE(options.ParseFromString(f.model.options.SerializeAsString()));
  EXPECT_FALSE(options.has_preproc_language());
  EXPECT_EQ(options.preproc_todo(), "");
  EXPECT_EQ(options.model_timestamp(), "");
  EXPECT_TRUE(
      CreateOfflineBatchDecoder(options, f.graph, f.model.src_vocab, f.model.trg_vocab).ok());

  options.set_aux_int_2(-7);
  options.set_aux_int_13(13);
  nlp::NMTDecoderOptions copy;
  ASSERT_TRUE(copy.ParseFromString(options.SerializeAsString()));
  EXPECT_EQ(copy.aux_int_2(), -7);
  EXPECT_EQ(copy.aux_int_13(), 13);
  // Tag bytes of the two fixed32 fields.
  const std::string bytes = copy.SerializeAsString();
  EXPECT_NE(bytes.find('\x45'), std::string::npos);
  EXPECT_NE(bytes.find('\x5d'), std::string::npos);
}

}  // namespace
}  // namespace vesk_nmt
