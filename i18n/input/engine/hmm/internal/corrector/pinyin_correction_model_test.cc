#include "i18n/input/engine/hmm/internal/corrector/pinyin_correction_model.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "gmock/gmock.h"
#include "i18n/input/engine/hmm/internal/corrector/auto_corrector.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_reader_base.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_test_util.h"
#include "i18n/input/engine/hmm/internal/storage/testing/token_dictionary_writer.h"

namespace i18n_input::engine::hmm {
namespace pinyin_correction_model_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

constexpr float kPenalty = -2;
constexpr float kBonus = 1.5f;

proto::CorrectionModelSetting Setting(const std::string& alphabet,
                                      const std::map<std::string, std::string>& table = {},
                                      int nbest = 3) {
  proto::CorrectionModelSetting setting;
  setting.set_typo_score(kPenalty);
  setting.set_correction_chars(alphabet);
  setting.set_float_8(kBonus);
  setting.set_token_viterbi_nbest(nbest);
  for (const auto& [unit, replacement] : table)
    (*setting.mutable_misorder_pairs())[unit] = replacement;
  return setting;
}

// "from-to text type score" of an edge.
std::string Describe(const CorrectionEdge& edge) {
  return absl::StrCat(edge.from, "-", edge.to, " ", edge.text, " ", edge.correction_type, " ",
                      edge.score);
}

class PinyinCorrectionModelTest : public ::testing::Test {
 protected:
  PinyinCorrectionModelTest() { input_.set_in_edge_limit(8); }

  // One step: a confident unit, or with `confident` false an unconfident
  // one only.
  void Type(const std::string& units, bool confident = true) {
    for (char unit : units) {
      const auto from = static_cast<int16_t>(input_.vertex_count() == 0 ? 0 : input_.last_vertex());
      const std::string text(1, unit);
      ASSERT_TRUE(input_.AddEdge(InputEdge(-0.5f, -0.5f, confident, kCharacterInput, text, text,
                                           from, static_cast<int16_t>(from + 1))));
    }
  }
  std::vector<std::string> Correct(PinyinCorrectionModel& model, int v) {
    model.CorrectInputVertex(input_, separators_, map_, v, &corrections_);
    map_.Set(v, static_cast<int>(corrections_.size() - 1));
    std::vector<std::string> out;
    for (const CorrectionEdge& edge : corrections_.back()) {
      EXPECT_EQ(edge.language, edge.correction_type == kNoCorrection
                                   ? kAnyLanguage
                                   : PinyinCorrectionModel::kChineseLanguage);
      out.push_back(Describe(edge));
    }
    return out;
  }

  InputLattice input_;
  SeparatorManager separators_;
  VertexMap map_;
  CorrectionLattice corrections_{1};
};

TEST_F(PinyinCorrectionModelTest, FirstUnitGetsCopyMissingLettersAndReplacement) {
  PinyinCorrectionModel model(Setting("gn", {{"n", "l"}}));
  Type("n");
  // No swapped or excess unit before the first; n is the unit's last byte.
  EXPECT_THAT(Correct(model, 1),
              ElementsAre("0-1 n 0 -0.5", "0-1 ng 4 -2.5", "0-1 gn 4 -2.5", "0-1 l 32 -2.5"));
}

TEST_F(PinyinCorrectionModelTest, SwappedAndExcessUnitsAroundTheBase) {
  PinyinCorrectionModel model(Setting(""));
  Type("nn");
  Correct(model, 1);
  // Equal units are not swapped; the first unit of the input is not
  // dropped.
  EXPECT_THAT(Correct(model, 2), ElementsAre("1-2 n 0 -0.5"));
  Type("i");
  EXPECT_THAT(Correct(model, 3), ElementsAre("2-3 i 0 -0.5", "1-3 in 2 -3", "1-3 i 8 -3"));

  // A vertex without a confident unit restarts the search there.
  Type("x", /*confident=*/false);
  EXPECT_THAT(Correct(model, 4), IsEmpty());
  EXPECT_TRUE(model.exact_reach(4));
  EXPECT_EQ(model.base_vertex(), 4);
  Type("ha");
  EXPECT_THAT(Correct(model, 5), ElementsAre("4-5 h 0 -0.5"));
  // The excess unit would start at the base: only the swap.
  EXPECT_THAT(Correct(model, 6), ElementsAre("5-6 a 0 -0.5", "4-6 ah 2 -3"));

  // Correcting again from vertex 4, now typed confidently, forgets that
  // base.
  input_.ResetFrom(4);
  map_.ResetFromSourceVertex(4);
  corrections_.resize(4);
  Type("x");
  EXPECT_THAT(Correct(model, 4), ElementsAre("3-4 x 0 -0.5", "2-4 xi 2 -3", "2-4 x 8 -3"));
  EXPECT_FALSE(model.exact_reach(4));
  EXPECT_EQ(model.base_vertex(), 0);
}

// Decoding with the auto-corrector over a Pinyin token dictionary and a
// bigram model of the tokens.
class PinyinAutoCorrectionTest : public PinyinCorrectionModelTest {
 protected:
  PinyinAutoCorrectionTest() {
    constexpr uint64_t kCorrectable = token_utils::kCorrectableTokenBit;
    dictionary_ = testing::WriteForwardTokenDictionary({{"ni", 1 | kCorrectable},
                                                        {"hao", 2 | kCorrectable},
                                                        {"he", 3 | kCorrectable},
                                                        {"ma", 4 | kCorrectable},
                                                        {"mo", 5 | kCorrectable}},
                                                       1, PinyinCorrectionModel::kChineseLanguage,
                                                       /*prefix_match_scores=*/false);
    std::vector<std::vector<std::string>> sentences;
    for (const char* line : {"ni hao", "ni hao ma", "ni hao", "ni ma", "ni ma", "ni mo", "ni he"}) {
      sentences.push_back(absl::StrSplit(line, ' '));
    }
    auto model = tools::input_engine_lm::AssignWordIds(
        tools::input_engine_lm::TrainNGramModel(sentences, 2));
    EXPECT_TRUE(model.ok()) << model.status();
    auto bytes = tools::input_engine_lm::WriteArrayBigramModel(*model);
    EXPECT_TRUE(bytes.ok()) << bytes.status();
    lm_ = lm_testing::Load<LanguageModelReaderBase>("ArrayBigramModel", *bytes);
    tokens_.set_in_edge_limit(8);
  }

