// Beam search over the step outputs of a neural decoder, shared by the
// step-wise decoders (the hybrid and transformer runners and the
// runtime-based step decoder).
//
// A decoder owns one BeamSearch per decoding run:
//
//   BeamSearch search;
//   RETURN_IF_ERROR(search.Initialize(max_src_len, max_steps, params));
//   for (int t = 0; t < max_steps; ++t) {
//     ... run the model on `word_ids` (all start_id at t = 0) ...
//     ASSIGN_OR_RETURN(bool done, search.Step(t, src_lengths, alt_end_allowed,
//                                             log_probs, atten_probs,
//                                             &word_ids, &hyp_ids));
//     if (done) break;
//     ... reorder the per-slot model state by hyp_ids ...
//   }
//   auto finished = search.GetTopHypotheses();
//
// Slots. The search runs `num_rows` rows (source sentences) with `beam_size`
// live hypotheses each: num_hyps() = num_rows x beam_size slots, slot
// j * num_rows + r holding the j-th hypothesis of row r. Every per-slot
// array exchanged with the search (words, back-pointers, log-probabilities,
// attention) is in this order.
//
// A step. Every live hypothesis proposes its best beam_size + 1 words
// (+ 2 when second_eos_id >= 0); an end word finishes the hypothesis only
// when its score lies strictly within eos_margin of that hypothesis's best
// proposal, and the other proposals of a row's hypotheses compete for the
// row's beam_size slots. At step 0 only the first hypothesis of every row is
// expanded, since all of a row's hypotheses are still the same. The search
// may stop once no live hypothesis of a non-empty row comes within
// prune_margin of that row's best finished hypothesis.
//
// Ranking of finished hypotheses: the sum of the step log-probabilities
// divided by the length penalty ((len + 5)^a / 5^a, a =
// length_penalty_exponent, len counting the end word), plus coverage_weight
// x sum over the row's source positions of ln(min(max(c, 0.001), 0.5)), c
// being the attention the hypothesis paid to that position over all its
// steps.
//
// Cost. Every slot carries the sum of its hypothesis's log-probabilities
// and attention so far from step to step, so a hypothesis that ends is
// scored from its own slot in time proportional to the source length, and
// the search keeps of it only a small record. Its words and attention rows
// are read back from the stored steps only for the hypotheses
// GetTopHypotheses returns: a step costs the same at step 1,000 as at step
// 1, and the attention of a step is stored once, whatever finishes.
//
// Ties. Live candidates rank by global score, then the smaller word id,
// then the smaller back-pointer. Finished hypotheses rank by normalized
// score, then the shorter first, and among those equal in both the one
// that finished first (earlier step, then lower slot) ranks first, so
// results never depend on the order the partial selection leaves.
//
// lm_weight is not applied: no decoder of this system has language-model
// scores to add.
//
// Errors are statuses: parameters or bounds that do not fit (Initialize),
// inputs whose sizes do not match the search (Step). Nothing here ends the
// process on outside input. Not thread-safe; one run on one thread.
#ifndef TOLVANE_DEVICE_OPS_BEAM_SEARCH_H_
#define TOLVANE_DEVICE_OPS_BEAM_SEARCH_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/types/span.h"
#include "tolvane/device/mt/embedded/beam_search_params.pb.h"

namespace tolvane {
namespace device {
namespace ops {

// One candidate of a step: `hyp_id` is the slot of the hypothesis it
// extends (in a step's inputs, the record's own slot).
struct Hyp {
  int32_t beam_id = 0;
  int32_t hyp_id = 0;
  int32_t word_id = 0;
  float log_prob = 0.0f;
  float global_score = 0.0f;

  // The five fields separated by single spaces.
  std::string DebugString() const;
};

// A finished hypothesis: the word, the step log-probability and the
// attention row (over the row's source tokens) of every step, the end word
// last.
struct Hypothesis {
  int32_t beam_id = 0;
  std::vector<int32_t> seq_ids;
  std::vector<float> scores;
  float normalized_score = 0.0f;
  std::vector<std::vector<float>> atten_probs;

  // "beam_id = R, seq_ids = [a,b], scores = [x,y], normalized_score = s".
  std::string DebugString() const;
};

// Higher global_score first; then the smaller word_id; then the smaller
// hyp_id.
struct HigherScore {
  bool operator()(const Hyp& a, const Hyp& b) const;
};

// A finished hypothesis as the search keeps it: the record that ended it
// (its hyp_id being the slot it extended), the step it ended at, its row's
// source length and its score.
struct FinishedHyp {
  Hyp ended;
  int32_t step = 0;
  int32_t src_length = 0;
  float normalized_score = 0.0f;
};

// Higher normalized_score first; then fewer seq_ids (for a finished record,
// the earlier step).
struct BetterTerminatedHyp {
  bool operator()(const Hypothesis& a, const Hypothesis& b) const;
  bool operator()(const FinishedHyp& a, const FinishedHyp& b) const;
};

struct ExtractGlobalScore {
  float operator()(const Hyp& h) const { return h.global_score; }
};

struct ExtractNormalizedScore {
  float operator()(const FinishedHyp& h) const { return h.normalized_score; }
};

// Collects the k best items by `Order`. Up to 2k - 1 items are held; on
// the 2k-th they are cut back to the k best by partial selection, and from
// then on an item that does not precede the k-th best is refused at once.
// Items equal under `Order` rank by arrival, the earlier first.
template <typename T, typename Order, typename Extract>
class TopK {
 public:
  explicit TopK(int k) : k_(k) {}

  // Offers an item. Returns the k-th best item's score once the collector
  // has been cut back, the lowest finite float before: a caller may skip
  // every item scoring below it.
  float Add(T item);

