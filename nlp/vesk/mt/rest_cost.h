// The future-cost estimate of the search: how much score the untranslated
// words of a partial translation will still add. Once per sentence, the
// best monotone translation of every suffix of the sentence is computed
// from the lattice (edge scores plus the feature functions' per-edge
// estimates), and every word gets its share of it, so that the estimate of
// any set of untranslated words is a sum over them (plus a penalty per word
// of distance between gaps, from a monotonicity feature if the config has
// one).
#ifndef NLP_VESK_MT_REST_COST_H_
#define NLP_VESK_MT_REST_COST_H_

#include <vector>

#include "nlp/vesk/mt/chart.h"
#include "nlp/vesk/mt/decoder_spec.pb.h"
#include "nlp/vesk/mt/feature_function.h"

namespace vesk_mt {

class RestCost {
 public:
  // Recomputes the shares for the chart's sentence. An edge missing from
  // `proxies` adds 0. A sentence with a word that no phrase covers has no
  // finite best score up to that word; the shares that come out infinite or
  // undefined there are 0 (such a sentence has no translation anyway).
  void Reset(const DecoderSpec_Config& config, const Chart& chart, const ProxyMap& proxies);

  // The estimate for the coverage (one entry per word) after a phrase that
  // ends at `end`.
  float Estimate(const std::vector<bool>& coverage, int end) const;

  // Per backbone node: the words' shares, then the end marker's.
  const std::vector<float>& rest() const { return rest_; }
  float monotonicity_weight() const { return monotonicity_weight_; }

 private:
  std::vector<float> rest_;
  float monotonicity_weight_ = 0;
};

}  // namespace vesk_mt

#endif  // NLP_VESK_MT_REST_COST_H_
