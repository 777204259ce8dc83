#include "nlp/tavik/nmt_decoder/offline_greedy_decoder_eigen.h"

#include <cmath>
#include <functional>
#include <limits>
#include <map>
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

// Target ids: 0 <unk>, 1 <s>, 2 </s>, then these.
const std::vector<std::string> kTrgWords = {"hallo", "welt", "x_<unk>_y"};
const std::vector<std::string> kSrcWords = {"t1", "t2", "t3", "hello", "world"};

// A model with its bytes, kept alive beside the decoder.
struct Fixture {
  FirstGenerationModel model;
  std::string graph;

  OfflineGreedyDecoderSpec Spec() const {
    OfflineGreedyDecoderSpec spec(model.options);
    spec.decoder_spec.graph_data = reinterpret_cast<const uint8_t*>(graph.data());
    spec.decoder_spec.graph_data_size = graph.size();
    spec.src_vocab_data = model.src_vocab.data();
    spec.src_vocab_size = model.src_vocab.size();
    spec.trg_vocab_data = model.trg_vocab.data();
    spec.trg_vocab_size = model.trg_vocab.size();
    return spec;
  }
};

Fixture MakeFixture(const std::function<void(FirstGenerationModel*)>& change = nullptr) {
  Fixture f{tools::MakeFirstGenerationModel(4, kSrcWords, kTrgWords, 9), ""};
  if (change) change(&f.model);
  f.graph = f.model.GraphData();
  return f;
}

std::unique_ptr<OfflineGreedyDecoderEigen> Create(const OfflineGreedyDecoderSpec& spec) {
  auto decoder = OfflineGreedyDecoderEigen::Create(spec);
  EXPECT_TRUE(decoder.ok()) << decoder.status();
  return decoder.ok() ? *std::move(decoder) : nullptr;
}

TEST(OfflineGreedyDecoderEigenTest, ToWordsReversesAndAppendsTheEndMarker) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"t1 t2 t3", {"t3", "t2", "t1", "</s>"}},
      {"t1 t2 t3 </s>", {"t3", "t2", "t1", "</s>"}},
      {"", {"</s>"}},
      {"</s>", {"</s>"}},
      // Only spaces split; pieces of whitespace alone are dropped.
      {"  a \t  b\n ", {"b\n", "a", "</s>"}},
      {"a </s> b", {"b", "</s>", "a", "</s>"}},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(OfflineGreedyDecoderEigen::ToWords(c.text), ElementsAreArray(c.words)) << c.text;
  }
}

