// The prediction candidate list over committed input: which input it
// predicts for, the three ways it splits the text into context words, its
// n-gram, LSTM, completion and emoji sources, merging and the cut to 20.
#include "i18n/input/engine/hmm/internal/decoder/prediction_candidate_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <tuple>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/ascii.h"
#include "absl/strings/str_join.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_reader_base.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_test_util.h"
#include "i18n/input/engine/hmm/internal/storage/testing/blacklist_writer.h"
#include "i18n/input/engine/hmm/internal/storage/testing/dictionary_writer.h"
#include "i18n/input/engine/hmm/internal/storage/testing/generation_model_fixture.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"
#include "tools/testing/files.h"

namespace i18n_input::engine::hmm {
namespace prediction_candidate_list_test {
namespace {

using generation_model_data::DictionarySpec;
using generation_model_data::ValuePayload;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Candidate = PredictionCandidateList::PredictionCandidate;

constexpr uint32_t kMixed = PredictionCandidateList::kMixedNgramSource;
constexpr uint32_t kPlain = PredictionCandidateList::kNgramOrCompletionSource;
constexpr uint32_t kLstm = PredictionCandidateList::kLstmSource;
constexpr uint32_t kEmoji = PredictionCandidateList::kEmojiSource;

// A network that predicts the same ids after any context, the i-th with
// score -(i + 1) / 2. Image: the ids, 4 little-endian bytes each.
class FixedAnswerLstmNetwork : public LstmNetwork {
 public:
  absl::StatusOr<uint64_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                               const std::string& /*load_option*/) override {
    const std::string bytes = chunk_bytes::Bytes(chunk);
    if (bytes.empty() || bytes.size() % 4 != 0) return absl::InternalError("bad network");
    ids_.resize(bytes.size() / 4);
    memcpy(ids_.data(), bytes.data(), bytes.size());
    return bytes.size();
  }
  void PredictNextIds(absl::Span<const uint32_t> /*ids*/, int32_t max_count,
                      std::vector<uint32_t>* next_ids, std::vector<float>* scores) const override {
    next_ids->clear();
    scores->clear();
    for (int32_t i = 0; i < max_count && i < static_cast<int32_t>(ids_.size()); ++i) {
      next_ids->push_back(ids_[i]);
      scores->push_back(-(i + 1.0f) / 2);
    }
  }
  bool ScoreSequence(absl::Span<const uint32_t> /*ids*/,
                     std::vector<float>* /*scores*/) const override {
    return false;
  }

 private:
  std::vector<uint32_t> ids_;
};

REGISTER_DATA_MODEL(FixedAnswerLstmNetwork, "FixedAnswerLstmNetwork");

// Best paths handed out for one vertex, as the engine's decoder would give
// them.
class FakePathDecoder : public StateViterbiDecoder {
 public:
  void AppendBestPaths(int vertex, std::vector<StatePath>* paths) const override {
    if (vertex == vertex_) paths->insert(paths->end(), paths_.begin(), paths_.end());
  }
  int vertex_ = -1;
  std::vector<StatePath> paths_;
};

// The word of a state is words_[state_id] ("" cannot be produced); its
// candidate type is the state's entry_value.
class WordProducer : public StateInfoProviderInterface {
 public:
  bool GetWord(const DecodingState& state, std::string* word) const override {
    if (state.state_id >= words_.size() || words_[state.state_id].empty()) return false;
    *word = words_[state.state_id];
    return true;
  }
  bool GetWordFingerprint(const DecodingState&, uint16_t*) const override { return false; }
  int GetPrimaryDataSource(const DecodingState&) const override { return 0; }
  int GetCandidateType(const DecodingState& state) const override {
    return static_cast<int>(state.entry_value);
  }
  std::vector<std::string> words_;
};

struct Expected {
  std::string word;
  uint32_t mask;
};

class PredictionCandidateListTest : public GenerationModelFixture {
 protected:
  PredictionCandidateListTest() {
    input_.set_in_edge_limit(4);
    filter_ = std::make_unique<SensitiveWordFilter>(&input_, &decoder_, nullptr, &separators_);
  }

  // The prediction dictionary: (word, quantized score code, attributes).
  void SetWords(const std::vector<std::tuple<std::string, uint8_t, uint8_t>>& words) {
    DictionarySpec spec;
    spec.data_id = "prediction_words";
    for (const auto& [word, code, attributes] : words) {
      spec.entries.push_back({word, word, 0, ValuePayload(code, 0, attributes)});
    }
    SetDictionaries({spec});
    model_ = NewModel();
    filter_ = std::make_unique<SensitiveWordFilter>(&input_, &decoder_, model_.get(), &separators_);
    list_.reset();
  }

  PredictionCandidateList& List() {
    if (list_ == nullptr) {
      list_ = std::make_unique<PredictionCandidateList>(&input_, &decoder_, model_.get(),
                                                        &separators_, &recorder_, filter_.get());
    }
    return *list_;
  }

