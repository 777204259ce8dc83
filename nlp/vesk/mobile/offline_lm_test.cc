#include "nlp/vesk/mobile/offline_lm.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "absl/strings/str_split.h"
#include "nlp/prodlm/offline_lm_registry.h"
#include "nlp/vesk/mt/chart.h"
#include "nlp/vesk/mt/decoder_spec.pb.h"
#include "nlp/vesk/nlp/config.h"
#include "tools/lm_image/loaded_lm.h"

namespace vesk_mt {
namespace {

using ::i18n::languages::ENGLISH;
using ::i18n::languages::GERMAN;
using ::testing::ElementsAre;

// A trigram model over x, y, z: (<s> x y) and (x y </s>) with every
// suffix, and the unigram z; q is unknown.
std::shared_ptr<const OfflineLMApproxMap> Model() {
  static const auto* const kModel = [] {
    const std::vector<tools::lm_image::Ngram> ngrams = {
        {{"<s>"}, -1, -0.3},       {{"</s>"}, -1, 0},          {{"x"}, -1.2, -0.2},
        {{"y"}, -1.4, -0.2},       {{"z"}, -2, -0.1},          {{"<s>", "x"}, -0.5, -0.1},
        {{"x", "y"}, -0.4, -0.1},  {{"y", "</s>"}, -0.6, 0},  {{"<s>", "x", "y"}, -0.2, 0},
        {{"x", "y", "</s>"}, -0.1, 0},
    };
    auto lm = tools::lm_image::LoadLm(ngrams);
    CHECK(lm.ok()) << lm.status();
    return new std::shared_ptr<const OfflineLMApproxMap>(*lm);
  }();
  return *kModel;
}

uint32_t Id(const std::string& word) {
  return WordIdSimpleFingerprintMap(tools::lm_image::FingerprintDescription({})).Id(word);
}

// The model's answer for a window of words ("<s>" and "</s>" are 0 and 1).
struct Answer {
  int found = 0;
  float score = 0;
};
Answer Lookup(const std::vector<std::string>& words) {
  std::vector<uint32_t> ids;
  for (const std::string& word : words) {
    ids.push_back(word == "<s>" ? 0 : word == "</s>" ? 1 : Id(word));
  }
  Answer answer;
  Model()->LookupWithBackoff(ids.data(), static_cast<int>(ids.size()), &answer.found,
                             &answer.score);
  return answer;
}

const vesk_nlp::Config& Pair() {
  static const vesk_nlp::Config* const kPair = new vesk_nlp::Config(GERMAN, ENGLISH);
  return *kPair;
}

// One config entry per label; a zero order leaves the order unset.
FFSpec_FF Spec(const OfflineLMRegistration& registration, uint32_t order) {
  FFSpec_FF spec;
  spec.set_alias("OFFLINE_LM");
  FFSpec_FF_Config* config = spec.add_config();
  config->set_label(Pair().text());
  FFOfflineLmSpec* lm = config->MutableExtension(ff_offline_lm_spec);
  lm->set_lm_handle(registration.handle());
  if (order > 0) lm->set_ngram_order(order);
  return spec;
}

// A chart over the source words "a b c" whose target phrases are the
// given texts (all translating "a").
class TestChart {
 public:
  explicit TestChart(const std::vector<std::string>& targets) : chart_(ChartSpec()) {
    nlp::Segment segment;
    for (const char* word : {"a", "b", "c"}) {
      nlp::Token* token = segment.add_tokens();
      token->set_raw(word);
      token->set_surface(word);
    }
    FF ff;
    ff.set_name("OFFLINE_LM");
    PhraseTablet tablet(Pair(), "a b c", segment, {ff});
    for (const std::string& target : targets) {
      TrgPhrase phrase;
      phrase.words = absl::StrSplit(target, ' ', absl::SkipEmpty());
      tablet[SrcPhrase{{"a"}}][phrase] = 0;
    }
    chart_.Reset(tablet);
  }

