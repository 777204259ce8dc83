// The feature functions of the phrase-based search. Each turns a search
// step (the chart edge a hypothesis appends, or for category 1 the pair of
// the previous and the new edge) into one or more values that the search
// weights and adds to the hypothesis's score, and may keep states per
// hypothesis, which decide with the coverage which hypotheses recombine.
//
// The search creates its functions by alias through the registry below,
// which static initialization fills:
//
//   VESK_MT_REGISTER_FEATURE_FUNCTION("OfflinePhrase", "OFFLINE_PHRASE", 0,
//                                     vesk_mt::OfflinePhrase);
//
// (in a library linked whole). The alias must equal what the class's
// GetFFName returns. A feature function belongs to one search and one thread
// at a time.
#ifndef NLP_VESK_MT_FEATURE_FUNCTION_H_
#define NLP_VESK_MT_FEATURE_FUNCTION_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/container/inlined_vector.h"
#include "nlp/vesk/base/registerer.h"
#include "nlp/vesk/mt/chart.h"
#include "nlp/vesk/mt/ff_spec.pb.h"
#include "nlp/vesk/nlp/stavel.h"

namespace vesk_mt {

// The values of one scoring; up to 64 of them without a heap allocation.
using FFScores = absl::InlinedVector<float, 64>;

// The search's estimate per lattice edge, added up over the functions.
using ProxyMap = std::map<const ChartEdge*, float>;

class FeatureFunction {
 public:
  explicit FeatureFunction(FFSpec_FF spec) : spec_(std::move(spec)) {}
  FeatureFunction(const FeatureFunction&) = delete;
  FeatureFunction& operator=(const FeatureFunction&) = delete;
  virtual ~FeatureFunction() = default;

  // Per sentence, before Reset: the sentence's chart.
  virtual void Preset(const Chart& chart) { (void)chart; }
  // Per sentence: prepares the chart and writes the states of the empty
  // hypothesis (GetNumStates of them, zeroed by the search).
  virtual void Reset(const Chart& chart, uint64_t* states) {
    (void)chart;
    (void)states;
  }
  // The values of one step. `item` is the new hypothesis's ChartEdge for
  // category 0 and a ScoredEdgePair for category 1; `prev_states` are the
  // predecessor's states and `states` the new hypothesis's (zeroed), both
  // starting at this function's slice.
  virtual FFScores GetFFScores(const uint64_t* prev_states, const void* item,
                               FFSpec_Mode mode, uint64_t* states) const = 0;
  // Values per scoring: the function's share of the search's weights.
  virtual int GetValueSize() const { return 1; }
  // After each sentence's search.
  virtual void Finish(vesk_nlp::Stavel* stavel) { (void)stavel; }
  virtual std::string GetFFName() const = 0;
  virtual int GetNumStates() const { return 0; }
  // The first states that take part in recombination.
  virtual int GetNumExposedStates() const { return GetNumStates(); }
  // 0: scores the edge a hypothesis appends; 1: the previous and the new
  // edge; the search skips any other category.
  virtual int GetCategory() const = 0;
  // Whether the function scores in the QUEUE and BATCH modes, completing
  // its lookups between Flush and Wait.
  virtual bool HasBatchLookup() const { return false; }
  // Outstanding lookups: Flush starts them, Wait completes them. A function
  // in trouble sets the flag; the search then hands it the waiting states
  // through Exception.
  virtual void Flush(bool* exception) { (void)exception; }
  virtual void Wait(bool* exception) { WaitForLookups(exception); }
  virtual void WaitForLookups(bool* exception) { (void)exception; }
  virtual void Exception(const std::vector<uint64_t*>& states, vesk_nlp::Stavel* stavel) {
    (void)states;
    (void)stavel;
  }
  // Adds the function's weighted estimate per lattice edge to `proxies`
  // (for the future-cost estimate).
  virtual void Proxy(const std::vector<float>& weights, const Chart& chart,
                     ProxyMap* proxies) const {
    (void)weights;
    (void)chart;
    (void)proxies;
  }

  const FFSpec_FF& spec() const { return spec_; }
  int offset() const { return offset_; }
  // The index of the function's first value in the search's feature
  // vector; set by the search at every sentence.
  void set_offset(int offset) { offset_ = offset; }

 protected:
  FFSpec_FF spec_;
  int32_t offset_ = 0;
};

// The item of a category 1 scoring.
struct ScoredEdgePair {
  const ChartEdge* prev;
  const ChartEdge* next;
};

// A feature whose value is stored in the target phrase: the dense value at
// the function's offset, one value, no states, category 0.
class PhraseFeatureFunction : public FeatureFunction {
 public:
  using FeatureFunction::FeatureFunction;

  FFScores GetFFScores(const uint64_t* prev_states, const void* item, FFSpec_Mode mode,
                       uint64_t* states) const override;
  int GetNumStates() const override { return 0; }
  int GetNumExposedStates() const override { return 0; }
  int GetCategory() const override { return 0; }
  bool HasBatchLookup() const override { return false; }
  void WaitForLookups(bool*) override {}
};

// The registry of feature functions: names, aliases and an int metadata.
using FeatureFunctionRegisterer = vesk::base::Registerer<FeatureFunction, FFSpec_FF, int>;

}  // namespace vesk_mt

#define VESK_MT_FF_CONCAT_(a, b) a##b
#define VESK_MT_FF_CONCAT(a, b) VESK_MT_FF_CONCAT_(a, b)
#define VESK_MT_REGISTER_FEATURE_FUNCTION(name, alias, metadata, Class)                 \
  static ::vesk::base::RegistererWrapper<::vesk_mt::FeatureFunctionRegisterer>         \
      VESK_MT_FF_CONCAT(kVeskMtFeatureFunctionRegistration, __COUNTER__)(                \
          name, alias, __FILE__, metadata,                                              \
          &::vesk::base::ClassRegisterer<::vesk_mt::FeatureFunction, Class,             \
                                         ::vesk_mt::FFSpec_FF>::Create)

#endif  // NLP_VESK_MT_FEATURE_FUNCTION_H_
