// The steps of the phrase-based stack search: everything the stack decoder
// (decoder.h) needs besides its stacks. Built once per decoder from its
// spec (the feature functions by alias, one search config per language
// pair); per sentence, Reset selects the pair's config and prepares the
// active feature functions with their weights, the reordering zones, the
// jump width and the future-cost estimate. The other operations work on
// the stacks and hypotheses handed to them:
//
//   expansion       extends the best hypothesis of a back pointer by every
//                   admissible phrase, scores it (features, fused with
//                   their weights, plus the future-cost estimate) and files
//                   it by coverage and state signature;
//   re-recombination  rescores a later stack with batch features and files
//                   its hypotheses anew, dropping those below a running
//                   top-k or a margin below the best;
//   pruning         per coverage, per stack, or (cube mode) per stack from
//                   score-threshold heaps; the stack expanded next loses
//                   its future-cost estimate;
//   finalization    closes complete hypotheses with the sentence-end edge.
//
// Scores are 32-bit floats, higher is better. Broken invariants (a config
// that fails its checks, an alias nobody registered, a tablet whose
// feature list does not match the pair's) end the process.
//
// A DynPro is used by one thread at a time.
#ifndef NLP_VESK_MT_DYN_PRO_H_
#define NLP_VESK_MT_DYN_PRO_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "nlp/vesk/base/timer.h"
#include "nlp/vesk/mt/chart.h"
#include "nlp/vesk/mt/decoder_spec.pb.h"
#include "nlp/vesk/mt/feature_function.h"
#include "nlp/vesk/mt/rest_cost.h"
#include "nlp/vesk/mt/rift.h"
#include "nlp/vesk/mt/trans_hyp.h"
#include "nlp/vesk/nlp/config.h"
#include "nlp/vesk/nlp/stavel.h"

namespace vesk_mt {

class DynPro {
 public:
  // An active feature function of the sentence with its weights.
  struct FFPair {
    FeatureFunction* ptr = nullptr;
    std::vector<float> weights;
    int num_states = 0;
    int value_size = 0;
    int category = 0;
    bool has_batch_lookup = false;
  };
  // (first state, count): states that take part in the state signature.
  using StateRanges = std::vector<std::pair<int, int>>;

  // Heap orders whose top is the entry with the lowest front score: a comes
  // before b when a's front hypothesis scores higher.
  struct HypLess {
    bool operator()(const SignatureMap::iterator& a, const SignatureMap::iterator& b) const {
      return a->second->hyps.front()->score > b->second->hyps.front()->score;
    }
  };
  struct CovLess {
    using Entry = std::pair<CoverageMap::iterator, SignatureMap::iterator>;
    bool operator()(const Entry& a, const Entry& b) const { return HypLess()(a.second, b.second); }
  };
  // Cube-pruning items: higher score first.
  using CubeItem = std::pair<const std::vector<bool>*, std::shared_ptr<TransHyp>>;
  struct CubeCmp {
    bool operator()(const CubeItem& a, const CubeItem& b) const {
      return a.second->score > b.second->score;
    }
  };

  explicit DynPro(const DecoderSpec& spec);
  DynPro(const DynPro&) = delete;
  DynPro& operator=(const DynPro&) = delete;
  virtual ~DynPro();

  // Per-sentence setup (after chart_, n_ and stavel_ are set); writes the
  // empty hypothesis of the sentence.
  void Reset(std::shared_ptr<TransHyp>* empty);

  // Adds the weighted values of the step prev -> hyp to hyp's score and
  // its values; in QUEUE and BATCH mode only functions with batch lookups
  // score.
  void ApplyFeatures(FFSpec_Mode mode, const TransHyp* prev, TransHyp* hyp) const;

  // Files hyp into the back pointer of the slot (created when empty, for
  // the stack of `cardinality`). The front stays a highest-scoring
  // hypothesis; an equal score does not displace it. With `single` and
  // single-best decoding the back pointer keeps one hypothesis.
  void Recombine(std::shared_ptr<TransHyp> hyp, int cardinality, bool single,
                 std::shared_ptr<BackPtr>* slot) const;

