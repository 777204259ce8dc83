#include "tolvane/device/ops/beam_search.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "absl/strings/str_join.h"
#include "glog/logging.h"

namespace tolvane {
namespace device {
namespace ops {

namespace {

// The best finished score of a row before anything finished.
constexpr float kNoFinishedScore = -1.0e36f;

}  // namespace

std::string Hyp::DebugString() const {
  return absl::StrCat(beam_id, " ", hyp_id, " ", word_id, " ", log_prob, " ", global_score);
}

std::string Hypothesis::DebugString() const {
  return absl::StrCat("beam_id = ", beam_id, ", seq_ids = [", absl::StrJoin(seq_ids, ","),
                      "], scores = [", absl::StrJoin(scores, ","),
                      "], normalized_score = ", absl::StrFormat("%.9g", normalized_score));
}

bool HigherScore::operator()(const Hyp& a, const Hyp& b) const {
  if (a.global_score != b.global_score) return a.global_score > b.global_score;
  if (a.word_id != b.word_id) return a.word_id < b.word_id;
  return a.hyp_id < b.hyp_id;
}

bool BetterTerminatedHyp::operator()(const Hypothesis& a, const Hypothesis& b) const {
  if (a.normalized_score != b.normalized_score) return a.normalized_score > b.normalized_score;
  return a.seq_ids.size() < b.seq_ids.size();
}

template <typename T, typename Order, typename Extract>
float TopK<T, Order, Extract>::Add(T item) {
  Entry entry{std::move(item), next_arrival_++};
  if (pruned_ && !Precedes(entry, items_[k_ - 1])) return Extract()(items_[k_ - 1].item);
  items_.push_back(std::move(entry));
  if (items_.size() >= 2 * static_cast<size_t>(k_)) Shrink();
  return pruned_ ? Extract()(items_[k_ - 1].item) : std::numeric_limits<float>::lowest();
}

template <typename T, typename Order, typename Extract>
void TopK<T, Order, Extract>::Shrink() {
  if (items_.size() <= static_cast<size_t>(k_)) return;
  std::nth_element(items_.begin(), items_.begin() + (k_ - 1), items_.end(),
                   [this](const Entry& a, const Entry& b) { return Precedes(a, b); });
  items_.resize(k_);
  pruned_ = true;
}

template <typename T, typename Order, typename Extract>
std::vector<T> TopK<T, Order, Extract>::Sorted() && {
  std::sort(items_.begin(), items_.end(),
            [this](const Entry& a, const Entry& b) { return Precedes(a, b); });
  std::vector<T> out;
  out.reserve(items_.size());
  for (Entry& e : items_) out.push_back(std::move(e.item));
  items_.clear();
  return out;
}

template <typename T, typename Order, typename Extract>
std::vector<T> TopK<T, Order, Extract>::SortedCopy() const {
  TopK copy = *this;
  return std::move(copy).Sorted();
}

template class TopK<Hyp, HigherScore, ExtractGlobalScore>;
template class TopK<Hypothesis, BetterTerminatedHyp, ExtractNormalizedScore>;

absl::Status BeamSearch::Initialize(int32_t max_src_len, int32_t max_steps,
                                    const BeamSearchParams& params) {
  initialized_ = false;
  if (params.num_rows() < 1 || params.beam_size() < 1) {
    return absl::InvalidArgumentError(
        absl::StrCat("Beam search needs at least one row and one "
                     "hypothesis per row; got ",
                     params.num_rows(), " rows of ", params.beam_size()));
  }
  if (max_src_len < 0 || max_steps < 0) {
    return absl::InvalidArgumentError(absl::StrCat("Negative beam search bound: source length ",
                                                   max_src_len, ", steps ", max_steps));
  }
  // The records and attention rows of every step. (The finished
  // hypotheses copy at most twice as much and are not counted.)
  const int64_t num_hyps = int64_t{params.num_rows()} * params.beam_size();
  const int64_t per_step_bytes =
      num_hyps > kMaxStorageBytes
          ? kMaxStorageBytes + 1
          : num_hyps * static_cast<int64_t>(sizeof(Hyp)) + num_hyps * max_src_len * 4;
  if (per_step_bytes > kMaxStorageBytes ||
      per_step_bytes * std::max<int64_t>(max_steps, 1) > kMaxStorageBytes) {
    return absl::ResourceExhaustedError(
        absl::StrCat("Beam search storage for ", params.num_rows(), " rows of ", params.beam_size(),
                     " hypotheses, ", max_src_len, " source positions and ", max_steps,
                     " steps exceeds ", kMaxStorageBytes, " bytes"));
  }
  max_src_len_ = max_src_len;
  max_steps_ = max_steps;
  params_ = params;
  num_rows_ = params.num_rows();
  beam_size_ = params.beam_size();
  num_hyps_ = static_cast<int32_t>(num_hyps);
  step_hyps_.assign(max_steps, std::vector<Hyp>(num_hyps_));
  step_atten_probs_.assign(max_steps,
                           std::vector<float>(static_cast<size_t>(num_hyps_) * max_src_len_));
  step_has_atten_.assign(max_steps, false);
  best_terminated_score_.assign(num_rows_, kNoFinishedScore);
  terminated_.assign(num_rows_, FinishedCollector(beam_size_));
  next_step_ = 0;
  initialized_ = true;
  return absl::OkStatus();
}

absl::StatusOr<bool> BeamSearch::Step(int32_t step, absl::Span<const int32_t> src_lengths,
                                      const std::vector<bool>& alt_end_allowed,
                                      absl::Span<const float> log_probs,
                                      absl::Span<const float> atten_probs,
                                      std::vector<int32_t>* out_word_ids,
                                      std::vector<int32_t>* out_hyp_ids) {
  CHECK(out_word_ids != nullptr) << "out_word_ids";
  if (!initialized_) return absl::FailedPreconditionError("Beam search is not initialized");
  if (step >= max_steps_) return absl::ResourceExhaustedError("Reached maximum number of steps");
  if (step != next_step_) {
    return absl::FailedPreconditionError(
        absl::StrCat("Beam search step ", step, " out of order; expected ", next_step_));
  }
  if (src_lengths.size() != static_cast<size_t>(num_rows_)) {
    return absl::InvalidArgumentError(
        absl::StrCat("Expected ", num_rows_, " source lengths, got ", src_lengths.size()));
  }
  for (int32_t length : src_lengths) {
    if (length > max_src_len_) {
      return absl::InvalidArgumentError(
          absl::StrCat("Source length ", length, " exceeds the search's bound of ", max_src_len_));
    }
  }
  if (alt_end_allowed.size() != static_cast<size_t>(num_hyps_)) {
    return absl::InvalidArgumentError(
        absl::StrCat("Expected ", num_hyps_, " end flags, got ", alt_end_allowed.size()));
  }
  if (log_probs.empty() || log_probs.size() % num_hyps_ != 0) {
    return absl::InvalidArgumentError(absl::StrCat("Expected log-probabilities for ", num_hyps_,
                                                   " hypotheses, got ", log_probs.size(),
                                                   " values"));
  }
  const size_t atten_size = static_cast<size_t>(num_hyps_) * max_src_len_;
  if (!atten_probs.empty() && atten_probs.size() != atten_size) {
    return absl::InvalidArgumentError(
        absl::StrCat("Expected ", atten_size, " attention weights, got ", atten_probs.size()));
  }

  out_word_ids->assign(num_hyps_, 0);
  if (out_hyp_ids != nullptr) out_hyp_ids->assign(num_hyps_, 0);

  std::vector<Hyp>& hyps = step_hyps_[step];
  for (int32_t i = 0; i < num_hyps_; ++i) {
    Hyp& h = hyps[i];
    h.beam_id = i % num_rows_;
    h.hyp_id = i;
    h.word_id = 0;
    h.log_prob = 0.0f;
    h.global_score = step == 0 ? 0.0f : step_hyps_[step - 1][i].global_score;
  }

  ComputeTopK(alt_end_allowed, log_probs, step == 0, hyps, &selected_, &ended_);

  std::vector<float>& step_atten = step_atten_probs_[step];
  step_has_atten_[step] = !atten_probs.empty();
  for (int32_t i = 0; i < num_hyps_; ++i) {
    const Hyp& chosen = selected_[i];
    (*out_word_ids)[i] = chosen.word_id;
    if (!atten_probs.empty()) {
      const size_t from = static_cast<size_t>(chosen.hyp_id) * max_src_len_;
      std::copy(atten_probs.begin() + from, atten_probs.begin() + from + max_src_len_,
                step_atten.begin() + from);
    }
    const Ended& e = ended_[i];
    if (e.ended && src_lengths[e.hyp.beam_id] >= 1) {
      const int32_t row = e.hyp.beam_id;
      best_terminated_score_[row] = std::max(best_terminated_score_[row], e.hyp.global_score);
      // The ended record's own row: the same as the row of the record
      // selected for slot i whenever that slot was filled, and still right
      // when it was not.
      terminated_[row].Add(AssembleHypothesis(e.hyp, step, src_lengths[row], atten_probs));
    }
  }
  std::copy(selected_.begin(), selected_.end(), hyps.begin());
  if (out_hyp_ids != nullptr) {
    for (int32_t i = 0; i < num_hyps_; ++i) (*out_hyp_ids)[i] = hyps[i].hyp_id;
  }
  next_step_ = step + 1;

  for (const Hyp& h : hyps) {
    if (src_lengths[h.beam_id] >= 1 &&
        h.global_score > best_terminated_score_[h.beam_id] - params_.prune_margin()) {
      return false;
    }
  }
  return true;
}

void BeamSearch::ComputeTopK(const std::vector<bool>& alt_end_allowed,
                             absl::Span<const float> log_probs, bool first_step,
                             const std::vector<Hyp>& hyps, std::vector<Hyp>* selected,
                             std::vector<Ended>* ended) const {
  CHECK(hyps.size() == static_cast<size_t>(num_hyps_)) << "hyps.size() == num_hyps_";
  selected->assign(num_hyps_, Hyp());
  ended->assign(num_hyps_, Ended());
  std::vector<RowCollector> rows(num_rows_, RowCollector(beam_size_));
  const size_t vocab = log_probs.size() / num_hyps_;
  const int32_t eos_id = params_.eos_id();
  const int32_t alt_end_id = params_.second_eos_id();
  const int slot_k = beam_size_ + 1 + (alt_end_id >= 0 ? 1 : 0);
  const int32_t expanded = first_step ? num_rows_ : num_hyps_;
  for (int32_t i = 0; i < expanded; ++i) {
    const Hyp& in = hyps[i];
    RowCollector slot(slot_k);
    float threshold = -std::numeric_limits<float>::infinity();
    const float* lp = log_probs.data() + static_cast<size_t>(i) * vocab;
    // Words go in blocks: a block whose best score is below the bar is
    // skipped whole (float addition is monotonic, so no word in it could
    // reach the bar), which is most blocks once the collector is cut back.
    constexpr size_t kBlock = 16;
    for (size_t block = 0; block < vocab; block += kBlock) {
      const size_t end = std::min(vocab, block + kBlock);
      float best = lp[block];
      for (size_t w = block + 1; w < end; ++w) best = lp[w] > best ? lp[w] : best;
      if (best + in.global_score < threshold) continue;
      for (size_t w = block; w < end; ++w) {
        const float score = lp[w] + in.global_score;
        // NaN compares false and is skipped. Once the collector has been
        // cut back, a word scoring only equal to the bar follows the bar's
        // word (same hypothesis, larger word id) and would be refused anyway.
        if (!(score > threshold || (score == threshold && !slot.pruned()))) continue;
        threshold = slot.Add(Hyp{in.beam_id, in.hyp_id, static_cast<int32_t>(w), lp[w], score});
      }
    }
    std::vector<Hyp> proposals = std::move(slot).Sorted();
    if (proposals.size() > static_cast<size_t>(slot_k)) proposals.resize(slot_k);
    if (proposals.empty()) continue;
    const float reference = proposals.front().global_score - params_.eos_margin();
    for (const Hyp& p : proposals) {
      const bool end =
          p.word_id == eos_id || (alt_end_id >= 0 && p.word_id == alt_end_id && alt_end_allowed[i]);
      if (end) {
        if (p.global_score > reference) (*ended)[i] = Ended{true, p};
        continue;
      }
      rows[in.beam_id].Add(p);
    }
  }
  for (int32_t r = 0; r < num_rows_; ++r) {
    std::vector<Hyp> best = std::move(rows[r]).Sorted();
    const size_t n = std::min(best.size(), static_cast<size_t>(beam_size_));
    for (size_t j = 0; j < n; ++j) (*selected)[j * num_rows_ + r] = best[j];
  }
}

Hypothesis BeamSearch::AssembleHypothesis(const Hyp& ended, int32_t step, int32_t src_length,
                                          absl::Span<const float> atten_probs) const {
  const size_t n = static_cast<size_t>(src_length);
  const size_t len = static_cast<size_t>(step) + 1;
  Hypothesis hyp;
  hyp.beam_id = ended.beam_id;
  hyp.seq_ids.resize(len);
  hyp.scores.resize(len);
  hyp.atten_probs.resize(len);
  std::vector<float> coverage(n, 0.0f);
  auto take_row = [&](size_t position, const float* row) {
    std::vector<float>& out = hyp.atten_probs[position];
    if (row == nullptr) {
      out.assign(n, 0.0f);
      return;
    }
    out.assign(row, row + n);
    for (size_t j = 0; j < n; ++j) coverage[j] += row[j];
  };

  hyp.seq_ids[step] = ended.word_id;
  hyp.scores[step] = ended.log_prob;
  take_row(step, atten_probs.empty()
                     ? nullptr
                     : atten_probs.data() + static_cast<size_t>(ended.hyp_id) * max_src_len_);
  int32_t h = ended.hyp_id;
  for (int32_t p = step - 1; p >= 0; --p) {
    const Hyp& prev = step_hyps_[p][h];
    hyp.seq_ids[p] = prev.word_id;
    hyp.scores[p] = prev.log_prob;
    take_row(p, step_has_atten_[p]
                    ? step_atten_probs_[p].data() + static_cast<size_t>(prev.hyp_id) * max_src_len_
                    : nullptr);
    h = prev.hyp_id;
  }

  float total = 0.0f;
  for (float s : hyp.scores) total += s;
  const float exponent = params_.length_penalty_exponent();
  const float length_penalty =
      std::pow(static_cast<float>(len) + 5.0f, exponent) / std::pow(5.0f, exponent);
  float coverage_sum = 0.0f;
  for (float c : coverage) coverage_sum += std::log(std::min(std::max(c, 0.001f), 0.5f));
  hyp.normalized_score = total / length_penalty + params_.coverage_weight() * coverage_sum;
  return hyp;
}

std::vector<std::vector<Hypothesis>> BeamSearch::GetTopHypotheses() const {
  std::vector<std::vector<Hypothesis>> out;
  out.reserve(terminated_.size());
  for (const FinishedCollector& row : terminated_) {
    std::vector<Hypothesis> best = row.SortedCopy();
    if (best.size() > static_cast<size_t>(beam_size_)) best.resize(beam_size_);
    out.push_back(std::move(best));
  }
  return out;
}

}  // namespace ops
}  // namespace device
}  // namespace tolvane
