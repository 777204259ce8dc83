// CombinationGenerator: the best keys for a value from its readings.
//
// The input is one list of expanded values per key position (position 0 is
// the value's last character): the first list holds full readings, the
// second abbreviations (empty, or one column per position). Generate runs
// the n-best Viterbi search over small lattices whose columns come from one
// list or the other and merges their best paths:
//   - all columns from the first list, and (when the second list has as many
//     columns) all from the second;
//   - for i = 1 .. min(n - 1, max_second_prefix): columns 0..i-1 from the
//     second list, the rest from the first;
//   - for i = 1 .. min(n - 1, max_first_prefix): columns 0..i-1 from the
//     first list, the rest from the second.
// The best path of each of the two all-one-list lattices goes in first; the
// remaining paths of every lattice are then taken best-score-first until 20
// keys are collected. Keys are ordered by length and then token ids
// (ScoredKeyComparator); a key whose ids equal those of a key already taken
// is dropped, so the first one to arrive keeps its score. A key's score is
// e raised to the sum of its values' log weights (the fast exponential).
//
// The lists are referenced, not copied, and must outlive Generate. One
// generator serves one call at a time.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_COMBINATION_GENERATOR_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_COMBINATION_GENERATOR_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "absl/types/span.h"
#include "i18n/input/engine/hmm/internal/storage/scored_key.h"
#include "i18n/input/engine/lib/viterbi/viterbi_decoder_delegate.h"

namespace i18n_input::engine::hmm {

class CombinationGenerator {
 public:
  using ValueLists = std::vector<std::vector<ExpandedValue>>;

  // The most keys one call gives, and the n-best and beam of every lattice.
  static constexpr size_t kMaxResults = 20;

  // Orders keys by length, then by token id from position 0 on; keys with
  // equal ids are equivalent. A token id 0 on either side is logged as an
  // invalid token and compared like any other.
  struct ScoredKeyComparator {
    bool operator()(const ScoredKey& a, const ScoredKey& b) const;
  };

  CombinationGenerator(const ValueLists& first, const ValueLists& second,
                       int32_t max_second_prefix, int32_t max_first_prefix);
  ~CombinationGenerator();
  CombinationGenerator(const CombinationGenerator&) = delete;
  CombinationGenerator& operator=(const CombinationGenerator&) = delete;

  // Replaces `output` by the combined keys in comparator order; leaves it
  // untouched when the first list has no column.
  void Generate(std::vector<ScoredKey>* output);

 private:
  struct BestPathsGenerator {
    // Columns i < split from `first`, the others from `second`; the column
    // count is second.size().
    BestPathsGenerator(absl::Span<const std::vector<ExpandedValue>> first,
                       absl::Span<const std::vector<ExpandedValue>> second,
                       size_t split);
    bool HasPath() const { return next < paths.size(); }
    float CurrentScore() const { return paths[next].score; }

    std::vector<lib::viterbi::Path<ExpandedValue>> paths;
    size_t next = 0;
  };

  void CreateBestPathsGenerator(absl::Span<const std::vector<ExpandedValue>> first,
                                absl::Span<const std::vector<ExpandedValue>> second,
                                size_t split, bool add_first);
  void FillResultSet();
  void AddToResultSet(const lib::viterbi::Path<ExpandedValue>& path);
  void Clear();

  const ValueLists& first_;
  const ValueLists& second_;
  int32_t max_second_prefix_;
  int32_t max_first_prefix_;
  std::vector<std::unique_ptr<BestPathsGenerator>> pool_;
  std::set<ScoredKey, ScoredKeyComparator> result_set_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_COMBINATION_GENERATOR_H_