  void SetDecoderSetting(bool by_viterbi, float dictionary_weight, bool by_marker = false) {
    proto::DecoderSetting setting;
    setting.set_segment_context_by_viterbi(by_viterbi);
    setting.set_word_boundary_marks(by_marker);
    setting.set_prediction_dictionary_weight(dictionary_weight);
    List().ResetDecoderSetting(setting);
  }

  // Commits `words`, each as one token per character when `per_character`,
  // else as one token; a word separator follows each word. Edges carry
  // `type`.
  void Commit(const std::vector<std::string>& words, bool per_character = false,
              InputType type = kBulkTargetTokenInput) {
    for (const std::string& word : words) {
      std::vector<std::string> tokens;
      if (per_character) {
        for (char c : word) tokens.emplace_back(1, c);
      } else {
        tokens.push_back(word);
      }
      for (const std::string& token : tokens) {
        const int from = input_.last_vertex();
        ASSERT_TRUE(input_.AddEdge(InputEdge(0.0f, 0.0f, type, token, from, from + 1)));
      }
      separators_.set_separator_at(input_.last_vertex(), kWordSeparator);
    }
    recorder_.Expand(input_.last_vertex());
  }

  // A best path at the last vertex: one state per word, each ending one
  // vertex further, the last at the last vertex. A word starting with "~"
  // is not a full word; `last_type` is the candidate type of the last one.
  void AddPath(float score, const std::vector<std::string>& words, int last_type = 1) {
    StatePath path;
    path.score = score;
    const int last = input_.last_vertex();
    for (size_t i = 0; i < words.size(); ++i) {
      DecodingState& state = states_.emplace_back();
      const bool full = words[i].empty() || words[i][0] != '~';
      producer_.words_.push_back(full ? words[i] : words[i].substr(1));
      state.state_id = producer_.words_.size() - 1;
      state.producer = &producer_;
      state.flags = full ? DecodingState::kFullWord : 0;
      state.end = static_cast<int16_t>(last - static_cast<int>(words.size() - 1 - i));
      state.start = static_cast<int16_t>(state.end - 1);
      state.entry_value = i + 1 == words.size() ? last_type : 1;
      path.states.push_back(&state);
    }
    decoder_.vertex_ = last;
    decoder_.paths_.push_back(path);
  }

  void UseTrigramModel(int order = 3) {
    auto bytes = tools::input_engine_lm::WriteLoudsNgramModel(lm_testing::Model(order));
    ASSERT_TRUE(bytes.ok()) << bytes.status();
    lm_ = lm_testing::Load<LanguageModelReaderBase>("CompactLoudsNgramModel", *bytes);
    ASSERT_NE(lm_, nullptr);
    List().set_language_model(lm_.get());
  }

  // The reader's own next words and scores after `history`.
  std::vector<std::pair<std::string, float>> NextWords(const std::vector<std::string>& history) {
    std::vector<nlp_lm::LMBase::WordID> ids;
    for (const std::string& word : history) ids.push_back(lm_->String2WordID(word));
    int count = 0;
    std::vector<nlp_lm::LMBase::WordID> next;
    std::vector<float> scores;
    std::vector<int> ints;
    lm_->LookupNGramNextWordsContinuedBackoff(ids.data(), static_cast<int>(ids.size()), 20, &count,
                                              &next, &scores, &ints);
    std::vector<std::pair<std::string, float>> words;
    for (int i = 0; i < count; ++i) {
      if (next[i] == lm_->SentenceEndID() || next[i] == lm_->UnkID()) continue;
      words.emplace_back(lm_->WordID2String(next[i]), scores[i]);
    }
    return words;
  }

  // An LSTM holder whose network answers `answers` (vocabulary words) after
  // any context.
  void UseLstm(const std::vector<std::string>& answers, int32_t min_context, float floor) {
    WordIDTable table;
    table.SetSpecialWordID(WordIDTable::SENTENCE_START_ID, 1);
    table.SetSpecialWordID(WordIDTable::SENTENCE_END_ID, 2);
    table.SetSpecialWordID(WordIDTable::UNK_ID, 3);
    std::vector<std::pair<std::string, uint32_t>> words;
    std::string image;
    for (const std::string& word : answers) {
      words.emplace_back(word, 10 + words.size());
      image += chunk_bytes::Le32(words.back().second);
    }
    ASSERT_TRUE(table.SetWordsWithID(words));
    const std::string vocabulary = (dir_.path() / "lstm_vocabulary").string();
    const std::string network = (dir_.path() / "lstm_network").string();
    tools::WriteFile(vocabulary, chunk_bytes::PersistedBytes(table));
    tools::WriteFile(network, image);
    ASSERT_TRUE(data_.EnrollData("lstm_vocabulary", DataInfo("WordIDTable", vocabulary)));
    ASSERT_TRUE(data_.EnrollData("lstm_network", DataInfo("FixedAnswerLstmNetwork", network)));
    proto::PredictionLstmModelDataSetting setting;
    setting.set_lstm_model_data_id("lstm_vocabulary");
    setting.set_raw_lstm_model_data_id("lstm_network");
    ASSERT_TRUE(settings_.EnrollSetting(kEngine, kUser, proto::PREDICTION_LSTM_MODEL_DATA_SETTING,
                                        setting.SerializeAsString()));
    lstm_ = std::make_unique<PredictionLstmModel>(&data_, &settings_, kEngine, kUser);
    lstm_->RefreshData();
    ASSERT_TRUE(lstm_->Initialized());
    List().set_lstm_model(lstm_.get());
    List().set_lstm_min_context_word_count(min_context);
    List().set_lstm_score_floor(floor);
  }