// A model that predicts one word at every step, with attention spread
// evenly: every output can be worked out by hand.
TEST(OfflineGreedyDecoderEigenTest, ConstantPredictionsDecodeAsWorkedOut) {
  struct Case {
    const char* name;
    int32_t predicted;
    std::vector<std::string> texts;
    std::vector<std::vector<std::string>> tokens;
  };
  const std::vector<std::string> nine_hallo(9, "hallo");
  const Case cases[] = {
      // "</s>" at the first step: nothing emitted.
      {"end at once", 2, {"t1 t2 t3", ""}, {{}, {}}},
      // A known word until the step limit: max(10, trunc(1.5 x 4)) = 10
      // steps, 9 tokens, for every sentence of the batch.
      {"known word", 3, {"t1 t2 t3", "hello"}, {nine_hallo, nine_hallo}},
      // "<unk>" and unknown-class words copy the source token of the
      // attention peak: the first position of the reversed list, i.e. the
      // last token; padded positions never win.
      {"copy",
       0,
       {"t1 t2 t3", "hello world"},
       {std::vector<std::string>(9, "t3"), std::vector<std::string>(9, "world")}},
      {"unknown-class copy", 5, {"zz t2 qq"}, {std::vector<std::string>(9, "qq")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Fixture f = MakeFixture([&](FirstGenerationModel* m) {
      m->PredictAlways(c.predicted);
      m->AttendEvenly();
    });
    const auto decoder = Create(f.Spec());
    ASSERT_NE(decoder, nullptr);
    DecodeOuts outs;
    outs.push_back(std::make_unique<translating::offline::DecodeOut>());
    decoder->Search(c.texts, &outs);
    ASSERT_EQ(outs.size(), c.texts.size());
    for (size_t i = 0; i < outs.size(); ++i) {
      SCOPED_TRACE(c.texts[i]);
      EXPECT_THAT(outs[i]->output_tokens, ElementsAreArray(c.tokens[i]));
      // Only "</s>" ends a decode; the others stop at the step limit.
      EXPECT_EQ(outs[i]->unfinished, c.predicted != 2);
      const size_t n = OfflineGreedyDecoderEigen::ToWords(c.texts[i]).size();
      ASSERT_EQ(outs[i]->alignment_prob.size(), n);
      for (const std::vector<float>& row : outs[i]->alignment_prob) {
        ASSERT_EQ(row.size(), c.tokens[i].size());
        for (const float p : row) EXPECT_NEAR(p, 1.0f / n, 1e-6f);
      }
    }
  }
}

// A model that ends its decodes: "hallo" after the start, "welt" after
// "hallo", "</s>" after "welt"; and one that loops between the two.
TEST(OfflineGreedyDecoderEigenTest, DecodesThatEndAndDecodesThatLoop) {
  struct Case {
    const char* name;
    std::map<int32_t, int32_t> next;
    std::vector<std::string> tokens;
    bool unfinished;
  };
  std::vector<std::string> loop;
  for (int i = 0; i < 9; ++i) loop.push_back(i % 2 == 0 ? "hallo" : "welt");
  const Case cases[] = {
      {"ends", {{1, 3}, {3, 4}}, {"hallo", "welt"}, false},
      {"ends at once", {}, {}, false},
      {"loops", {{1, 3}, {3, 4}, {4, 3}}, loop, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f{tools::MakeFirstGenerationModel(8, kSrcWords, kTrgWords, 9), ""};
    f.model.PredictNext(c.next);
    f.graph = f.model.GraphData();
    const auto decoder = Create(f.Spec());
    ASSERT_NE(decoder, nullptr);
    DecodeOuts outs;
    decoder->Search(std::vector<std::string>{"t1 t2 t3", "hello"}, &outs);
    ASSERT_EQ(outs.size(), 2u);
    for (const auto& out : outs) {
      EXPECT_THAT(out->output_tokens, ElementsAreArray(c.tokens));
      EXPECT_EQ(out->unfinished, c.unfinished);
    }
  }
}

// The step limit follows the longest sentence: 21 ids x 1.5 = 31 steps. A
// length factor no translation needs is held to twice the longest sentence
// and ten steps.
TEST(OfflineGreedyDecoderEigenTest, StepLimitFollowsTheLongestSentence) {
  {
    const Fixture f = MakeFixture([](FirstGenerationModel* m) {
      m->PredictAlways(4);
      m->options.set_max_length_factor(255.0f);
    });
    const auto decoder = Create(f.Spec());
    ASSERT_NE(decoder, nullptr);
    DecodeOuts outs;
    // Four ids: 255 x 4 steps asked for, 2 x 4 + 10 = 18 taken.
    decoder->Search(std::vector<std::string>{"t1 t2 t3"}, &outs);
    ASSERT_EQ(outs.size(), 1u);
    EXPECT_EQ(outs[0]->output_tokens.size(), 17u);
    EXPECT_TRUE(outs[0]->unfinished);
  }
  const Fixture f = MakeFixture([](FirstGenerationModel* m) { m->PredictAlways(4); });
  const auto decoder = Create(f.Spec());
  ASSERT_NE(decoder, nullptr);
  std::string long_text;
  for (int i = 0; i < 20; ++i) long_text += "t1 ";
  DecodeOuts outs;
  decoder->Search(std::vector<std::string>{"t1", long_text}, &outs);
  ASSERT_EQ(outs.size(), 2u);
  EXPECT_THAT(outs[0]->output_tokens, ElementsAreArray(std::vector<std::string>(30, "welt")));
  EXPECT_EQ(outs[1]->output_tokens.size(), 30u);
  // No inputs: no records, earlier ones released.
  decoder->Search(std::vector<std::string>{}, &outs);
  EXPECT_THAT(outs, IsEmpty());
}

// Alignment rows are in reading order: row k holds the weights of the k-th
// token (position n - 2 - k of the reversed list), the end marker's row
// comes last. Checked against the graph decoder's own attention.
TEST(OfflineGreedyDecoderEigenTest, AlignmentRowsFollowReadingOrder) {
  const Fixture f = MakeFixture([](FirstGenerationModel* m) { m->PredictAlways(3); });
  const OfflineGreedyDecoderSpec spec = f.Spec();
  const auto decoder = Create(spec);
  ASSERT_NE(decoder, nullptr);
  std::vector<OfflineGreedyDecoderEigen::Sentence> sentences(1);
  sentences[0].src_words = OfflineGreedyDecoderEigen::ToWords("t1 t2 hello");
  sentences[0].src_ids = decoder->src_vocab().WordsToIds(sentences[0].src_words);
  EXPECT_THAT(sentences[0].src_ids, ElementsAre(6, 4, 3, 2));
  DecodeOuts outs;
  decoder->Search(&sentences, 4, &outs);
  ASSERT_EQ(outs.size(), 1u);
  EXPECT_THAT(sentences[0].trg_ids,
              ElementsAreArray(std::vector<int32_t>{1, 3, 3, 3, 3, 3, 3, 3, 3, 3}));
  const auto& rows = outs[0]->alignment_prob;
  ASSERT_EQ(rows.size(), 4u);

  const auto graph = OfflineGraphDecoderEigen::Create(spec.decoder_spec);
  ASSERT_TRUE(graph.ok());
  OfflineGraphDecoderEigen::State state(4, 1, 4, 2, f.model.options.trg_vocab_size());
  (*graph)->Init({sentences[0].src_ids}, &state);
  for (size_t step = 0; step < 9; ++step) {
    (*graph)->Predict({sentences[0].trg_ids[step]}, &state);
    const std::vector<float> expected = {state.atten_probs(0, 2), state.atten_probs(0, 1),
                                         state.atten_probs(0, 0), state.atten_probs(0, 3)};
    for (size_t k = 0; k < 4; ++k) {
      ASSERT_EQ(rows[k].size(), 9u);
      EXPECT_EQ(rows[k][step], expected[k]) << k << " at step " << step;
    }
  }
}

TEST(OfflineGreedyDecoderEigenTest, SharedVocabularyServesTheTarget) {
  Fixture f{tools::MakeFirstGenerationModel(4, kSrcWords, {"a", "b", "c", "d", "e"}, 9), ""};
  f.model.PredictAlways(6);  // "hello" in the source vocabulary
  f.graph = f.model.GraphData();
  OfflineGreedyDecoderSpec spec = f.Spec();
  spec.trg_vocab_data = nullptr;
  spec.trg_vocab_size = 0;
  const auto decoder = Create(spec);
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(&decoder->src_vocab(), &decoder->trg_vocab());
  DecodeOuts outs;
  decoder->Search(std::vector<std::string>{"t1"}, &outs);
  EXPECT_THAT(outs[0]->output_tokens, ElementsAreArray(std::vector<std::string>(9, "hello")));
}

TEST(OfflineGreedyDecoderEigenTest, RefusesBrokenSpecs) {
  const Fixture f = MakeFixture();
  const std::string big_vocab = tools::WriteVocab({"1", "2", "3", "4", "5", "6"});
  struct Case {
    const char* name;
    std::function<void(OfflineGreedyDecoderSpec*)> change;
    const char* message;
  };
  const Case cases[] = {
      {"no source vocabulary", [](OfflineGreedyDecoderSpec* s) { s->src_vocab_data = nullptr; },
       "decoder_spec.src_vocab_data != nullptr"},
      {"empty source vocabulary", [](OfflineGreedyDecoderSpec* s) { s->src_vocab_size = 0; },
       "decoder_spec.src_vocab_size > 0"},
      {"target size without data", [](OfflineGreedyDecoderSpec* s) { s->trg_vocab_data = nullptr; },
       "decoder_spec.trg_vocab_size == 0"},
      {"source vocabulary beyond the embedding",
       [&](OfflineGreedyDecoderSpec* s) {
         s->src_vocab_data = big_vocab.data();
         s->src_vocab_size = big_vocab.size();
       },
       "source vocabulary of 9 words for 8 embedding rows"},
      {"target vocabulary beyond the embedding",
       [&](OfflineGreedyDecoderSpec* s) {
         s->trg_vocab_data = big_vocab.data();
         s->trg_vocab_size = big_vocab.size();
       },
       "target vocabulary of 9 words for 6 embedding rows"},
      {"vocabulary without <s>",
       [](OfflineGreedyDecoderSpec* s) {
         static const std::string text = "<unk>\n</s>\nword\n";
         s->trg_vocab_data = text.data();
         s->trg_vocab_size = text.size();
       },
       "<s>"},
      {"no length factor", [](OfflineGreedyDecoderSpec* s) { s->max_length_factor = 0; },
       "0.0 < max_length_factor_"},
      {"NaN length factor",
       [](OfflineGreedyDecoderSpec* s) {
         s->max_length_factor = std::numeric_limits<float>::quiet_NaN();
       },
       "0.0 < max_length_factor_"},
      {"infinite length factor",
       [](OfflineGreedyDecoderSpec* s) {
         s->max_length_factor = std::numeric_limits<float>::infinity();
       },
       "0.0 < max_length_factor_"},
      {"graph refused", [](OfflineGreedyDecoderSpec* s) { s->decoder_spec.num_lstms = 1; },
       "spec_.num_lstms == 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OfflineGreedyDecoderSpec spec = f.Spec();
    c.change(&spec);
    const auto decoder = OfflineGreedyDecoderEigen::Create(spec);
    EXPECT_EQ(decoder.status().code(), absl::StatusCode::kInvalidArgument);
    EXPECT_THAT(decoder.status().message(), testing::HasSubstr(c.message));
  }
}

}  // namespace
}  // namespace vesk_nmt
