// "PreprocSubSentenceSplitter": cuts every piece of a text whose length, in
// subword tokens, exceeds a budget into consecutive sub-segments that fit,
// so that each fits a translation model's input. Runs in the split phase.
//
// A piece is measured by preprocessing it with an inner to-do that ends in
// a subword tokenizer in annotate mode and counting the space-separated
// parts of the resulting surface. Cuts fall at token ends of that inner
// preprocessing: each sub-segment takes as many whole tokens as fit; a
// token that alone exceeds its budget is halved by characters, and halved
// again, until each part fits (a single character that does not fit stands
// alone).
//
// Options (':'-separated):
//   max_length               the budget (default and negative: 2^31 - 1)
//   max_length_offset        a reserve taken from every budget; above 0 it
//                            replaces the two cost offsets
//   predecessor_cost_offset  reserve of a sub-segment after another one
//   successor_cost_offset    reserve of a sub-segment before another one
//   epp_components           the component specs of the inner preprocessor
//   todo                     the inner to-do
//   spm_model, serialized_spm_model (Base32), wpm_model
//                            a subword model whose tokenizer the inner
//                            configuration adds (and, for SentencePiece,
//                            appends to the to-do)
//   varnel_map               name=value variables for the inner component options
//   strict                   tokenizers fail without a model; the per-call
//                            "preproc_todo" is required
//   skip_in_training         nothing happens outside inference mode
//   get_todo_from_options, split_hierarchically   ignored, with a warning
// Without a to-do or model option the inner to-do is the part of the
// running to-do (per-call option "preproc_todo") after this component's
// own short name, run by the calling preprocessor's components.
//
// Per call, the options "budget" (replacing max_length) and
// "skelvo_offset" (a further reserve) apply. Budgets are computed in 64
// bits; a budget below 1, an unparsable per-call number, inner
// preprocessing that does not yield one segment and a missing strict
// "preproc_todo" are statuses, as is every configuration fault of
// Initialize (offsets must not be negative nor leave no room).
//
// With the flag preproc_subsentence_splitter_thread_pool_size above 1 the
// pieces of a call are measured on a pool of that many threads; the pieces
// are changed only after all have been measured, on the calling thread.
//
// Counters: "num-in-segments", "text-size", "num-segments-to-subsegments-
// splits", "long-token-size", "num-out-segments". Otherwise read-only after
// Initialize.
#ifndef NLP_PREPROC_INTERNAL_PREPROC_SUBSENTENCE_SPLITTER_H_
#define NLP_PREPROC_INTERNAL_PREPROC_SUBSENTENCE_SPLITTER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/flags/declare.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "nlp/preproc/internal/preproc_component.h"
#include "nlp/preproc/varnel_light/varnel_light.h"
#include "util/thread/thread_pool.h"

ABSL_DECLARE_FLAG(int32_t, preproc_subsentence_splitter_thread_pool_size);

namespace nlp {

class PreprocSubSentenceSplitter : public PreprocComponent {
 public:
  absl::Status Initialize(const std::string& options) override;
  absl::Status Split(const ExtendedPreprocOptions& options,
                     SplittableSegment* pieces) const override;

  // The ends of the sub-segments of one piece's text (ascending, the last
  // the text's length), or none when it stays whole.
  absl::StatusOr<std::vector<int>> SplitSegment(const VarnelLight& light,
                                                const ExtendedPreprocOptions& options,
                                                absl::string_view text) const;
  // The to-do of the inner preprocessing.
  absl::StatusOr<std::string> GetToDo(const ExtendedPreprocOptions& options) const;

 private:
  // The budgets of one call: the total less the per-call reserve.
  struct Budgets {
    int64_t total = 0;
    int64_t skelvo = 0;
  };
  absl::StatusOr<Budgets> ReadBudgets(const ExtendedPreprocOptions& options) const;
  // The budget of a sub-segment with cost offset `cost`; at least 1.
  static absl::StatusOr<int64_t> BudgetFor(const Budgets& budgets, int64_t cost);
  // The cost offset of a sub-segment that starts at token `i` of `count`.
  int64_t CostOffset(int i, int count) const;

  absl::Status SplitLongToken(const VarnelLight& light, const ExtendedPreprocOptions& options,
                              absl::string_view raw, const Token& token, int64_t budget,
                              std::vector<int>* offsets) const;
  int CombineTokensToSegment(const Segment& segment, int64_t budget, int start,
                             std::vector<int>* offsets) const;
  // Counting changes nothing a call reads; the counters have their own lock.
  void Count(absl::string_view name, uint64_t n) const {
    const_cast<PreprocSubSentenceSplitter*>(this)->IncrementCounterBy(name, n);
  }

  bool get_todo_from_options_ = true;
  bool skip_in_training_ = false;
  bool strict_ = false;
  int32_t max_length_ = INT32_MAX;
  int32_t max_length_offset_ = 0;
  int32_t predecessor_cost_offset_ = 0;
  int32_t successor_cost_offset_ = 0;
  std::string todo_;
  std::unique_ptr<VarnelLight> varnel_light_;
  std::unique_ptr<util::ThreadPool> thread_pool_;
};

}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_PREPROC_SUBSENTENCE_SPLITTER_H_