  std::vector<std::string> Words() const {
    std::vector<std::string> words;
    for (const Candidate& candidate : list_->candidates()) words.push_back(candidate.word);
    return words;
  }
  const Candidate* Find(const std::string& word) const {
    for (const Candidate& candidate : list_->candidates()) {
      if (candidate.word == word) return &candidate;
    }
    return nullptr;
  }

  InputLattice input_;
  SeparatorManager separators_;
  LatticeBestPathFromStartRecorder recorder_;
  FakePathDecoder decoder_;
  WordProducer producer_;
  std::deque<DecodingState> states_;
  std::unique_ptr<GenerationModel> model_;
  std::unique_ptr<SensitiveWordFilter> filter_;
  std::unique_ptr<LanguageModelReaderBase> lm_;
  std::unique_ptr<PredictionLstmModel> lstm_;
  std::unique_ptr<PredictionCandidateList> list_;
};

std::vector<std::vector<std::string>> WordsOf(const PredictionCandidateList::ContextList& list) {
  std::vector<std::vector<std::string>> words;
  for (const auto& context : list) words.push_back(context.words);
  return words;
}

TEST_F(PredictionCandidateListTest, DecoderSettingGivesFlagsAndDictionaryWeight) {
  PredictionCandidateList& list = List();
  EXPECT_TRUE(list.segment_by_viterbi());
  EXPECT_FALSE(list.segment_by_word_marker());
  EXPECT_FLOAT_EQ(list.dictionary_weight(), 0.1f);
  EXPECT_FLOAT_EQ(list.log_dictionary_weight(), -2.3025851f);
  EXPECT_FLOAT_EQ(list.log_ngram_weight(), -0.10536055f);

  SetDecoderSetting(false, 0.5f, true);
  EXPECT_FALSE(list.segment_by_viterbi());
  EXPECT_TRUE(list.segment_by_word_marker());
  EXPECT_FLOAT_EQ(list.log_dictionary_weight(), -0.6931472f);
  EXPECT_FLOAT_EQ(list.log_ngram_weight(), -0.6931472f);

  // The defaults of an empty setting.
  List().ResetDecoderSetting(proto::DecoderSetting());
  EXPECT_FALSE(list.segment_by_viterbi());
  EXPECT_FALSE(list.segment_by_word_marker());
  EXPECT_FLOAT_EQ(list.dictionary_weight(), 0.1f);
}

// Only committed target text is predicted for; completions of "abcde" show
// whether the list went on.
TEST_F(PredictionCandidateListTest, PredictsOnlyAfterCommittedTargetText) {
  SetWords({{"abcdefgh", 10, 0}});
  const struct {
    const char* name;
    std::vector<InputEdge> edges;
    bool filled;
  } kCases[] = {
      {"empty input", {}, true},
      {"bulk target token", {InputEdge(0, 0, kBulkTargetTokenInput, "abcde", 0, 1)}, true},
      {"typed characters",
       {InputEdge(0, 0, kCharacterInput, "abcd", 0, 1),
        InputEdge(0, 0, kCharacterInput, "e", 1, 2)},
       false},
      {"bulk source token", {InputEdge(0, 0, kBulkSourceTokenInput, "abcde", 0, 1)}, false},
      {"two alternatives",
       {InputEdge(0, 0, kBulkTargetTokenInput, "abcde", 0, 1),
        InputEdge(-1, 0, kBulkTargetTokenInput, "abcdx", 0, 1)},
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    input_.ResetFrom(0);
    for (const InputEdge& edge : c.edges) ASSERT_TRUE(input_.AddEdge(edge));
    recorder_.Expand(input_.last_vertex());
    EXPECT_EQ(List().Fill(), c.filled);
    EXPECT_EQ(List().size(), c.filled && !c.edges.empty() ? 1 : 0);
  }
}

TEST_F(PredictionCandidateListTest, SeparatorSegmentationFollowsWordSeparators) {
  SetDecoderSetting(false, 0.1f);
  Commit({"ab", "cde"}, /*per_character=*/true);
  recorder_.ResetFrom(1);
  recorder_.AddEdge(ScoredEdge{0, 5, -2.5f});
  EXPECT_THAT(WordsOf(List().SegmentContext(2)),
              ElementsAre(std::vector<std::string>{"ab", "cde"}));
  EXPECT_THAT(WordsOf(List().SegmentContext(10)),
              ElementsAre(std::vector<std::string>{"ab", "cde"}));
  EXPECT_THAT(WordsOf(List().SegmentContext(1)), ElementsAre(std::vector<std::string>{"cde"}));
  EXPECT_FLOAT_EQ(List().SegmentContext(2)[0].score, -2.5f);
  EXPECT_THAT(List().SegmentContext(0), IsEmpty());

  // Tokens of several characters keep their reading order inside a word.
  input_.ResetFrom(0);
  separators_.reset_separator_from(1);
  Commit({"he"});
  separators_.set_separator_at(1, kNoSeparator);
  Commit({"llo", "wor"});
  separators_.set_separator_at(3, kNoSeparator);
  Commit({"ld"});
  EXPECT_THAT(WordsOf(List().SegmentContext(5)),
              ElementsAre(std::vector<std::string>{"hello", "world"}));

  // Any other input type gives no context.
  Commit({"x"}, false, kCharacterInput);
  EXPECT_THAT(List().SegmentContext(5), IsEmpty());
}

TEST_F(PredictionCandidateListTest, ViterbiSegmentationWalksFullWordStates) {
  Commit({"a", "dog", "saw", "the", "cat"});
  AddPath(-1.0f, {"~a", "dog", "saw", "the", "cat"});  // the partial word lies beyond L = 4
  AddPath(-2.0f, {"the", "~ca", "t"});                 // a partial word inside the window
  AddPath(-3.0f, {"the", "cat"}, proto::CandidateStatus::AUTO_COMPLETION);
  AddPath(-4.0f, {"", "cat"});  // a word that cannot be produced
  AddPath(-5.0f, {"cat"});
  const auto contexts = List().SegmentContext(4);
  EXPECT_THAT(WordsOf(contexts), ElementsAre(std::vector<std::string>{"dog", "saw", "the", "cat"},
                                             std::vector<std::string>{"cat"}));
  ASSERT_EQ(contexts.size(), 2u);
  EXPECT_FLOAT_EQ(contexts[0].score, -1.0f);
  EXPECT_FLOAT_EQ(contexts[1].score, -5.0f);
  // Paths not ending at the last vertex are not read.
  states_.back().end = 3;
  EXPECT_EQ(List().SegmentContext(4).size(), 1u);
}

TEST_F(PredictionCandidateListTest, WordMarkerSegmentationCutsAtOpeningMarkers) {
  SetDecoderSetting(true, 0.1f, /*by_marker=*/true);
  Commit({"a", "b", "c"});
  AddPath(-3.0f, {"{a}", "{b}", "{c}"});
  AddPath(-1.0f, {"{a}{b}", "{c}"});  // the same words, a better score
  AddPath(-2.0f, {"x{a}", "{c}"});
  AddPath(-0.5f, {"plain"});  // no marker: the whole text is one word
  AddPath(-0.1f, {"{z}"}, proto::CandidateStatus::AUTO_COMPLETION);
  const auto contexts = List().SegmentContext(2);
  EXPECT_THAT(WordsOf(contexts), ElementsAre(std::vector<std::string>{"plain"},
                                             std::vector<std::string>{"{a}", "{c}"},
                                             std::vector<std::string>{"{b}", "{c}"}));
  ASSERT_EQ(contexts.size(), 3u);
  EXPECT_FLOAT_EQ(contexts[0].score, -0.5f);
  EXPECT_FLOAT_EQ(contexts[1].score, -2.0f);
  EXPECT_FLOAT_EQ(contexts[2].score, -1.0f);
  // Text before the first marker is a word of its own.
  EXPECT_THAT(WordsOf(List().SegmentContext(3))[1],
              ElementsAre("x", "{a}", "{c}"));
}

TEST_F(PredictionCandidateListTest, NgramNextWordsAfterTheLastContextWords) {
  SetWords({{"unrelated", 10, 0}});
  SetDecoderSetting(false, 0.0f);  // no dictionary mixing
  UseTrigramModel();
  Commit({"a", "dog", "saw", "the", "cat"});
  recorder_.ResetFrom(1);
  recorder_.AddEdge(ScoredEdge{0, 5, -1.5f});
  ASSERT_TRUE(List().Fill());

  // The model's answers, best first (the list orders them stably).
  auto expected = NextWords({"the", "cat"});
  ASSERT_GE(expected.size(), 2u);
  std::stable_sort(expected.begin(), expected.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  ASSERT_EQ(List().size(), static_cast<int>(expected.size()));
  for (int i = 0; i < List().size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(List().GetPredictionCandidateString(i), expected[i].first);
    EXPECT_FLOAT_EQ(List().GetPredictionCandidateScore(i), expected[i].second - 1.5f);
    EXPECT_EQ(List().GetPredictionCandidateDataSourceMask(i), kPlain);
    EXPECT_EQ(List().GetPredictionCandidateContextLength(i), 6u);  // "the" + "cat"
    EXPECT_EQ(List().GetPredictionCandidateContextWordCount(i), 2u);
  }

  // A floor drops the next words scoring below it.
  List().set_ngram_score_floor(expected[0].second - 0.001f);
  ASSERT_TRUE(List().Fill());
  EXPECT_EQ(Words(), std::vector<std::string>{expected[0].first});

  // A last word outside the model's vocabulary gives no next words.
  Commit({"zebra"});
  ASSERT_TRUE(List().Fill());
  EXPECT_EQ(List().size(), 0);
}

// A model that takes another's place spells its own words, though they have
// the same ids as the words of the model before it, and reads the context
// with its own vocabulary.
TEST_F(PredictionCandidateListTest, NextWordsAreSpelledByTheModelInUse) {
  SetDecoderSetting(false, 0.0f);
  UseTrigramModel();
  Commit({"the", "cat"});
  ASSERT_TRUE(List().Fill());
  const std::vector<std::string> lower = Words();
  ASSERT_FALSE(lower.empty());

  std::vector<std::vector<std::string>> sentences = lm_testing::Sentences();
  for (auto& sentence : sentences) {
    for (std::string& word : sentence) word = absl::AsciiStrToUpper(word);
  }
  auto upper_model = tools::input_engine_lm::AssignWordIds(
      tools::input_engine_lm::TrainNGramModel(sentences, 3));
  ASSERT_TRUE(upper_model.ok()) << upper_model.status();
  auto bytes = tools::input_engine_lm::WriteLoudsNgramModel(*upper_model);
  ASSERT_TRUE(bytes.ok()) << bytes.status();
  std::unique_ptr<LanguageModelReaderBase> upper =
      lm_testing::Load<LanguageModelReaderBase>("CompactLoudsNgramModel", *bytes);
  ASSERT_NE(upper, nullptr);
  List().set_language_model(upper.get());
  Commit({"THE", "CAT"});
  ASSERT_TRUE(List().Fill());
  std::vector<std::string> expected;
  for (const std::string& word : lower) expected.push_back(absl::AsciiStrToUpper(word));
  EXPECT_EQ(Words(), expected);
  // Its vocabulary lacks the words of the model before it.
  Commit({"the", "cat"});
  ASSERT_TRUE(List().Fill());
  EXPECT_EQ(List().size(), 0);
  List().set_language_model(lm_.get());
}

// The list's order: by score, equal scores in the order they came, for
// lists short and long, sorted and not.
TEST(PredictionCandidateSortTest, StableByScore) {
  using Candidate = PredictionCandidateList::PredictionCandidate;
  const std::vector<std::vector<float>> kScores = {
      {},
      {1.0f},
      {-1.0f, -2.0f, -3.0f},
      {-3.0f, -2.0f, -1.0f},
      {-1.0f, -2.0f, -1.0f, -2.0f, -1.0f, -3.0f, -2.0f, -1.0f},
      std::vector<float>(20, -4.0f),
  };
  std::vector<std::vector<float>> cases = kScores;
  // Longer lists of few distinct scores, below and above the insertion cut.
  for (size_t n : {19u, 20u, 40u, 64u, 65u, 100u}) {
    std::vector<float> scores;
    for (size_t i = 0; i < n; ++i) scores.push_back(-static_cast<float>((i * 7919) % 5));
    cases.push_back(scores);
  }
  for (const std::vector<float>& scores : cases) {
    SCOPED_TRACE(scores.size());
    std::vector<Candidate> candidates;
    for (size_t i = 0; i < scores.size(); ++i) {
      candidates.emplace_back(scores[i], "w" + std::to_string(i), 0, 0, 0);
    }
    std::vector<Candidate> expected = candidates;
    std::stable_sort(expected.begin(), expected.end(),
                     PredictionCandidateList::ComparePredictionCandidates);
    PredictionCandidateList::StableSortCandidates(&candidates);
    ASSERT_EQ(candidates.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(candidates[i].word, expected[i].word) << i;
      EXPECT_EQ(candidates[i].score, expected[i].score) << i;
    }
  }
}

// Separator segmentation needs a word separator at the cursor before it asks
// the n-gram model.
TEST_F(PredictionCandidateListTest, SeparatorSegmentationPredictsOnlyAfterAWord) {
  SetDecoderSetting(false, 0.0f);
  UseTrigramModel();
  Commit({"the", "cat"});
  separators_.set_separator_at(2, kNoSeparator);
  ASSERT_TRUE(List().Fill());
  EXPECT_EQ(List().size(), 0);
  separators_.set_separator_at(2, kWordSeparator);
  ASSERT_TRUE(List().Fill());
  EXPECT_GT(List().size(), 0);
}

TEST_F(PredictionCandidateListTest, ModelsOfHighOrderGetAtMostNineContextWords) {
  SetDecoderSetting(false, 0.0f);
  UseTrigramModel(/*order=*/12);
  ASSERT_EQ(lm_->StoredMaxOrder(), 12);
  Commit({"the", "cat", "sat", "on", "the", "mat", "the", "dog", "sat", "on", "the"});
  ASSERT_TRUE(List().Fill());
  ASSERT_GT(List().size(), 0);
  for (const Candidate& candidate : List().candidates()) {
    EXPECT_EQ(candidate.context_word_count, 9u) << candidate.word;
    EXPECT_EQ(candidate.context_length, 25u) << candidate.word;  // "sat" ... "the"
  }
}

// Mixed with the dictionary, a next word needs a clean dictionary entry and
// scores ln(x e^dictionary + (1 - x) e^ngram).
TEST_F(PredictionCandidateListTest, NgramNextWordsMixedWithTheirDictionaryScore) {
  SetWords({{"sat", 20, 0}, {"ran", 30, 1}});
  SetDecoderSetting(false, 0.1f);
  UseTrigramModel();
  Commit({"the", "cat"});
  ASSERT_TRUE(List().Fill());

  std::map<std::string, float> ngram;
  for (const auto& [word, score] : NextWords({"the", "cat"})) ngram[word] = score;
  ASSERT_TRUE(ngram.count("sat") && ngram.count("ran"));
  EXPECT_EQ(Words(), std::vector<std::string>{"sat"});  // "ran" is offensive, "on" unknown

  scoped_destroyable_ptr<GenerationModelInterface::WordIterator> it(
      model_->GetWordIterator(DictionaryInterface::kExactMatch));
  ASSERT_TRUE(it->PushWord("sat"));
  GenerationModelInterface::EntryData entry;
  ASSERT_TRUE(it->GetEntryData(&entry));
  const double mixed =
      std::log(0.1 * std::exp(entry.interpolated_score) + 0.9 * std::exp(ngram["sat"]));
  EXPECT_NEAR(List().GetPredictionCandidateScore(0), mixed, 1e-4);
  EXPECT_EQ(List().GetPredictionCandidateDataSourceMask(0), kMixed);
}

// A dictionary word joining the context with a next word blocks that word
// when it is offensive.
TEST_F(PredictionCandidateListTest, OffensiveJoinedEntriesBlockNextWords) {
  SetWords({{"sat", 20, 0}, {"catsat", 20, 1}});
  SetDecoderSetting(false, 0.0f);
  UseTrigramModel();
  Commit({"the", "cat"});
  ASSERT_TRUE(List().Fill());
  ASSERT_GT(List().size(), 0);
  EXPECT_EQ(Find("sat"), nullptr);
  EXPECT_NE(Find("ran"), nullptr);
}

// The LSTM and the n-gram model propose the same words: one candidate each,
// masks ORed, the better score with its own context fields. The minimum
// context word count splits the contexts between them.
TEST_F(PredictionCandidateListTest, LstmAndNgramWordsMerge) {
  SetDecoderSetting(false, 0.0f);
  UseTrigramModel();
  Commit({"a", "dog", "saw", "the", "cat"});
  std::map<std::string, float> ngram;
  for (const auto& [word, score] : NextWords({"the", "cat"})) ngram[word] = score;
  ASSERT_GE(ngram.size(), 2u);
  // The LSTM scores -0.5, -1, -1.5: "sat" and "ran" from both, "fish" alone.
  UseLstm({"sat", "ran", "fish"}, 0, 0);

  ASSERT_TRUE(List().Fill());
  for (const auto& [word, lstm_score] :
       std::vector<std::pair<std::string, float>>{{"sat", -0.5f}, {"ran", -1.0f}}) {
    SCOPED_TRACE(word);
    const Candidate* candidate = Find(word);
    ASSERT_NE(candidate, nullptr);
    EXPECT_EQ(candidate->data_source_mask, kPlain | kLstm);
    EXPECT_FLOAT_EQ(candidate->score, std::max(lstm_score, ngram[word]));
    // The n-gram model used 2 words, the LSTM all 5.
    EXPECT_EQ(candidate->context_word_count, lstm_score >= ngram[word] ? 5u : 2u);
    EXPECT_EQ(candidate->context_length, lstm_score >= ngram[word] ? 13u : 6u);
  }
  ASSERT_NE(Find("fish"), nullptr);
  EXPECT_EQ(Find("fish")->data_source_mask, kLstm);

  const struct {
    int32_t min_context;
    float floor;
    std::vector<Expected> expected;  // a selection
  } kCases[] = {
      {3, 0, {{"sat", kLstm}, {"fish", kLstm}}},     // 5 words: the LSTM alone
      {6, 0, {{"sat", kPlain}, {"ran", kPlain}}},    // 5 words: the n-gram model alone
      {3, -1.2f, {{"sat", kLstm}, {"ran", kLstm}}},  // "fish" scores below the floor
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.min_context);
    List().set_lstm_min_context_word_count(c.min_context);
    List().set_lstm_score_floor(c.floor);
    ASSERT_TRUE(List().Fill());
    for (const Expected& e : c.expected) {
      ASSERT_NE(Find(e.word), nullptr) << e.word;
      EXPECT_EQ(Find(e.word)->data_source_mask, e.mask) << e.word;
    }
    EXPECT_EQ(List().size(), c.min_context == 6 ? static_cast<int>(ngram.size())
                                                : (c.floor < 0 ? 2 : 3));
  }
}

// Two contexts (two best paths), each asking the n-gram model and the LSTM:
// the list is the one made by adding every word in the order the sources
// give them, merging the same word (the larger score, the masks ORed) and
// sorting stably by score. The second path's score is set so that its words
// tie with the first path's words, and with the LSTM's, as well as apart
// from them: equal scores stand in the order their words first came.
TEST_F(PredictionCandidateListTest, MergedContextsKeepTheOrderTheirWordsCameIn) {
  SetDecoderSetting(true, 0.0f);
  UseTrigramModel();
  const std::vector<std::string> lstm_words = {"sat", "dog", "mat"};
  UseLstm(lstm_words, 0, 0);
  Commit({"x", "y"});
  const std::vector<std::vector<std::string>> kContexts = {
      {"the", "cat"}, {"the", "dog"}, {"a", "cat"}, {"on", "the"}, {"saw", "a"}, {"on", "a"}};
  for (const auto& first : kContexts) {
    for (const auto& second : kContexts) {
      const auto first_words = NextWords(first);
      const auto second_words = NextWords(second);
      ASSERT_FALSE(first_words.empty());
      ASSERT_FALSE(second_words.empty());
      std::vector<float> offsets = {0.0f, -0.25f};
      for (const auto& [word, score] : first_words) {
        for (const auto& [other, other_score] : second_words) offsets.push_back(score - other_score);
        for (size_t i = 0; i < lstm_words.size(); ++i) {
          offsets.push_back(score + (i + 1.0f) / 2);
        }
      }
      for (float offset : offsets) {
        SCOPED_TRACE(absl::StrJoin(first, " ") + " / " + absl::StrJoin(second, " ") +
                     ", offset " + std::to_string(offset));
        decoder_.paths_.clear();
        AddPath(0.0f, first);
        AddPath(offset, second);
        ASSERT_TRUE(List().Fill());

        std::vector<Candidate> expected;
        auto add = [&expected](const std::string& word, float score, uint32_t mask) {
          for (Candidate& candidate : expected) {
            if (candidate.word != word) continue;
            candidate.score = std::max(candidate.score, score);
            candidate.data_source_mask |= mask;
            return;
          }
          expected.emplace_back(score, word, 0, 0, mask);
        };
        for (const auto& [words, path_score] :
             {std::make_pair(first_words, 0.0f), std::make_pair(second_words, offset)}) {
          for (const auto& [word, score] : words) add(word, path_score + score, kPlain);
          for (size_t i = 0; i < lstm_words.size(); ++i) {
            add(lstm_words[i], path_score - (i + 1.0f) / 2, kLstm);
          }
        }
        std::stable_sort(expected.begin(), expected.end(),
                         PredictionCandidateList::ComparePredictionCandidates);
        if (expected.size() > 20) expected.resize(20);
        ASSERT_EQ(List().size(), static_cast<int>(expected.size()));
        for (int i = 0; i < List().size(); ++i) {
          EXPECT_EQ(List().GetPredictionCandidateString(i), expected[i].word) << i;
          EXPECT_EQ(List().GetPredictionCandidateScore(i), expected[i].score) << i;
          EXPECT_EQ(List().GetPredictionCandidateDataSourceMask(i), expected[i].data_source_mask)
              << i;
        }
      }
    }
  }
}

TEST_F(PredictionCandidateListTest, CompletionsOfTheWordBeingTyped) {
  SetWords({{"abcdefgh", 10, 0},
            {"abcdefghijklmnopqrst", 5, 0},  // 15 characters longer
            {"abcdezz", 5, 1},               // offensive
            {"abcde", 5, 0},                 // nothing to add
            {"abcdef", 40, 0}});
  Commit({"abcde"});
  separators_.set_separator_at(1, kNoSeparator);  // still being typed
  ASSERT_TRUE(List().Fill());
  EXPECT_THAT(Words(), ::testing::UnorderedElementsAre("fgh", "f"));

  scoped_destroyable_ptr<GenerationModelInterface::WordIterator> it(
      model_->GetWordIterator(DictionaryInterface::kExactMatch));
  ASSERT_TRUE(it->PushWord("abcdefgh"));
  GenerationModelInterface::EntryData entry;
  ASSERT_TRUE(it->GetEntryData(&entry));
  const Candidate* fgh = Find("fgh");
  ASSERT_NE(fgh, nullptr);
  EXPECT_FLOAT_EQ(fgh->score, std::log(5.0f / 8.0f) + entry.interpolated_score);
  EXPECT_EQ(fgh->data_source_mask, kPlain);
  EXPECT_EQ(fgh->context_length, 0u);
  EXPECT_EQ(fgh->context_word_count, 0u);
}

// The prefix runs from each vertex after the last word boundary; without
// Viterbi segmentation only a whole input of one word is completed (see the
// cut test below), never a word after a boundary.
TEST_F(PredictionCandidateListTest, CompletionsAfterAWordBoundary) {
  SetWords({{"abcdefgh", 10, 0}, {"cdex", 10, 0}, {"xyab", 10, 0}});
  Commit({"xy", "ab", "cde"});
  separators_.set_separator_at(2, kNoSeparator);  // "ab" + "cde" is one word
  separators_.set_separator_at(3, kNoSeparator);  // and still being typed
  SetDecoderSetting(true, 0.1f);
  ASSERT_TRUE(List().Fill());
  EXPECT_THAT(Words(), ::testing::UnorderedElementsAre("x", "fgh"));
  SetDecoderSetting(false, 0.1f);
  ASSERT_TRUE(List().Fill());
  EXPECT_THAT(Words(), IsEmpty());
}

class PredictionCutTest : public PredictionCandidateListTest {
 protected:
  // 25 completions of "w" ("wa" .. "wy") of falling score, and an emoji
  // dictionary holding two values for "w".
  void SetUp() override {
    std::vector<std::tuple<std::string, uint8_t, uint8_t>> words;
    for (char c = 'a'; c < 'a' + 25; ++c) {
      words.emplace_back(std::string("w") + c, static_cast<uint8_t>(10 + 4 * (c - 'a')), 0);
    }
    SetWords(words);
    SetDecoderSetting(false, 0.1f);
    emoji_ = dictionary_writer::WriteStaticDictionary(
        {{"w", "(later)", 0, chunk_bytes::Le32(9)},
         {"w", "(first)", 0, chunk_bytes::Le32(3)}},
        {});
    ASSERT_NE(emoji_, nullptr);
    List().set_emoji_dictionary(emoji_.get());
    Commit({"w"});
    separators_.set_separator_at(1, kNoSeparator);  // "w" is being typed
  }
  std::unique_ptr<StaticDictionary> emoji_;
};

TEST_F(PredictionCutTest, TwentyBestRemainWithTheEmojiSecond) {
  ASSERT_TRUE(List().Fill());
  ASSERT_EQ(List().size(), 20);
  EXPECT_EQ(List().GetPredictionCandidateString(0), "a");
  EXPECT_EQ(List().GetPredictionCandidateString(1), "(first)");
  EXPECT_EQ(List().GetPredictionCandidateDataSourceMask(1), kEmoji);
  EXPECT_FLOAT_EQ(List().GetPredictionCandidateScore(1), 1.0f);
  EXPECT_EQ(List().GetPredictionCandidateString(2), "b");
  EXPECT_EQ(List().GetPredictionCandidateString(19), "s");  // "t" was 20th, now dropped

  // Without an emoji dictionary the 20 best stay.
  List().set_emoji_dictionary(nullptr);
  ASSERT_TRUE(List().Fill());
  ASSERT_EQ(List().size(), 20);
  EXPECT_EQ(List().GetPredictionCandidateString(19), "t");
}

// Sources that give many words merge the same word into one candidate
// however long the list has grown: completions of what is typed and the
// LSTM's words, here 40 and 3, one of them the same as the last completion.
TEST_F(PredictionCandidateListTest, ManyCandidatesMergeTheSameWord) {
  std::vector<std::tuple<std::string, uint8_t, uint8_t>> words;
  for (int i = 0; i < 40; ++i) {
    words.emplace_back(std::string("w") + static_cast<char>('a' + i / 26) +
                           static_cast<char>('a' + i % 26),
                       static_cast<uint8_t>(10 + 2 * i), 0);
  }
  SetWords(words);
  SetDecoderSetting(false, 0.1f);
  UseLstm({"zz", "bn", "yy"}, 0, 0);
  Commit({"w"});
  separators_.set_separator_at(1, kNoSeparator);  // "w" is being typed
  ASSERT_TRUE(List().Fill());
  ASSERT_NE(Find("bn"), nullptr);
  EXPECT_EQ(Find("bn")->data_source_mask, kLstm | kPlain);
  int bn = 0;
  for (const Candidate& candidate : List().candidates()) bn += candidate.word == "bn";
  EXPECT_EQ(bn, 1);
}

TEST_F(PredictionCutTest, SensitiveWordFilter) {
  std::vector<std::string> all;
  for (char c = 'a'; c < 'a' + 25; ++c) all.push_back(std::string("w") + c);
  const auto blocking = blacklist_writer::Write({}, {}, {"w"});
  const auto filtering = blacklist_writer::Write({}, all, {});

  // Every word flagged: only the emoji is left.
  filter_->SetBlacklist(filtering.get());
  ASSERT_TRUE(List().Fill());
  EXPECT_EQ(Words(), std::vector<std::string>{"(first)"});

  // An input ending in a blocking word: no prediction at all, yet eligible.
  AddPath(0.0f, {"w"});
  filter_->SetBlacklist(blocking.get());
  EXPECT_TRUE(List().Fill());
  EXPECT_EQ(List().size(), 0);
}

}  // namespace
}  // namespace prediction_candidate_list_test
}  // namespace i18n_input::engine::hmm
