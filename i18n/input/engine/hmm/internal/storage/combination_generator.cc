/*
 * Merges the best paths of several small lattices into one bounded set of distinct keys. Generate
 * decodes the lattices up front; a BestPathsGenerator holds the paths of one lattice and a cursor,
 * next, to the first unused path. Generators with paths left wait in pool_, which FillResultSet
 * treats as a heap and drains into result_set_, where the comparator decides which keys are the
 * same. Both containers carry state between the private methods, so the order matters: seed, fill,
 * copy out, clear.
 */
#include "i18n/input/engine/hmm/internal/storage/combination_generator.h"

#include <glog/logging.h>

#include <algorithm>

#include "i18n/input/engine/hmm/internal/storage/fast_math.h"
#include "i18n/input/engine/lib/viterbi/viterbi_decoder.h"

namespace i18n_input::engine::hmm {
namespace {

using lib::viterbi::NGram;
using lib::viterbi::Path;

// A unigram search: a path's score is the sum of its values' log weights.
class ViterbiDelegate : public lib::viterbi::ViterbiDecoderDelegate<ExpandedValue> {
 public:
  float GetHmmScore(const NGram<ExpandedValue>& ngram, uint64_t* /*history*/,
                    uint64_t* /*context*/) override {
    return ngram.last_node->state->score;
  }
  // A value outside the 20 best of its column cannot be on one of the 20 best paths, ties aside:
  // swapping in any of those 20 gives a better path. A beam as wide as the result limit therefore
  // costs nothing.
  int GetBeamWidth(int /*vertex*/) override {
    return static_cast<int>(CombinationGenerator::kMaxResults);
  }
  bool PrecheckNGram(const NGram<ExpandedValue>& /*ngram*/) override { return true; }
  uint64_t SentenceStartHistory() override { return 0; }
  bool IsHistorySupported() override { return false; }
  int GetNgramOrder() override { return 1; }
  bool IsFinalState(const ExpandedValue* /*state*/) override { return false; }
};

}  // namespace

bool CombinationGenerator::ScoredKeyComparator::operator()(const ScoredKey& a,
                                                           const ScoredKey& b) const {
  // Settling unequal lengths first also keeps b.tokens[i] in bounds in the loop below.
  if (a.tokens.size() != b.tokens.size()) return a.tokens.size() < b.tokens.size();
  for (size_t i = 0; i < a.tokens.size(); ++i) {
    const TokenValue& left = a.tokens[i];
    const TokenValue& right = b.tokens[i];
    if (left.token_id == 0 || right.token_id == 0) {
      LOG(ERROR) << "Scored key contains invalid token. "
                 << "Left hand side token: " << left.DebugString()
                 << ", right hand side token: " << right.DebugString();
    }
    if (left.token_id != right.token_id) return left.token_id < right.token_id;
  }
  // Equal ids give false in both directions, which std::set takes as a duplicate.
  return false;
}

CombinationGenerator::BestPathsGenerator::BestPathsGenerator(
    absl::Span<const std::vector<ExpandedValue>> first,
    absl::Span<const std::vector<ExpandedValue>> second, size_t split) {
  ViterbiDelegate delegate;
  lib::viterbi::ViterbiDecoder<ExpandedValue> decoder;
  lib::viterbi::ViterbiDecoderOptions options;
  options.nbest_size = static_cast<int32_t>(kMaxResults);
  options.transition_bonus = 0;
  options.beam = 0;
  options.keep_nbest = false;
  decoder.Initialize(options, &delegate);
  const int columns = static_cast<int>(second.size());
  for (int i = 0; i < columns; ++i) {
    // This must stay a reference: the decoder is given the address of each value, and
    // AddToResultSet later reads the values through the paths. `first` needs at least min(split,
    // columns) columns.
    const std::vector<ExpandedValue>& column =
        static_cast<size_t>(i) < split ? first[i] : second[i];
    // Column i spans vertices i to i + 1, and its end vertex is finished once all its values are
    // in, before the next column starts from it.
    for (const ExpandedValue& value : column) decoder.AddState(i, i + 1, &value);
    decoder.FinishAddState(i + 1);
  }
  decoder.GetBestPaths(columns, &paths);
}

CombinationGenerator::CombinationGenerator(const ValueLists& first, const ValueLists& second,
                                           int32_t max_second_prefix,
                                           int32_t max_first_prefix)
    : first_(first),
      second_(second),
      max_second_prefix_(max_second_prefix),
      max_first_prefix_(max_first_prefix) {}

CombinationGenerator::~CombinationGenerator() = default;

void CombinationGenerator::Generate(std::vector<ScoredKey>* output) {
  const size_t n = first_.size();
  if (n == 0) return;
  const absl::Span<const std::vector<ExpandedValue>> first(first_);
  const absl::Span<const std::vector<ExpandedValue>> second(second_);
  CreateBestPathsGenerator(first, first, 0, /*add_first=*/true);
  if (second.size() == n) {
    CreateBestPathsGenerator(second, second, 0, /*add_first=*/true);
    // A split stops at n - 1 so that at least one column comes from the other list; a split of n
    // would repeat an all-one-list lattice. With n = 3 and limits 2 and 1, the loops run for i =
    // 1, 2 and for i = 1; with n = 1 neither runs.
    const int64_t last = static_cast<int64_t>(n) - 1;
    for (int64_t i = 1; i <= std::min<int64_t>(last, max_second_prefix_); ++i) {
      CreateBestPathsGenerator(second, first, static_cast<size_t>(i), /*add_first=*/false);
    }
    for (int64_t i = 1; i <= std::min<int64_t>(last, max_first_prefix_); ++i) {
      CreateBestPathsGenerator(first, second, static_cast<size_t>(i), /*add_first=*/false);
    }
  }
  FillResultSet();
  output->assign(result_set_.begin(), result_set_.end());
  Clear();
}

void CombinationGenerator::CreateBestPathsGenerator(
    absl::Span<const std::vector<ExpandedValue>> first,
    absl::Span<const std::vector<ExpandedValue>> second, size_t split, bool add_first) {
  auto generator = std::make_unique<BestPathsGenerator>(first, second, split);
  // A lattice with an empty column has no path.
  if (add_first && generator->HasPath()) {
    // The seeded path is used up by moving the cursor, so the heap will not offer it again.
    AddToResultSet(generator->paths[generator->next]);
    ++generator->next;
  }
  // CurrentScore indexes paths[next] unchecked, so a generator without a path left must not enter
  // the pool.
  if (generator->HasPath()) pool_.push_back(std::move(generator));
}

void CombinationGenerator::FillResultSet() {
  const auto lower_current_score = [](const std::unique_ptr<BestPathsGenerator>& a,
                                      const std::unique_ptr<BestPathsGenerator>& b) {
    return a->CurrentScore() < b->CurrentScore();
  };
  std::make_heap(pool_.begin(), pool_.end(), lower_current_score);
  // The set's size is tested, not the number of paths taken, so a duplicate key uses up no place.
  while (result_set_.size() < kMaxResults && !pool_.empty()) {
    // pop_heap moves the best generator to the back, outside the heap. Its score may then change
    // with the cursor, and push_heap puts it back in its new place.
    std::pop_heap(pool_.begin(), pool_.end(), lower_current_score);
    BestPathsGenerator& top = *pool_.back();
    AddToResultSet(top.paths[top.next]);
    ++top.next;
    if (top.HasPath()) {
      std::push_heap(pool_.begin(), pool_.end(), lower_current_score);
    } else {
      pool_.pop_back();
    }
  }
}

void CombinationGenerator::AddToResultSet(const Path<ExpandedValue>& path) {
  std::vector<TokenValue> tokens;
  std::vector<bool> complete_flags;
  tokens.reserve(path.states.size());
  complete_flags.reserve(path.states.size());
  bool all_complete = true;
  for (const ExpandedValue* state : path.states) {
    tokens.push_back(state->token);
    complete_flags.push_back(state->complete);
    all_complete = all_complete && state->complete;
  }
  // emplace changes nothing when the ids are already in the set. Exp turns the sum of logs into a
  // product: log 0.5 + log 0.8 gives about 0.4.
  result_set_.emplace(std::move(tokens), std::move(complete_flags), Exp(path.score),
                      all_complete, MutableDictionaryEntry::UNDEFINED);
}

void CombinationGenerator::Clear() {
  pool_.clear();
  result_set_.clear();
}

}  // namespace i18n_input::engine::hmm
