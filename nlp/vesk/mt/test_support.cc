/*
 * Builds phrase tablets and decoder specs in memory and supplies a bigram feature whose bonuses a
 * test chooses. TabletBuilder fixes the feature list and weights first, then scores added phrases
 * against them; passing its list to Spec() gives the search the same weights. The bigram feature
 * reads the process-wide map of BigramBonus() while scoring, so entries left by one test still
 * count in the next.
 */
#include "nlp/vesk/mt/test_support.h"

#include <cstdint>

#include "absl/strings/str_split.h"
#include "nlp/vesk/mt/feature_function.h"

namespace vesk_mt {
namespace testing {
namespace {

// State: the number of the last target word, counted in first-use order.
class TestBigram : public FeatureFunction {
 public:
  using FeatureFunction::FeatureFunction;

  void Reset(const Chart&, uint64_t* states) override { states[0] = Id(Chart::kSentBeg); }
  FFScores GetFFScores(const uint64_t* prev_states, const void* item, FFSpec_Mode,
                       uint64_t* states) const override {
    // With previous word a and target words b c, the pairs (a, b) and (b, c) are looked up and the
    // new state is the number of c. A phrase without target words adds 0 and passes the state on.
    const ChartEdge& edge = *static_cast<const ChartEdge*>(item);
    std::string prev = words_[prev_states[0]];
    float sum = 0;
    for (const std::string& word : edge.trg->words) {
      // find() leaves the shared map as it is, where operator[] would insert a 0 entry for a
      // missing pair.
      const auto it = BigramBonus().find({prev, word});
      if (it != BigramBonus().end()) sum += it->second;
      prev = word;
    }
    states[0] = Id(prev);
    return FFScores{sum};
  }
  std::string GetFFName() const override { return "TEST_BIGRAM"; }
  int GetNumStates() const override { return 1; }
  int GetCategory() const override { return 0; }

 private:
  uint64_t Id(const std::string& word) const {
    // The size of words_ is the next free number. A known word keeps its old one, and words_ must
    // not grow then, since the number is also the index into it.
    const auto inserted = ids_.emplace(word, words_.size());
    if (inserted.second) words_.push_back(word);
    return inserted.first->second;
  }

  // Mutable because the const scoring call may have to number a new word.
  mutable std::map<std::string, uint64_t> ids_;
  mutable std::vector<std::string> words_;
};

VESK_MT_REGISTER_FEATURE_FUNCTION("TestBigram", "TEST_BIGRAM", 0, TestBigram);

FF MakeFF(const std::string& name, double weight) {
  FF ff;
  ff.set_name(name);
  ff.add_weights(weight);
  return ff;
}

std::vector<std::string> Words(const std::string& text) {
  return absl::StrSplit(text, ' ', absl::SkipEmpty());
}

}  // namespace

const vesk_nlp::Config& Pair() {
  static const vesk_nlp::Config* const kPair =
      new vesk_nlp::Config(i18n::languages::ENGLISH, i18n::languages::GERMAN);
  return *kPair;
}

nlp::Segment Sentence(const std::string& text) {
  nlp::Segment segment;
  for (const std::string& word : Words(text)) {
    nlp::Token* token = segment.add_tokens();
    token->set_raw(word);
    token->set_surface(word);
  }
  return segment;
}

std::map<std::pair<std::string, std::string>, float>& BigramBonus() {
  static auto* const kBonus = new std::map<std::pair<std::string, std::string>, float>();
  return *kBonus;
}

TabletBuilder::TabletBuilder(const std::string& sentence, bool with_bigram)
    : tablet_(Pair(), sentence, Sentence(sentence), {}) {
  // Add() writes the first two features by index, so this order must stay.
  tablet_.ffs = {MakeFF("OFFLINE_CDEFAULT", -100), MakeFF("OFFLINE_PHRASE", 1)};
  if (with_bigram) tablet_.ffs.push_back(MakeFF("TEST_BIGRAM", 1));
  weights_ = FeatureVector(tablet_.ffs.size(), 0);
  for (size_t i = 0; i < tablet_.ffs.size(); ++i) {
    (*weights_.mutable_dense())[i] = tablet_.ffs[i].weights(0);
  }
}

void TabletBuilder::Add(const std::string& source, const std::string& target, double cdefault,
                        double cost) {
  TrgPhrase phrase;
  phrase.words = Words(target);
  phrase.ffs = FeatureVector(tablet_.ffs.size(), 0);
  (*phrase.ffs.mutable_dense())[0] = cdefault;
  (*phrase.ffs.mutable_dense())[1] = cost;
  // An identity phrase gets 1 * -100 + 0 * 1 = -100, a phrase of cost 2.5 gets 0 * -100 + 2.5 * 1
  // = 2.5. A bigram value stays 0 here.
  const float score = static_cast<float>(phrase.ffs.DotProduct(weights_));
  tablet_[SrcPhrase{Words(source)}][phrase] = score;
}

TabletBuilder& TabletBuilder::Phrase(const std::string& source, const std::string& target,
                                     double cost) {
  Add(source, target, 0, cost);
  return *this;
}

TabletBuilder& TabletBuilder::Identity(const std::string& word) {
  Add(word, word, 1, 0);
  return *this;
}

TabletBuilder& TabletBuilder::Identities() {
  for (const std::string& word : Words(tablet_.text)) Identity(word);
  return *this;
}

DecoderSpec Spec(const std::vector<FF>& ffs, int jump_width, int beamsize_cardinality,
                 int beamsize_coverage) {
  DecoderSpec spec;
  DecoderSpec_Config* config = spec.add_config();
  config->set_label(Pair().text());
  config->set_max_jump_width(jump_width);
  config->set_beamsize_cardinality(beamsize_cardinality);
  config->set_beamsize_coverage(beamsize_coverage);
  config->set_single_best_decoding_only(true);
  for (const FF& ff : ffs) {
    // A feature goes in twice with the same weights: by alias in ff_spec and in the config's own
    // list.
    FFSpec_FF* entry = spec.mutable_ff_spec()->add_ff();
    entry->set_alias(ff.name());
    FFSpec_FF_Config* pair = entry->add_config();
    pair->set_label(Pair().text());
    *pair->mutable_weights() = ff.weights();
    *config->add_ffs() = ff;
  }
  return spec;
}

}  // namespace testing
}  // namespace vesk_mt