  const Chart& chart() const { return chart_; }
  const ChartEdge& Edge(const std::string& target) const {
    const std::vector<std::string> words = absl::StrSplit(target, ' ', absl::SkipEmpty());
    for (const auto* edge : chart_.Backbone()[0]->out_edges()) {
      if (edge->value().trg->words == words) return edge->value();
    }
    LOG(FATAL) << "no edge " << target;
  }

 private:
  Chart chart_;
};

class OfflineLMTest : public ::testing::Test {
 protected:
  OfflineLMTest() : registration_(*OfflineLMRegistry::Global().Register(Model())) {}

  std::unique_ptr<OfflineLM> Feature(uint32_t order) {
    std::unique_ptr<FeatureFunction> ff =
        FeatureFunctionRegisterer::CreateByAlias("OFFLINE_LM", Spec(registration_, order));
    return std::unique_ptr<OfflineLM>(static_cast<OfflineLM*>(ff.release()));
  }

  std::vector<uint32_t> History(const OfflineLM& lm, uint64_t state) {
    std::vector<uint32_t> ids;
    EXPECT_TRUE(lm.ngram_cache().StateToNgram(state, &ids));
    return ids;
  }

  OfflineLMRegistration registration_;
};

TEST_F(OfflineLMTest, ScoresEachWordInTheWindowOfItsHistory) {
  const std::unique_ptr<OfflineLM> lm = Feature(0);
  EXPECT_EQ(lm->GetFFName(), "OFFLINE_LM");
  EXPECT_EQ(lm->GetValueSize(), 3);
  EXPECT_EQ(lm->GetNumStates(), 1);
  EXPECT_EQ(lm->GetNumExposedStates(), 1);
  EXPECT_EQ(lm->GetCategory(), 0);
  ASSERT_EQ(lm->setups().count(ENGLISH), 1u);
  EXPECT_EQ(lm->setups().at(ENGLISH).ngram_order, 3);  // the model's order

  const TestChart chart({"x y", "z x y", "q", ""});
  lm->Preset(chart.chart());
  uint64_t start = 99;
  lm->Reset(chart.chart(), &start);
  EXPECT_EQ(start, 0u);
  EXPECT_THAT(History(*lm, start), ElementsAre(0u));

  // From the start, x and y are scored in the windows (<s> x), (<s> x y).
  uint64_t after_xy = 0;
  FFScores scores = lm->GetFFScores(&start, &chart.Edge("x y"), FFSpec::NORMAL, &after_xy);
  const Answer sx = Lookup({"<s>", "x"}), sxy = Lookup({"<s>", "x", "y"});
  ASSERT_EQ(sx.found, 2);
  ASSERT_EQ(sxy.found, 3);
  EXPECT_THAT(scores, ElementsAre(sx.score + sxy.score, 0, 0));
  EXPECT_THAT(History(*lm, after_xy), ElementsAre(Id("x"), Id("y")));

  // The sentence end after (x y) is the window (x y </s>).
  uint64_t end = 0;
  scores = lm->GetFFScores(&after_xy, &chart.chart().end_edge(), FFSpec::NORMAL, &end);
  const Answer xye = Lookup({"x", "y", "</s>"});
  ASSERT_EQ(xye.found, 3);
  EXPECT_THAT(scores, ElementsAre(xye.score, 0, 0));
  EXPECT_THAT(History(*lm, end), ElementsAre(Id("y"), 1u));

  // (<s> z) is not stored: z is found alone, one word dropped; (z x y)
  // is not stored but (x y) is: one more dropped.
  uint64_t after_zxy = 0;
  scores = lm->GetFFScores(&start, &chart.Edge("z x y"), FFSpec::NORMAL, &after_zxy);
  const Answer sz = Lookup({"<s>", "z"}), szx = Lookup({"<s>", "z", "x"}),
               zxy = Lookup({"z", "x", "y"});
  ASSERT_EQ(sz.found, 1);
  ASSERT_EQ(zxy.found, 2);
  EXPECT_THAT(scores, ElementsAre(sz.score + szx.score + zxy.score,
                                  (2 - sz.found) + (3 - szx.found) + 1, 0));
  // The same history as after "x y": the two hypotheses recombine.
  EXPECT_EQ(after_zxy, after_xy);

  // An unknown word adds its window length to the dropped words.
  uint64_t after_q = 0;
  scores = lm->GetFFScores(&after_xy, &chart.Edge("q"), FFSpec::NORMAL, &after_q);
  EXPECT_THAT(scores, ElementsAre(0, 3, 1));
  EXPECT_THAT(History(*lm, after_q), ElementsAre(Id("y"), Id("q")));

  // A phrase without words scores nothing and keeps the history.
  uint64_t after_empty = 0;
  scores = lm->GetFFScores(&after_xy, &chart.Edge(""), FFSpec::NORMAL, &after_empty);
  EXPECT_THAT(scores, ElementsAre(0, 0, 0));
  EXPECT_EQ(after_empty, after_xy);

  // The next sentence starts with an empty cache.
  lm->Preset(chart.chart());
  lm->Reset(chart.chart(), &start);
  EXPECT_EQ(lm->ngram_cache().size(), 1u);
}

TEST_F(OfflineLMTest, OrderOneScoresWordsAloneWithoutState) {
  const std::unique_ptr<OfflineLM> lm = Feature(1);
  const TestChart chart({"x y"});
  lm->Preset(chart.chart());
  uint64_t start = 5;
  lm->Reset(chart.chart(), &start);
  EXPECT_EQ(start, 5u);  // left as the search set it
  uint64_t state = 7;
  const FFScores scores = lm->GetFFScores(&start, &chart.Edge("x y"), FFSpec::NORMAL, &state);
  EXPECT_THAT(scores, ElementsAre(Lookup({"x"}).score + Lookup({"y"}).score, 0, 0));
  EXPECT_EQ(state, 7u);
  EXPECT_EQ(lm->ngram_cache().size(), 0u);
}

TEST_F(OfflineLMTest, TheFirstEntryOfALanguageWins) {
  FFSpec_FF spec = Spec(registration_, 2);
  // A second entry of the same target language, which names a file.
  FFSpec_FF_Config* second = spec.add_config();
  second->set_label(vesk_nlp::Config(i18n::languages::FRENCH, ENGLISH).text());
  second->MutableExtension(ff_offline_lm_spec)->set_lm_file("/no/such/file");
  const OfflineLM lm(spec);
  ASSERT_EQ(lm.setups().size(), 1u);
  EXPECT_EQ(lm.setups().at(ENGLISH).ngram_order, 2);
  EXPECT_EQ(lm.setups().at(ENGLISH).lm, Model());
}

TEST_F(OfflineLMTest, KeepsItsModelAfterTheRegistrationEnds) {
  std::unique_ptr<OfflineLM> lm;
  {
    auto image = tools::lm_image::LoadLm({{{"x"}, -1, 0}});
    ASSERT_TRUE(image.ok());
    const OfflineLMRegistration registration = *OfflineLMRegistry::Global().Register(*image);
    lm = std::make_unique<OfflineLM>(Spec(registration, 1));
  }
  const TestChart chart({"x"});
  lm->Preset(chart.chart());
  uint64_t start = 0, state = 0;
  lm->Reset(chart.chart(), &start);
  const FFScores scores = lm->GetFFScores(&start, &chart.Edge("x"), FFSpec::NORMAL, &state);
  EXPECT_EQ(scores[2], 0);  // x is known
}

TEST_F(OfflineLMTest, NgramCacheNumbersHistoriesInFirstSeenOrder) {
  NgramCache cache;
  uint64_t state = 9;
  EXPECT_EQ(cache.NgramToState({0}, &state), 1u);
  EXPECT_EQ(state, 0u);
  EXPECT_EQ(cache.NgramToState({5, 6}, &state), 2u);
  EXPECT_EQ(state, 1u);
  EXPECT_EQ(cache.NgramToState({0}, &state), 2u);
  EXPECT_EQ(state, 0u);
  std::vector<uint32_t> ngram;
  EXPECT_TRUE(cache.StateToNgram(1, &ngram));
  EXPECT_THAT(ngram, ElementsAre(5u, 6u));
  EXPECT_FALSE(cache.StateToNgram(2, &ngram));
  cache.Clear();
  EXPECT_FALSE(cache.StateToNgram(0, &ngram));
  // A cleared cache numbers from 0 again and forgets what it held.
  EXPECT_EQ(cache.NgramToState({5, 6}, &state), 1u);
  EXPECT_EQ(state, 0u);
  EXPECT_EQ(cache.NgramToState({}, &state), 2u);
  EXPECT_EQ(state, 1u);
  EXPECT_TRUE(cache.StateToNgram(1, &ngram));
  EXPECT_TRUE(ngram.empty());
  EXPECT_EQ(cache.NgramToState({0}, &state), 3u);
  EXPECT_EQ(state, 2u);
}

// Many near-alike histories (prefixes, permutations, zeros) keep their
// numbers through the table's growth.
TEST_F(OfflineLMTest, NgramCacheKeepsManyAlikeHistoriesApart) {
  NgramCache cache;
  std::map<std::vector<uint32_t>, uint64_t> numbers;
  std::mt19937 rng(3);
  std::vector<std::vector<uint32_t>> seen;
  for (int i = 0; i < 6000; ++i) {
    std::vector<uint32_t> history(rng() % 5);
    for (uint32_t& word : history) word = rng() % 6;
    uint64_t state = ~uint64_t{0};
    const size_t size = cache.NgramToState(history, &state);
    const auto inserted = numbers.emplace(history, numbers.size());
    ASSERT_EQ(state, inserted.first->second);
    ASSERT_EQ(size, numbers.size());
    seen.push_back(history);
  }
  std::shuffle(seen.begin(), seen.end(), rng);
  for (const std::vector<uint32_t>& history : seen) {
    uint64_t state = ~uint64_t{0};
    cache.NgramToState(history, &state);
    ASSERT_EQ(state, numbers.at(history));
    std::vector<uint32_t> back;
    ASSERT_TRUE(cache.StateToNgram(state, &back));
    ASSERT_EQ(back, history);
  }
}

using OfflineLMDeathTest = OfflineLMTest;

TEST_F(OfflineLMDeathTest, InconsistentSettingsEndTheProcess) {
  FFSpec_FF too_high = Spec(registration_, 4);
  EXPECT_DEATH(OfflineLM{too_high}, "spec.ngram_order\\(\\) <= max_order");

  FFSpec_FF file = Spec(registration_, 3);
  file.mutable_config(0)->MutableExtension(ff_offline_lm_spec)->clear_lm_handle();
  file.mutable_config(0)->MutableExtension(ff_offline_lm_spec)->set_lm_file("lm");
  EXPECT_DEATH(OfflineLM{file}, "No file support for mobile");

  FFSpec_FF neither = Spec(registration_, 3);
  neither.mutable_config(0)->MutableExtension(ff_offline_lm_spec)->clear_lm_handle();
  EXPECT_DEATH(OfflineLM{neither}, "spec.has_lm_file\\(\\) \\^ spec.has_lm_handle\\(\\)");

  FFSpec_FF unknown = Spec(registration_, 3);
  unknown.mutable_config(0)->MutableExtension(ff_offline_lm_spec)->set_lm_handle(0);
  EXPECT_DEATH(OfflineLM{unknown}, "No language model is registered as 0");

  // A sentence of a target language without a setup.
  const std::unique_ptr<OfflineLM> lm = Feature(3);
  nlp::Segment segment;
  Chart chart{ChartSpec()};
  chart.Reset(PhraseTablet(vesk_nlp::Config(ENGLISH, GERMAN), "", segment, {}));
  EXPECT_DEATH(lm->Preset(chart), "Map key not found: ");
}

}  // namespace
}  // namespace vesk_mt
