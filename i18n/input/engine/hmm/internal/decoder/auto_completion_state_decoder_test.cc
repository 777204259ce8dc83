#include "i18n/input/engine/hmm/internal/decoder/auto_completion_state_decoder.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/decoder/sub_state_decoder_fixture.h"

namespace i18n_input::engine::hmm {
namespace {

using ::testing::ElementsAre;

// The producer of the hand-made states: a fixed word and candidate type.
class FixedProducer : public StateInfoProviderInterface {
 public:
  FixedProducer(std::string word, int type) : word_(std::move(word)), type_(type) {}
  bool GetWord(const DecodingState&, std::string* word) const override {
    *word = word_;
    return true;
  }
  bool GetWordFingerprint(const DecodingState&, uint16_t*) const override { return false; }
  int GetPrimaryDataSource(const DecodingState&) const override { return -1; }
  int GetCandidateType(const DecodingState&) const override { return type_; }

 private:
  std::string word_;
  int type_;
};

// Hands out the paths it is given.
class FixedPathsDecoder : public ViterbiDecoder {
 public:
  void GetBestPaths(int, std::vector<StatePath>* paths) const override { *paths = paths_; }
  std::vector<StatePath> paths_;
};

class AutoCompletionStateDecoderTest : public SubStateDecoderFixture {
 protected:
  // Prediction words by value; keys do not matter to a word lookup.
  void SetUp() override {
    SetWords({{"k1", "cat", 10}, {"k2", "cart", 10}, {"k3", "ca", 10}, {"k4", "dog", 10},
              {"k5", "carton", 10}});
  }
  void Start() {
    SubStateDecoderContext context = Context();
    context.generation_model = nullptr;
    context.prediction_generation_model = model_.get();
    context.viterbi_decoder = &viterbi_;
    StartDecoder(proto::SubStateDecoderSetting::AUTO_COMPLETION_STATE_DECODER, context);
  }
  // A state over the one token into `end`, made by `producer`.
  DecodingState& AddState(int start, int end, const FixedProducer* producer, float channel) {
    const int16_t run[] = {0};
    DecodingState state;
    state.producer = producer;
    state.start = static_cast<int16_t>(start);
    state.end = static_cast<int16_t>(end);
    state.channel_score = channel;
    state.token_path = object_sequence::PackRun(pool_.SaveObjects(end, run, run + 1), 1);
    states_.AddEdge(state);
    return states_.mutable_in_edges(end)->mutable_element(states_.in_edge_count(end) - 1);
  }
  int PostViterbi() {
    int redo = 0;
    decoder_->DecodeFromPostViterbi(1, &redo);
    return redo;
  }
  // "word channel" of the completions at `vertex`, best ranking first.
  std::vector<std::string> Completions(int vertex) {
    std::vector<std::pair<float, std::string>> found;
    for (int i = 0; i < states_.in_edge_count(vertex); ++i) {
      const DecodingState& state = *states_.in_edge_at(vertex, i);
      if (state.producer != decoder_.get()) continue;
      std::string word;
      EXPECT_TRUE(state.GetWord(&word));
      EXPECT_EQ(state.GetCandidateType(), proto::CandidateStatus::AUTO_COMPLETION);
      EXPECT_FALSE(state.has_flag(DecodingState::kViterbiEnabled));
      EXPECT_FALSE(state.has_flag(DecodingState::kExactMatch));
      found.push_back({state.ranking_score, absl::StrCat(word, " ", state.start, "-", state.end)});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> out;
    for (const auto& f : found) out.push_back(f.second);
    return out;
  }

  FixedPathsDecoder viterbi_;
};

TEST(CompletionScoreTest, FusedMultiplyAddOfTheUncoveredFraction) {
  // A word twice as long as its prefix loses 2.3 with the default weight.
  EXPECT_FLOAT_EQ(AutoCompletionStateDecoder::CompletionScore(0, 2, 4, 4.6f, 0), -2.3f);
  EXPECT_EQ(AutoCompletionStateDecoder::CompletionScore(-1, 2, 3, 4.6f, 0.5f),
            -1.0f + std::fmaf(4.6f, 2.0f / 3.0f - 1.0f, 0.5f));
}

// The confident state "ca" over a word token: every longer word it begins
// becomes a completion; "ca" itself (same length) and "dog" do not.
// The kept suggestions are those a stable sort by total, cut to the kept
// count, gives: best first, ties in the order they were found.
TEST(KeepBestSuggestionsTest, SameAsStableSortCutToTheKeptCount) {
  const std::vector<float> totals = {-3, -1, -2, -1, -5, -2, -1, -4};
  struct Case {
    int32_t kept;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {-1, {"b", "d", "g", "c", "f", "a", "h", "e"}},
      {0, {}},
      {2, {"b", "d"}},
      {4, {"b", "d", "g", "c"}},
      {20, {"b", "d", "g", "c", "f", "a", "h", "e"}},
  };
  for (const Case& c : cases) {
    static const std::string kLetters = "abcdefgh";
    std::vector<AutoCompletionStateDecoder::Suggestion> suggestions;
    for (size_t i = 0; i < totals.size(); ++i) {
      AutoCompletionStateDecoder::Suggestion& s = suggestions.emplace_back();
      s.word = absl::string_view(kLetters).substr(i, 1);
      s.total = totals[i];
    }
    AutoCompletionStateDecoder::KeepBestSuggestions(c.kept, &suggestions);
    std::vector<std::string> words;
    for (const auto& s : suggestions) words.emplace_back(s.word);
    EXPECT_EQ(words, c.words) << "kept " << c.kept;
  }
  std::vector<AutoCompletionStateDecoder::Suggestion> none;
  AutoCompletionStateDecoder::KeepBestSuggestions(3, &none);
  EXPECT_TRUE(none.empty());
}

TEST_F(AutoCompletionStateDecoderTest, ConfidentPrefixCompletesLongerWords) {
  struct Case {
    int kept;
    std::vector<std::string> completions;
    int redo;
  };
  const Case cases[] = {
      {-1, {"cat 0-1", "cart 0-1", "carton 0-1"}, 1},
      {2, {"cat 0-1", "cart 0-1"}, 1},
      {0, {}, kNoRedoVertex},
  };
  const FixedProducer confident("ca", proto::CandidateStatus::CONFIDENT_TOKEN_PATH);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kept);
    tokens_.ResetFrom(0);
    states_.ResetFrom(0);
    pool_.Truncate(0);
    AddToken(0, 1, "ca", true, -1.0f, 0, /*character=*/false);
    AddState(0, 1, &confident, -1.0f);
    setting_.set_max_completion_candidates(c.kept);
    Start();
    EXPECT_EQ(PostViterbi(), c.redo);
    EXPECT_EQ(Completions(1), c.completions);
  }
  // The scores of "cat": the completion score is the channel score.
  const DecodingState* cat = nullptr;
  tokens_.ResetFrom(0);
  states_.ResetFrom(0);
  pool_.Truncate(0);
  AddToken(0, 1, "ca", true, -1.0f, 0, false);
  AddState(0, 1, &confident, -1.0f);
  setting_.set_max_completion_candidates(-1);
  Start();
  PostViterbi();
  for (int i = 0; i < states_.in_edge_count(1); ++i) {
    std::string word;
    const DecodingState* state = states_.in_edge_at(1, i);
    if (state->producer == decoder_.get() && state->GetWord(&word) && word == "cat") cat = state;
  }
  ASSERT_NE(cat, nullptr);
  const float completion = AutoCompletionStateDecoder::CompletionScore(-1.0f, 2, 3, 4.6f, 0.0f);
  EXPECT_EQ(cat->channel_score, completion);
  EXPECT_EQ(cat->ranking_score, 0.0f + cat->word_score + completion);
  EXPECT_EQ(cat->token_path, states_.in_edge_at(1, 0)->token_path);
}

// One decoder completes keystroke after keystroke; once the engine's data
// is refreshed it completes from the dictionaries loaded then.
TEST_F(AutoCompletionStateDecoderTest, CompletesEachKeystrokeAndFollowsARefresh) {
  const FixedProducer ca("ca", proto::CandidateStatus::CONFIDENT_TOKEN_PATH);
  const FixedProducer car("car", proto::CandidateStatus::CONFIDENT_TOKEN_PATH);
  const FixedProducer cat("cat", proto::CandidateStatus::CONFIDENT_TOKEN_PATH);
  setting_.set_max_completion_candidates(-1);
  Start();
  const auto keystroke = [&](const FixedProducer& typed) {
    tokens_.ResetFrom(0);
    states_.ResetFrom(0);
    pool_.Truncate(0);
    AddToken(0, 1, "k", true, -1.0f, 0, /*character=*/false);
    AddState(0, 1, &typed, -1.0f);
    EXPECT_EQ(PostViterbi(), 1);
    return Completions(1);
  };
  EXPECT_THAT(keystroke(ca), ElementsAre("cat 0-1", "cart 0-1", "carton 0-1"));
  EXPECT_THAT(keystroke(car), ElementsAre("cart 0-1", "carton 0-1"));
  EXPECT_THAT(keystroke(cat), ElementsAre());
  EXPECT_THAT(keystroke(ca), ElementsAre("cat 0-1", "cart 0-1", "carton 0-1"));

  generation_model_data::DictionarySpec spec;
  spec.data_id = "reloaded";
  for (const char* word : {"card", "cat", "catalog"}) {
    spec.entries.push_back({"k", word, 0, generation_model_data::ValuePayload(10, 0, 0)});
  }
  SetDictionaries({spec});
  model_->RefreshData();
  decoder_->SetGenerationModel(nullptr);
  EXPECT_THAT(keystroke(car), ElementsAre("card 0-1"));
  EXPECT_THAT(keystroke(cat), ElementsAre("catalog 0-1"));
}

// A word in both a dictionary of words and one of word parts is one
// completion, as many completions are kept as asked for, and the best come
// first.
TEST_F(AutoCompletionStateDecoderTest, AWordOfTwoDictionariesIsOneCompletion) {
  generation_model_data::DictionarySpec words;
  words.data_id = "words";
  for (const char* word : {"cat", "cart", "carton"}) {
    words.entries.push_back({"k", word, 0, generation_model_data::ValuePayload(10, 0, 0)});
  }
  generation_model_data::DictionarySpec parts;
  parts.data_id = "parts";
  parts.options.values_are_full_words = false;
  parts.entries.push_back({"k", "cart", 0, generation_model_data::ValuePayload(10, 0, 0)});
  SetDictionaries({words, parts});
  model_ = NewModel();
  const FixedProducer ca("ca", proto::CandidateStatus::CONFIDENT_TOKEN_PATH);
  struct Case {
    int kept;
    std::vector<std::string> completions;
  };
  const Case cases[] = {
      {3, {"cat 0-1", "cart 0-1", "carton 0-1"}},
      {2, {"cat 0-1", "cart 0-1"}},
      {-1, {"cat 0-1", "cart 0-1", "carton 0-1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kept);
    tokens_.ResetFrom(0);
    states_.ResetFrom(0);
    pool_.Truncate(0);
    AddToken(0, 1, "ca", true, -1.0f, 0, /*character=*/false);
    AddState(0, 1, &ca, -1.0f);
    setting_.set_max_completion_candidates(c.kept);
    Start();
    EXPECT_EQ(PostViterbi(), 1);
    EXPECT_EQ(Completions(1), c.completions);
  }
}

TEST_F(AutoCompletionStateDecoderTest, NoPrefixRangeNoCompletion) {
  const FixedProducer confident("ca", proto::CandidateStatus::CONFIDENT_TOKEN_PATH);
  // The last vertex's best token is a character token.
  AddToken(0, 1, "ca");
  AddState(0, 1, &confident, -1.0f);
  Start();
  EXPECT_EQ(PostViterbi(), kNoRedoVertex);
  EXPECT_THAT(Completions(1), ElementsAre());

  // The last vertex holds no state: the range is [last, last].
  tokens_.ResetFrom(0);
  states_.ResetFrom(0);
  AddToken(0, 1, "ca", true, -1.0f, 0, false);
  states_.set_in_edge_limit(0);
  DecodingState kept;
  kept.end = 1;
  states_.AddEdge(kept);
  Start();
  auto* completion = static_cast<AutoCompletionStateDecoder*>(decoder_.get());
  EXPECT_EQ(completion->GetPrefixRange().start, 1);
  EXPECT_EQ(completion->GetPrefixRange().end, 1);
  EXPECT_EQ(PostViterbi(), kNoRedoVertex);
}

// Viterbi paths give prefixes from the states after the range start; a
// prefix below the minimum length is ignored, and the same text keeps its
// better score.
TEST_F(AutoCompletionStateDecoderTest, ViterbiPathsGivePrefixes) {
  const FixedProducer c("c", proto::CandidateStatus::STATE);
  const FixedProducer a("a", proto::CandidateStatus::STATE);
  const FixedProducer ca("ca", proto::CandidateStatus::STATE);
  AddToken(0, 1, "c", true, -1.0f, 0, false);
  AddToken(1, 2, "a", true, -1.0f, 0, false);
  const DecodingState& sc = AddState(0, 1, &c, -1.0f);
  const DecodingState& sa = AddState(1, 2, &a, -1.0f);
  const DecodingState& sca = AddState(0, 2, &ca, -3.0f);
  viterbi_.paths_ = {StatePath{-2, 0, {&sc, &sa}}, StatePath{-3, 0, {&sca}},
                     StatePath{-1, 0, {&sa}}};
  sub_setting_.set_prefix_length(2);
  Start();
  int redo = 0;
  decoder_->DecodeFromPostViterbi(2, &redo);
  EXPECT_EQ(redo, 2);
  // "ca" from the first path (score -2, better than the second's -3); "a"
  // alone is too short.
  std::vector<std::string> completions = Completions(2);
  EXPECT_THAT(completions, ElementsAre("cat 0-2", "cart 0-2", "carton 0-2"));
  for (int i = 0; i < states_.in_edge_count(2); ++i) {
    const DecodingState& state = *states_.in_edge_at(2, i);
    if (state.producer != decoder_.get()) continue;
    std::string word;
    state.GetWord(&word);
    const float completion = AutoCompletionStateDecoder::CompletionScore(
        -2.0f, 2, word.size(), 4.6f, 0.0f);
    EXPECT_EQ(state.channel_score, completion) << word;
    // The token path runs over both states' tokens from the last vertex.
    EXPECT_EQ(object_sequence::RunLength(state.token_path), 2u);
  }
}

}  // namespace
}  // namespace i18n_input::engine::hmm
