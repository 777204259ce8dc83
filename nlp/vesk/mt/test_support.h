// Tablets, charts and specs for the search's tests, built in memory the way
// the decoder's front end builds them: features "OFFLINE_CDEFAULT"
// (weight -100, value 1 for an identity phrase), "OFFLINE_PHRASE" (weight
// 1, value the phrase cost) and optionally "TEST_BIGRAM" (weight 1), a test
// feature with one state (the last target word) whose value is the sum of
// the bonuses of BigramBonus() over the target word pairs a step creates.
#ifndef NLP_VESK_MT_TEST_SUPPORT_H_
#define NLP_VESK_MT_TEST_SUPPORT_H_

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "nlp/common/segment.pb.h"
#include "nlp/vesk/mt/chart.h"
#include "nlp/vesk/mt/decoder_spec.pb.h"
#include "nlp/vesk/mt/phrase_tablet.h"
#include "nlp/vesk/nlp/config.h"

namespace vesk_mt {
namespace testing {

// English to German.
const vesk_nlp::Config& Pair();

// A segment with one token per space-separated word.
nlp::Segment Sentence(const std::string& text);

// (previous target word, next target word) -> bonus; "<S>" and "</S>" for
// the sentence boundaries. Tests set it before decoding.
std::map<std::pair<std::string, std::string>, float>& BigramBonus();

class TabletBuilder {
 public:
  explicit TabletBuilder(const std::string& sentence, bool with_bigram = false);

  // Adds a candidate translation of `source` (space-separated words) with
  // its cost; the score is the features' dot product with the weights.
  TabletBuilder& Phrase(const std::string& source, const std::string& target, double cost);
  // Adds the copy-through phrase of one word (score -100).
  TabletBuilder& Identity(const std::string& word);
  // Identity phrases for every word of the sentence.
  TabletBuilder& Identities();

  const PhraseTablet& tablet() const { return tablet_; }
  const std::vector<FF>& ffs() const { return tablet_.ffs; }

 private:
  void Add(const std::string& source, const std::string& target, double cdefault, double cost);

  PhraseTablet tablet_;
  FeatureVector weights_;
};

// A decoder spec with the features of `ffs` and one config for Pair() with
// single-best decoding and the given jump width and beams.
DecoderSpec Spec(const std::vector<FF>& ffs, int jump_width, int beamsize_cardinality = 5,
                 int beamsize_coverage = 5);

}  // namespace testing
}  // namespace vesk_mt

#endif  // NLP_VESK_MT_TEST_SUPPORT_H_
