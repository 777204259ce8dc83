// The best class of an EmbeddingNetwork with two hidden layers, computed
// with the embeddings folded into the first layer: for every feature value
// the product of its embedding row with the first layer's weights of each
// slot is computed once (on first use) and kept, so the first layer becomes
// a sum of one precomputed row per feature instead of a product with the
// whole concatenated input. On the segmenter's model that removes four
// fifths of the multiplications; the later layers skip the inputs that the
// rectifier zeroes (three quarters of them there), as the network does.
//
// Memory: slots x first-layer width floats per feature value met, kept for
// the object's lifetime (the segmenter's model: 4 KB per bigram, 7 KB per
// character; about 100 MB if every value of its vocabularies occurred), up
// to a budget (kDefaultFoldedByteBudget unless given): once it is spent, a
// value not folded yet has the one row that an input needs folded on the
// spot (the same sums, not kept).
//
// Folding changes the order of the first layer's additions, so its outputs
// differ from the network's in the last bits. The decision stays the
// network's: from the weights' magnitudes and the standard bounds on
// floating-point sums, a bound on how far the folded scores can lie from
// the network's is computed for each input; when the best class does not
// lead every other by more than that bound, the input is scored again by
// the network itself. Either way the answer is the class the network's
// ComputeFinalScores would rank first (the first of equal scores).
//
// The second layer, the costliest (a row of weights per positive
// first-layer unit), is first computed from a compact copy of its weights
// where the processor has byte dot products: 8-bit weights with a step
// per row, the row's units' values rounded to 8 bits with one step per
// input, summed exactly in integers. The bound is widened by how far those
// sums can lie from the float ones (from the rounding of each weight and
// value); an input whose lead is within the wider bound has its second
// layer computed again in floats, as above.
//
// Networks of another shape (other than two hidden layers of float
// weights), continuous features, feature values without an embedding row,
// slots given several values, and weights so large or not finite that no
// bound holds are always scored by the network.
//
// Read-only for callers: BestClass may run on several threads at once (the
// folded rows are published atomically; two threads may both fold a row,
// one copy is kept).

#ifndef NLP_BRELL_COMPONENTS_COMMON_MOBILE_FOLDED_EMBEDDING_NETWORK_H_
#define NLP_BRELL_COMPONENTS_COMMON_MOBILE_FOLDED_EMBEDDING_NETWORK_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "nlp/brell/components/common/mobile/embedding_network.h"
#include "nlp/brell/components/common/mobile/embedding_network_params.h"
#include "nlp/brell/components/common/mobile/feature_types.h"

namespace nlp_brell {
namespace mobile {

class FoldedEmbeddingNetwork {
 public:
  // `network` must have been built over `params`; both are borrowed and
  // must outlive this object. With `fold` false every input is scored by
  // the network (the reference to compare with).
  static constexpr size_t kDefaultFoldedByteBudget = size_t{16} << 20;

  FoldedEmbeddingNetwork(const EmbeddingNetwork* network,
                         const EmbeddingNetworkParams* params,
                         bool fold = true,
                         size_t folded_byte_budget = kDefaultFoldedByteBudget);
  ~FoldedEmbeddingNetwork();

  FoldedEmbeddingNetwork(const FoldedEmbeddingNetwork&) = delete;
  FoldedEmbeddingNetwork& operator=(const FoldedEmbeddingNetwork&) = delete;

  // Whether folding was asked for and the network has the shape it
  // handles; when false, every input is scored by the network.
  bool folded() const { return folded_; }

  // Whether the second layer is first computed from its compact weights
  // (see above).
  bool compact() const { return compact_; }

  // Buffers reused from one call to the next (one per thread), and how
  // many of the calls that used it the folded scores decided (of them, how
  // many from the compact second layer) and how many went to the network.
  struct Scratch {
    std::vector<float> first;
    std::vector<float> second;
    std::vector<float> scores;
    std::vector<uint8_t> slot_used;
    std::vector<int> indices;
    std::vector<const float*> rows;
    std::vector<float> values;
    std::vector<float> folding;  // rows folded on the spot
    std::vector<FeatureVector> features;  // for inputs given as values
    std::vector<const int8_t*> compact_rows;
    std::vector<uint8_t> compact_levels;  // per first-layer unit
    std::vector<uint8_t> compact_values;  // per row of compact_rows
    std::vector<int32_t> compact_sums;
    int64_t folded_decisions = 0;
    int64_t compact_decisions = 0;
    int64_t network_decisions = 0;
  };

  // The index of the highest score of network->ComputeFinalScores(features)
  // (the lowest such index on ties).
  int BestClass(const std::vector<FeatureVector>& features,
                Scratch* scratch) const;

  // The number of feature slots of all embedding spaces together.
  int total_slots() const { return total_slots_; }

  // BestClass of the input that gives every slot one value: `values` holds
  // total_slots() values, the slots of embedding space 0 first, each space's
  // in the order of their types' bases. Spares the caller building feature
  // vectors; a value without a row in its embedding adds nothing, as in the
  // network.
  int BestClassOfValues(const int32_t* values, Scratch* scratch) const;

