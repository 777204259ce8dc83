#include "i18n/input/engine/hmm/internal/decoder/sensitive_word_filter.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_join.h"
#include "i18n/input/engine/hmm/internal/decoder/ngram_viterbi_decoder_delegate.h"
#include "i18n/input/engine/hmm/internal/storage/testing/blacklist_writer.h"
#include "i18n/input/engine/hmm/internal/storage/testing/generation_model_fixture.h"

namespace i18n_input::engine::hmm {
namespace {

using generation_model_data::DictionarySpec;
using generation_model_data::ValuePayload;

// One typed word per input edge; the decoded sentence is one state per
// edge, so the best path at each vertex is the words typed so far.
class SensitiveWordFilterTest : public GenerationModelFixture {
 protected:
  SensitiveWordFilterTest() {
    DictionarySpec spec;
    spec.data_id = "words";
    spec.options.values_are_full_words = true;
    for (const char* word : {"bad", "food", "nice", "dogfood"}) {
      spec.entries.push_back({word, word, 0, ValuePayload(10)});
    }
    SetDictionaries({spec});
    model_ = NewModel();
    blacklist_ = blacklist_writer::Write({"bad"}, {"dogfood"}, {"stop"});
    input_.set_in_edge_limit(4);
    delegate_.ResetDecoderSetting(proto::DecoderSetting());
    decoder_.Initialize({2, 0, 0, false}, &delegate_);
    filter_ = std::make_unique<SensitiveWordFilter>(&input_, &decoder_, model_.get(),
                                                    &separators_);
    filter_->SetBlacklist(blacklist_.get());
  }

  // Types `words`, one edge each; an edge of an empty word is left out (its
  // vertex keeps no edge) and the next word spans both vertices.
  void Type(const std::vector<std::string>& words) {
    int start = 0;
    for (size_t i = 0; i < words.size(); ++i) {
      const int end = static_cast<int>(i) + 1;
      if (words[i].empty()) continue;
      ASSERT_TRUE(input_.AddEdge(InputEdge(0.0f, 0.0f, kCharacterInput, words[i], start, end)));
      DecodingState& state = states_.emplace_back();
      state.start = static_cast<int16_t>(start);
      state.end = static_cast<int16_t>(end);
      decoder_.AddState(start, end, &state);
      decoder_.FinishAddState(end);
      start = end;
    }
  }

  std::unique_ptr<GenerationModel> model_;
  std::unique_ptr<BloomFilterBlacklist> blacklist_;
  InputLattice input_;
  SeparatorManager separators_;
  NGramViterbiDecoderDelegate delegate_;
  StateViterbiDecoder decoder_;
  std::deque<DecodingState> states_;
  std::unique_ptr<SensitiveWordFilter> filter_;
};

TEST_F(SensitiveWordFilterTest, WithoutBlacklistEverythingPasses) {
  filter_->SetBlacklist(nullptr);
  Type({"stop"});
  filter_->Prepare();
  EXPECT_EQ(filter_->current_vertex(), -1);
  EXPECT_TRUE(filter_->ShouldPerformPrediction());
  for (const char* text : {"bad", "dogfood", "food"}) EXPECT_FALSE(filter_->ShouldFilter(text));
}

TEST_F(SensitiveWordFilterTest, InputEndingInABlockingWordStopsPrediction) {
  Type({"nice", "stop"});
  filter_->Prepare();
  EXPECT_FALSE(filter_->ShouldPerformPrediction());
  EXPECT_TRUE(filter_->ShouldFilter("food"));
  EXPECT_TRUE(filter_->IsTainted(2));
}

// Each prediction is judged after typed input: alone, after a tainted input
// and joined with the last typed word.
TEST_F(SensitiveWordFilterTest, PredictionsAreJudgedWithTheInputBeforeThem) {
  const struct {
    std::vector<std::string> typed;
    std::string prediction;
    bool filtered;
  } kCases[] = {
      {{"nice", "dog"}, "bad", false},   // sensitive alone, after clean input
      {{"bad", "dog"}, "bad", true},     // sensitive after a tainted vertex
      {{"nice", "dog"}, "food", true},   // "dog" + "food" is always filtered
      {{"nice", "cat"}, "food", false},
      {{"dog"}, "food", true},           // one vertex: joined with the input
      {{"nice"}, "dogfood", true},       // always filtered alone
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(absl::StrJoin(c.typed, " ") + " | " + c.prediction);
    input_.ResetFrom(0);
    decoder_.ResetFrom(0);
    Type(c.typed);
    filter_->Prepare();
    EXPECT_TRUE(filter_->ShouldPerformPrediction());
    EXPECT_EQ(filter_->ShouldFilter(c.prediction), c.filtered);
    // Calls after one preparation are independent.
    EXPECT_FALSE(filter_->ShouldFilter("nice"));
    EXPECT_EQ(filter_->ShouldFilter(c.prediction), c.filtered);
  }
}

TEST_F(SensitiveWordFilterTest, TaintFollowsTheBestPath) {
  Type({"bad", "dog", "cat"});
  filter_->Prepare();
  EXPECT_EQ(filter_->GetInputString(0, 3), "baddogcat");
  EXPECT_EQ(filter_->GetInputString(1, 2), "dog");
  EXPECT_EQ(filter_->GetInputString(2, 9), "");
  for (int v : {1, 2, 3}) EXPECT_TRUE(filter_->IsTainted(v)) << v;
  EXPECT_FALSE(filter_->IsTainted(0));
}

// A vertex without an input edge adds no text; the word over it still
// taints the vertex it ends at.
TEST_F(SensitiveWordFilterTest, VertexWithoutEdgeAddsNoText) {
  Type({"", "bad"});
  filter_->Prepare();
  EXPECT_EQ(filter_->GetInputString(0, 1), "");
  EXPECT_EQ(filter_->GetInputString(0, 2), "bad");
  EXPECT_TRUE(filter_->IsTainted(2));
  EXPECT_TRUE(filter_->ShouldFilter("bad"));
}

TEST_F(SensitiveWordFilterTest, SegmentBoundaries) {
  Type({"nice", "dog", "cat"});
  filter_->Prepare();
  EXPECT_EQ(filter_->FindPreviousSegmentBoundary(), 0);
  separators_.set_separator_at(2, 2);
  EXPECT_EQ(filter_->FindPreviousSegmentBoundary(), 2);
  separators_.set_separator_at(3, 1);
  EXPECT_EQ(filter_->FindPreviousSegmentBoundary(), 2);
}

}  // namespace
}  // namespace i18n_input::engine::hmm