  // "from-to text cost ranking-score" of the tokens at the last vertex.
  std::vector<std::string> Decode(const proto::CorrectionModelSetting& setting,
                                  bool language_model) {
    AutoCorrector corrector(&input_, &separators_, dictionary_.get(), &paths_, &tokens_,
                            "PinyinCorrectionModel", setting, 1, false);
    if (language_model) corrector.SetLanguageModel(lm_.get());
    for (int v = 1; v <= input_.last_vertex(); ++v) corrector.FillCorrectionTokens(v);
    std::vector<std::string> out;
    const int last = input_.last_vertex();
    for (int i = 0; i < tokens_.in_edge_count(last); ++i) {
      const TokenEdge& edge = *tokens_.in_edge_at(last, i);
      std::string text;
      EXPECT_TRUE(dictionary_->GetToken(edge.value, &text));
      out.push_back(absl::StrCat(edge.from, "-", edge.to, " ", text, " ", edge.correction_cost, " ",
                                 edge.ranking_score));
    }
    return out;
  }

  std::unique_ptr<ForwardTokenDictionary> dictionary_;
  std::unique_ptr<LanguageModelReaderBase> lm_;
  ObjectSequenceBuckets<int16_t> paths_;
  TokenLattice tokens_;
};

TEST_F(PinyinAutoCorrectionTest, CorrectionsEndingABestPathAreOffered) {
  ASSERT_NE(lm_, nullptr);
  struct Case {
    const char* name;
    std::string typed;
    proto::CorrectionModelSetting setting;
    bool language_model;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      // "nihoa": the last two units swapped.
      {"swapped", "nihoa", Setting(""), true, {"2-5 hao 1 -3.5"}},
      {"missing letter", "nie", Setting("h"), true, {"2-3 he 1 -2.5"}},
      // "nim": a letter left out after m gives ma and mo from vertex 2, and
      // m typed in excess gives them from vertex 1 (after n, the prefix of
      // ni). The bigram model prefers ma after ni: with n-best 1 only the
      // best path's (ma, 2) survives, with 3 also (ma, 1). Both spans are
      // reached uncorrected (ni, and m as a prefix), so both get the bonus.
      {"n-best 3", "nim", Setting("ao"), true, {"1-3 ma 1 -1.5", "2-3 ma 1 -1"}},
      {"n-best 1", "nim", Setting("ao", {}, 1), true, {"2-3 ma 1 -1"}},
      {"n-best 0", "nim", Setting("ao", {}, 0), true, {}},
      {"no language model", "nihoa", Setting(""), false, {}},
      // "he" reaches vertex 4 uncorrected from an exactly reached vertex:
      // the replacement hao over the same span gets the bonus; so does he
      // from vertex 1, with i typed in excess after n.
      {"exact segmentation",
       "nihe",
       Setting("", {{"e", "ao"}}),
       true,
       {"1-4 he 1 -2", "2-4 hao 1 -1.5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    input_.ResetFrom(0);
    tokens_.ResetFrom(0);
    Type(c.typed);
    EXPECT_THAT(Decode(c.setting, c.language_model), UnorderedElementsAreArray(c.expected));
  }
}

}  // namespace
}  // namespace pinyin_correction_model_test
}  // namespace i18n_input::engine::hmm