  // Expansion of the front of `backptr` (of the stack of `cardinality`)
  // into `stacks`; returns the number of hypotheses filed. The caller has
  // told the zones (rift_.Set) about the coverage and the front.
  int Expand(int cardinality, const std::vector<bool>& coverage,
             const std::shared_ptr<BackPtr>& backptr, Stacks* stacks,
             ThresholdHeaps* thresholds) const;
  // Re-recombination of the later stack after `current` was expanded.
  void Expand(Stacks::iterator current, Stacks::iterator later, float* threshold) const;

  // Each returns the number of back pointers (and, for cube pruning,
  // hypotheses) removed.
  int PruneCoverage(float threshold, SignatureMap* signatures) const;
  int PruneCardinality(Stacks::iterator next, Stacks::iterator stack) const;
  int PruneCube(Stacks::iterator stack, const ThresholdHeaps& thresholds, bool* exception) const;

  // Closes every hypothesis of the final coverage with the sentence-end
  // edge into `best`.
  void Finalize(SignatureMap* final_signatures, BackPtr* best) const;

  // The 64-bit hash of the exposed states (0 without ranges).
  static uint64_t StateSignature(const uint64_t* states, const StateRanges& ranges);
  uint64_t Signature(const TransHyp& hyp) const {
    return StateSignature(hyp.GetStates(num_values_), exposed_);
  }

  // A hypothesis of this sentence's sizes, values and states zeroed.
  std::shared_ptr<TransHyp> NewHyp(const ChartEdge* edge, std::shared_ptr<BackPtr> prev,
                                   float score, int frontier) const;
  // An empty back pointer of the stack of `cardinality`.
  std::shared_ptr<BackPtr> NewBackPtr(int cardinality) const;

  // The sentence's state, for the decoder and tests.
  const DecoderSpec_Config* config() const { return config_; }
  const std::vector<FFPair>& ffs() const { return ffs_; }
  int num_values() const { return num_values_; }
  int num_states() const { return num_states_; }
  const StateRanges& exposed_states() const { return exposed_; }
  int jump_width() const { return jump_width_; }
  const RestCost& rest_cost() const { return rest_cost_; }

 protected:
  // The memory of the hypotheses and back pointers (declared first, so
  // that it goes last).
  mutable RecordPool pool_;
  // The search config of each language pair, by its config text.
  DecoderSpec spec_;
  std::map<vesk_nlp::Config, const DecoderSpec_Config*> config_map_;
  std::map<std::string, std::unique_ptr<FeatureFunction>> ff_map_;

  // Per sentence.
  const DecoderSpec_Config* config_ = nullptr;
  std::vector<FFPair> ffs_;
  int num_values_ = 0;
  int num_states_ = 0;
  int n_ = 0;
  const Chart* chart_ = nullptr;
  vesk_nlp::Stavel* stavel_ = nullptr;
  RestCost rest_cost_;
  Rift rift_;
  StateRanges exposed_;
  int jump_width_ = 0;

  // The coverage Expand marks its phrases in, kept for its memory.
  mutable std::vector<bool> expanded_coverage_;
  // The heaps of the pruning steps, kept for their memory.
  mutable std::vector<SignatureMap::iterator> signature_heap_;
  mutable std::vector<CovLess::Entry> coverage_heap_;

  vesk_base::Timer timer_;
  vesk_base::Timer::Cycle jump_cycle_;
  vesk_base::Timer::Cycle decode_cycle_;

 private:
  // Removes the future-cost estimate from every hypothesis of a coverage.
  void RemoveEstimates(const std::vector<bool>& coverage, SignatureMap* signatures) const;
};

}  // namespace vesk_mt

#endif  // NLP_VESK_MT_DYN_PRO_H_