  // Keeps only the k best items (not sorted). Called when more than k are
  // held.
  void Shrink();

  // The held items sorted best first (all of them; at most 2k - 1).
  std::vector<T> Sorted() &&;
  std::vector<T> SortedCopy() const;

  int k() const { return k_; }
  bool pruned() const { return pruned_; }
  size_t size() const { return items_.size(); }

 private:
  struct Entry {
    T item;
    uint64_t arrival;
  };
  bool Precedes(const Entry& a, const Entry& b) const {
    if (Order()(a.item, b.item)) return true;
    if (Order()(b.item, a.item)) return false;
    return a.arrival < b.arrival;
  }

  int k_;
  bool pruned_ = false;
  uint64_t next_arrival_ = 0;
  std::vector<Entry> items_;
};

class BeamSearch {
 public:
  // Per-step storage (records and attention rows for every step up to the
  // bound) is allocated up front; runs asking for more than this many bytes
  // are refused rather than allowed to exhaust memory. (The running sums,
  // one step's worth twice over, and the small records of finished
  // hypotheses are not counted.)
  static constexpr int64_t kMaxStorageBytes = int64_t{128} << 20;

  BeamSearch() = default;
  BeamSearch(const BeamSearch&) = delete;
  BeamSearch& operator=(const BeamSearch&) = delete;

  // Prepares a run of at most `max_steps` steps whose attention rows have
  // `max_src_len` source positions. InvalidArgument for num_rows or
  // beam_size below 1 or a negative bound; ResourceExhausted when the
  // run's storage would exceed kMaxStorageBytes. May be called again to
  // start over.
  absl::Status Initialize(int32_t max_src_len, int32_t max_steps, const BeamSearchParams& params);

  // Runs step `step` (0 first, then 1, 2, ... in order) and returns whether
  // the search may stop.
  //   src_lengths: num_rows source lengths (<= 0: an empty row, which is
  //     expanded but never finishes nor delays the stop), each at most
  //     max_src_len;
  //   alt_end_allowed: num_hyps() flags; second_eos_id ends a slot's
  //     hypothesis only where its flag is set;
  //   log_probs: num_hyps() x V values, slot-major (V >= 1);
  //   atten_probs: num_hyps() x max_src_len values, slot-major, or empty
  //     when the model has no attention;
  //   out_word_ids (required): receives the next word of every slot;
  //   out_hyp_ids (may be null): receives every slot's back-pointer, the
  //     slot whose hypothesis it extends.
  // ResourceExhausted "Reached maximum number of steps" at or past the step
  // bound; FailedPrecondition before Initialize or for a step out of order;
  // InvalidArgument for inputs of the wrong size. On error nothing changes.
  absl::StatusOr<bool> Step(int32_t step, absl::Span<const int32_t> src_lengths,
                            const std::vector<bool>& alt_end_allowed,
                            absl::Span<const float> log_probs, absl::Span<const float> atten_probs,
                            std::vector<int32_t>* out_word_ids, std::vector<int32_t>* out_hyp_ids);

  // Per row, its finished hypotheses (at most beam_size), best first; empty
  // for a row in which nothing finished.
  std::vector<std::vector<Hypothesis>> GetTopHypotheses() const;

  int32_t num_hyps() const { return num_hyps_; }
  int32_t max_src_len() const { return max_src_len_; }
  int32_t max_steps() const { return max_steps_; }

 private:
  using RowCollector = TopK<Hyp, HigherScore, ExtractGlobalScore>;
  using FinishedCollector = TopK<FinishedHyp, BetterTerminatedHyp, ExtractNormalizedScore>;

  struct Ended {
    bool ended = false;
    Hyp hyp;
  };

  void ComputeTopK(const std::vector<bool>& alt_end_allowed, absl::Span<const float> log_probs,
                   bool first_step, const std::vector<Hyp>& hyps, std::vector<Hyp>* selected,
                   std::vector<Ended>* ended) const;
  // The ranking score of a hypothesis of `length` words (the end word
  // included) from its summed log-probabilities and its attention summed
  // over its steps, one entry per source position of its row.
  float NormalizedScore(float score_sum, int32_t length, absl::Span<const float> coverage) const;
  // The words, log-probabilities and attention rows of a finished
  // hypothesis, read back along its back-pointers.
  Hypothesis AssembleHypothesis(const FinishedHyp& finished) const;

  int32_t max_src_len_ = 0;
  int32_t max_steps_ = 0;
  BeamSearchParams params_;
  int32_t num_rows_ = 0;
  int32_t beam_size_ = 0;
  int32_t num_hyps_ = 0;
  bool initialized_ = false;
  int32_t next_step_ = 0;
  // [step][slot]: the step's inputs, then the record selected for the slot.
  std::vector<std::vector<Hyp>> step_hyps_;
  // [step][slot * max_src_len + position]: the attention row of every input
  // slot of the step.
  std::vector<std::vector<float>> step_atten_probs_;
  // Per input slot of the next step: the sum of its hypothesis's
  // log-probabilities and ([slot * max_src_len + position]) of its
  // attention over all steps so far; with scratch for the step after.
  std::vector<float> score_sums_;
  std::vector<float> coverage_;
  std::vector<float> next_score_sums_;
  std::vector<float> next_coverage_;
  // Whether the step had attention at all (rows of a step without are read
  // as zeros).
  std::vector<bool> step_has_atten_;
  std::vector<float> best_terminated_score_;
  std::vector<FinishedCollector> terminated_;
  // Scratch of ComputeTopK, kept to avoid allocating per step.
  mutable std::vector<Hyp> selected_;
  mutable std::vector<Ended> ended_;
};

}  // namespace ops
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_OPS_BEAM_SEARCH_H_