 private:
  struct Space {
    int rows = 0;
    int cols = 0;
    int slots = 0;
    int first_input = 0;  // of slot 0 in the concatenated input
    int first_slot = 0;   // index of slot 0 among all slots
    // Folded rows, by feature value: slots x hidden floats, or null.
    std::unique_ptr<std::atomic<float*>[]> folded;
  };

  bool Prepare();
  // Puts the folded rows of the values' slots in scratch->rows (folding on
  // the spot past the budget); false when a value has no row.
  bool GatherRows(const int32_t* values, Scratch* scratch) const;
  // The best class from the first layer's input rows in scratch->rows
  // (one per slot), or -1 when the folded scores do not decide it.
  int FoldedBestClass(Scratch* scratch) const;
  // Sets up the compact second layer (see above); false when the network
  // is too wide for its integer sums.
  bool PrepareCompact();
  // The best class with the second layer computed from the compact
  // weights, over the `active` positive first-layer units listed in
  // scratch->indices; -1 when that does not decide it.
  int CompactBestClass(const float* first, int active, Scratch* scratch) const;
  // The best class from the first layer's outputs and the second layer's
  // (before the rectifier), or -1 when the folded scores do not decide it.
  // `second_error` bounds, for every second-layer unit alike, how far
  // `second` may lie from the exact sums of the first layer's outputs
  // (beyond the float rounding the bound always covers).
  int Decide(const float* first, const float* second, double second_error,
             Scratch* scratch) const;
  // The folded rows of one feature value of a space; null once the memory
  // budget is spent and the value was not folded before.
  const float* FoldedRows(const Space& space, int space_index, int id) const;
  // Writes the folded row of one slot of a feature value to `out` (hidden0
  // floats), computed as FoldedRows computes it.
  void FoldSlot(const Space& space, int space_index, int id, int slot,
                float* out) const;
  // Appends the row of one slot of a feature value to scratch->rows: its
  // folded row, or one folded on the spot into scratch->folding (the
  // `*folded_here`-th such row) once the memory budget is spent.
  void PushRow(const Space& space, int space_index, int id, int slot,
               Scratch* scratch, int* folded_here) const;
  // The bound on the score differences (see the .cc file).
  double Delta(double carried_error, double first_values,
               double second_values) const;
  // The first best class of the network's own scores.
  int NetworkBestClass(const std::vector<FeatureVector>& features,
                       Scratch* scratch) const;

  const EmbeddingNetwork* network_;
  const EmbeddingNetworkParams* params_;
  bool folded_ = false;
  std::vector<Space> spaces_;
  // One type per slot (base: the slot within its space), for the feature
  // vectors of BestClassOfValues.
  std::vector<std::unique_ptr<NumericFeatureType>> slot_types_;
  int total_slots_ = 0;
  int hidden0_ = 0;
  int hidden1_ = 0;
  int classes_ = 0;
  const float* weights0_ = nullptr;  // inputs x hidden0
  const float* bias0_ = nullptr;
  const float* weights1_ = nullptr;  // hidden0 x hidden1
  const float* bias1_ = nullptr;
  const float* weights2_ = nullptr;  // hidden1 x classes
  const float* bias2_ = nullptr;
  // weights2_ transposed: one row of hidden1 weights per class.
  std::vector<float> output_columns_;

  // The error bound (see the .cc file): per first-layer unit its own bound
  // and its weight on the scores, per second-layer unit its weight on the
  // scores, and three constants.
  std::vector<double> first_error_;
  std::vector<double> first_reach_;
  std::vector<double> second_reach_;
  // Per first-layer unit: -e_k (a unit above it is not skipped) and
  // r_k e_k (its error carried to the scores).
  std::vector<double> first_floors_;
  std::vector<double> carried_errors_;
  double first_gamma_ = 0;
  double second_gamma_ = 0;
  double second_bias_reach_ = 0;
  double output_bias_sum_ = 0;
  // The bound for the largest values any input can give.
  double largest_delta_ = 0;

  // The compact second layer: per first-layer unit a row of hidden1
  // 8-bit weights (padded to whole blocks of 64, in the order of
  // internal::Int8RowPosition), its step and the largest distance between
  // a weight and its compact value; the largest magnitude of all compact
  // weights in steps.
  bool compact_ = false;
  int compact_width_ = 0;
  std::vector<int8_t> compact_weights_;
  std::vector<float> compact_steps_;
  std::vector<float> compact_error_;
  double compact_most_ = 0;
  // The largest magnitude of the second layer's biases, the sum of the
  // second layer's weights on the scores (S) and the rounding of one value
  // and one sum (g(2)).
  double largest_bias1_ = 0;
  double second_reach_sum_ = 0;
  // The largest sum of |W2_mb - W2_mc| over a pair of classes b, c.
  double pair_reach_ = 0;
  double compact_gamma_ = 0;
  // 1 + 2 g(hidden0 + 17): the byte levels' sums to their bounds.
  double levels_sum_factor_ = 0;

  const size_t folded_byte_budget_;
  mutable std::atomic<size_t> folded_bytes_{0};
};

}  // namespace mobile
}  // namespace nlp_brell

#endif  // NLP_BRELL_COMPONENTS_COMMON_MOBILE_FOLDED_EMBEDDING_NETWORK_H_
