// The records of the stack search: partial translations (TransHyp), the
// recombination entries that group equivalent ones (BackPtr), the stacks of
// one sentence and the score-threshold heaps of cube pruning.
//
// A hypothesis is one allocation: its fixed members, then num_values
// floats (the unweighted feature values of its own step) and then, at the
// next multiple of 8 bytes, num_states 64-bit feature states; both sizes
// are the same for every hypothesis of a sentence. Hypotheses and back
// pointers are shared: a hypothesis keeps its predecessor's back pointer
// alive, which keeps the chain back to the empty hypothesis alive.
#ifndef NLP_VESK_MT_TRANS_HYP_H_
#define NLP_VESK_MT_TRANS_HYP_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <queue>
#include <unordered_map>
#include <vector>

#include "absl/container/inlined_vector.h"
#include "nlp/vesk/mt/chart.h"

namespace vesk_mt {

struct BackPtr;

class TransHyp {
 public:
  // Allocates the record with room for its arrays; values and states start
  // zeroed.
  static void* operator new(size_t size, int num_values, int num_states);
  static void operator delete(void* p);
  static void operator delete(void* p, int num_values, int num_states);

  TransHyp(int num_values, int num_states);
  TransHyp(const TransHyp&) = delete;
  TransHyp& operator=(const TransHyp&) = delete;

  float* GetValues() { return reinterpret_cast<float*>(this + 1); }
  const float* GetValues() const { return reinterpret_cast<const float*>(this + 1); }
  uint64_t* GetStates(int num_values) {
    return reinterpret_cast<uint64_t*>(reinterpret_cast<char*>(this) + StatesOffset(num_values));
  }
  const uint64_t* GetStates(int num_values) const {
    return reinterpret_cast<const uint64_t*>(reinterpret_cast<const char*>(this) +
                                             StatesOffset(num_values));
  }

  // The phrase appended last: the chart's begin edge for the empty
  // hypothesis, its end edge for a final one.
  const ChartEdge* edge = nullptr;
  // The predecessor's back pointer; null for the empty hypothesis.
  std::shared_ptr<BackPtr> prev;
  float score = std::numeric_limits<float>::lowest();
  // The first source word the search regards as untranslated.
  int32_t frontier = 0;

 private:
  static size_t StatesOffset(int num_values) {
    return (sizeof(TransHyp) + sizeof(float) * num_values + 7) / 8 * 8;
  }
};

// Hypotheses with one coverage and one state signature; a highest-scoring
// one is at the front.
struct BackPtr {
  BackPtr(const std::vector<bool>& coverage, int cardinality)
      : coverage(coverage), cardinality(cardinality) {}

  bool empty() const { return hyps.empty(); }

  // Mostly one or two: kept inline.
  absl::InlinedVector<std::shared_ptr<TransHyp>, 2> hyps;
  std::vector<bool> coverage;
  int cardinality;
};

// One coverage's back pointers by state signature.
using SignatureMap = std::unordered_map<uint64_t, std::shared_ptr<BackPtr>>;
// One stack: the back pointers of one cardinality by coverage.
using CoverageMap = std::unordered_map<std::vector<bool>, SignatureMap>;
// The search space of a sentence by cardinality.
using Stacks = std::map<int, CoverageMap>;

// A min-heap of scores (lowest on top), one per cardinality.
using ThresholdHeap = std::priority_queue<float, std::vector<float>, std::greater<float>>;
using ThresholdHeaps = std::vector<ThresholdHeap>;

}  // namespace vesk_mt

#endif  // NLP_VESK_MT_TRANS_HYP_H_
