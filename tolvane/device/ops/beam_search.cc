/*
 * Runs a beam search for several source sentences at once and rebuilds the best finished sequences
 * from the records it keeps. Initialize checks the sizes and allocates the storage; Step must then
 * be called with 0, 1, 2 and so on. Each Step has ComputeTopK choose the next words, carries the
 * score and coverage sums over to the new slots, and puts ended sequences in a collector per row.
 * GetTopHypotheses ranks those and follows the hyp_id links back through step_hyps_. Slots are
 * interleaved throughout: slot i belongs to row i % num_rows_.
 */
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

// Equal scores are settled by the smaller word id and then the smaller slot, so the choice does
// not hang on the order in which proposals arrive.
bool HigherScore::operator()(const Hyp& a, const Hyp& b) const {
  if (a.global_score != b.global_score) return a.global_score > b.global_score;
  if (a.word_id != b.word_id) return a.word_id < b.word_id;
  return a.hyp_id < b.hyp_id;
}

bool BetterTerminatedHyp::operator()(const Hypothesis& a, const Hypothesis& b) const {
  if (a.normalized_score != b.normalized_score) return a.normalized_score > b.normalized_score;
  return a.seq_ids.size() < b.seq_ids.size();
}

// Same order as for assembled hypotheses: a sequence that ended at a step has step + 1 words, so
// the earlier step is the shorter sequence.
bool BetterTerminatedHyp::operator()(const FinishedHyp& a, const FinishedHyp& b) const {
  if (a.normalized_score != b.normalized_score) return a.normalized_score > b.normalized_score;
  return a.step < b.step;
}

// Collects lazily: items pile up to 2k and are then cut back to the best k, which spares a sort
// per item. Returns the bar a new item has to beat, or the lowest float before the first cut. With
// k = 3 the sixth item causes the first cut.
template <typename T, typename Order, typename Extract>
float TopK<T, Order, Extract>::Add(T item) {
  Entry entry{std::move(item), next_arrival_++};
  // After a cut the k-th best item sits at index k_ - 1 and later items go behind it. Until the
  // next cut this bar can be too low but never too high, so no item of the final best k is
  // refused.
  if (pruned_ && !Precedes(entry, items_[k_ - 1])) return Extract()(items_[k_ - 1].item);
  items_.push_back(std::move(entry));
  if (items_.size() >= 2 * static_cast<size_t>(k_)) Shrink();
  return pruned_ ? Extract()(items_[k_ - 1].item) : std::numeric_limits<float>::lowest();
}

template <typename T, typename Order, typename Extract>
void TopK<T, Order, Extract>::Shrink() {
  if (items_.size() <= static_cast<size_t>(k_)) return;
  // Puts the k-th best item at index k_ - 1 with the better ones before it in no order. That is
  // all Add relies on, and it is cheaper than a full sort.
  std::nth_element(items_.begin(), items_.begin() + (k_ - 1), items_.end(),
                   [this](const Entry& a, const Entry& b) { return Precedes(a, b); });
  items_.resize(k_);
  pruned_ = true;
}

// Uses up the collector. It can return as many as 2k - 1 items, those added since the last cut
// included, so callers trim the result to the size they want.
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

// Works on a copy, so the collector can go on gathering and GetTopHypotheses can be called between
// steps.
template <typename T, typename Order, typename Extract>
std::vector<T> TopK<T, Order, Extract>::SortedCopy() const {
  TopK copy = *this;
  return std::move(copy).Sorted();
}

// The member templates are defined in this .cc, so each combination used elsewhere has to be
// instantiated here or it will not link.
template class TopK<Hyp, HigherScore, ExtractGlobalScore>;
template class TopK<FinishedHyp, BetterTerminatedHyp, ExtractNormalizedScore>;

absl::Status BeamSearch::Initialize(int32_t max_src_len, int32_t max_steps,
                                    const BeamSearchParams& params) {
  // Cleared first and set again only at the end, so after a failed call Step refuses to run on old
  // buffers.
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
  // The records and attention rows of every step.
  const int64_t num_hyps = int64_t{params.num_rows()} * params.beam_size();
  // Per step, each slot needs one Hyp and one float of 4 bytes per source position; 8 slots and 10
  // positions take 320 bytes of attention. A slot count already over the cap skips the products
  // and becomes cap + 1, which the next check refuses.
  const int64_t per_step_bytes =
      num_hyps > kMaxStorageBytes
          ? kMaxStorageBytes + 1
          : num_hyps * static_cast<int64_t>(sizeof(Hyp)) + num_hyps * max_src_len * 4;
  // The cost of one step is tested alone before it is multiplied by the steps. Zero steps count as
  // one, since the coverage arrays are allocated even then.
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
  score_sums_.assign(num_hyps_, 0.0f);
  coverage_.assign(static_cast<size_t>(num_hyps_) * max_src_len_, 0.0f);
  // Step writes the new sums into these and swaps them with the current ones.
  next_score_sums_.assign(num_hyps_, 0.0f);
  next_coverage_.assign(coverage_.size(), 0.0f);
  best_terminated_score_.assign(num_rows_, kNoFinishedScore);
  terminated_.assign(num_rows_, FinishedCollector(beam_size_));
  next_step_ = 0;
  initialized_ = true;
  return absl::OkStatus();
}

// Takes one step and returns true once no slot can still compete with its row's best finished
// score. All arguments are checked before state changes, so a call that returned an error can be
// repeated with the same step. A row with a source length below 1 is idle: it records no finished
// sequence and does not keep the search going.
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
  // The vocabulary size is not passed in but follows from this division, so the values must fill
  // all slots evenly. Empty input needs its own test because 0 divides evenly too.
  if (log_probs.empty() || log_probs.size() % num_hyps_ != 0) {
    return absl::InvalidArgumentError(absl::StrCat("Expected log-probabilities for ", num_hyps_,
                                                   " hypotheses, got ", log_probs.size(),
                                                   " values"));
  }
  const size_t atten_size = static_cast<size_t>(num_hyps_) * max_src_len_;
  // Attention may be left out, in which case coverage is carried over unchanged. If given, each
  // row spans max_src_len_ positions, also for shorter sentences.
  if (!atten_probs.empty() && atten_probs.size() != atten_size) {
    return absl::InvalidArgumentError(
        absl::StrCat("Expected ", atten_size, " attention weights, got ", atten_probs.size()));
  }

  out_word_ids->assign(num_hyps_, 0);
  if (out_hyp_ids != nullptr) out_hyp_ids->assign(num_hyps_, 0);

  // During the step these records describe the incoming slots; at the end they are overwritten
  // with the chosen words. With 2 rows of 3, slots 0, 2 and 4 belong to row 0 and slots 1, 3 and 5
  // to row 1.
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

  // The step's attention, once; every slot's running sums move on to the
  // slots that extend it.
  const size_t stride = static_cast<size_t>(max_src_len_);
  step_has_atten_[step] = !atten_probs.empty();
  if (!atten_probs.empty()) {
    std::copy(atten_probs.begin(), atten_probs.end(), step_atten_probs_[step].begin());
  }
  // Writes the sum to a separate place and leaves coverage_ alone, because several new slots may
  // extend the same old one.
  auto add_coverage = [&](int32_t from_slot, float* out) {
    const float* sum = coverage_.data() + from_slot * stride;
    if (atten_probs.empty()) {
      std::copy(sum, sum + stride, out);
      return;
    }
    const float* row = atten_probs.data() + from_slot * stride;
    for (size_t j = 0; j < stride; ++j) out[j] = sum[j] + row[j];
  };
  std::vector<float> ended_coverage(stride);
  for (int32_t i = 0; i < num_hyps_; ++i) {
    const Hyp& chosen = selected_[i];
    (*out_word_ids)[i] = chosen.word_id;
    // Reads the old sums and writes the next ones. In place, a later slot that extends slot 0
    // would find slot 0 already replaced.
    next_score_sums_[i] = score_sums_[chosen.hyp_id] + chosen.log_prob;
    add_coverage(chosen.hyp_id, next_coverage_.data() + i * stride);
    // ended_[i] is about the incoming slot i and chosen about the outgoing slot i; they share
    // nothing but the loop index.
    const Ended& e = ended_[i];
    if (e.ended && src_lengths[e.hyp.beam_id] >= 1) {
      const int32_t row = e.hyp.beam_id;
      // Kept as the plain sum, not the normalized score, because the stop test below compares it
      // with the plain scores of live slots.
      best_terminated_score_[row] = std::max(best_terminated_score_[row], e.hyp.global_score);
      // The ended record's own row: the same as the row of the record
      // selected for slot i whenever that slot was filled, and still right
      // when it was not.
      add_coverage(e.hyp.hyp_id, ended_coverage.data());
      FinishedHyp finished{e.hyp, step, src_lengths[row], 0.0f};
      // The length counts the end word, hence step + 1. Coverage stops at the row's own source
      // length, so that padding positions are not penalized as uncovered.
      finished.normalized_score = NormalizedScore(
          score_sums_[e.hyp.hyp_id] + e.hyp.log_prob, step + 1,
          absl::MakeConstSpan(ended_coverage.data(), static_cast<size_t>(src_lengths[row])));
      terminated_[row].Add(finished);
    }
  }
  score_sums_.swap(next_score_sums_);
  coverage_.swap(next_coverage_);
  // From here on hyp_id in these records is the link to the previous step's slot, which
  // AssembleHypothesis follows.
  std::copy(selected_.begin(), selected_.end(), hyps.begin());
  if (out_hyp_ids != nullptr) {
    for (int32_t i = 0; i < num_hyps_; ++i) (*out_hyp_ids)[i] = hyps[i].hyp_id;
  }
  next_step_ = step + 1;

  // With a best finished score of -2 and a margin of 3, a slot at -4.5 keeps the search going,
  // while one at exactly -5 does not. Before a row has finished anything its bar is about -1e36,
  // which ordinary scores exceed.
  for (const Hyp& h : hyps) {
    if (src_lengths[h.beam_id] >= 1 &&
        h.global_score > best_terminated_score_[h.beam_id] - params_.prune_margin()) {
      return false;
    }
  }
  return true;
}

// Works in two stages: each slot first collects its own best words, then the words that do not end
// a sequence compete within the row. End words go to ended, indexed by the slot they extend, and
// take no place in the beam.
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
  // Room for the end words on top of the beam, so that beam_size_ ordinary words remain after they
  // are taken out. With a beam of 4 and a second end word that makes 6.
  const int slot_k = beam_size_ + 1 + (alt_end_id >= 0 ? 1 : 0);
  // At the first step all slots of a row start out equal with score 0, so one per row is enough;
  // expanding all of them would fill the beam with copies.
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
      // If the block's first value is NaN, best stays NaN and this test is false, so the block is
      // scanned word by word and its other words are not lost.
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
    // Nothing got through, for example because every score was NaN; front() below needs at least
    // one proposal.
    if (proposals.empty()) continue;
    // An end word counts only when it is close to the slot's best word. With a best of -1 and a
    // margin of 2, an end at -2.5 is accepted and one at -3.5 is not.
    const float reference = proposals.front().global_score - params_.eos_margin();
    for (const Hyp& p : proposals) {
      const bool end =
          p.word_id == eos_id || (alt_end_id >= 0 && p.word_id == alt_end_id && alt_end_allowed[i]);
      // An end word is kept out of the row even if the margin refuses it, so no live slot
      // continues past one. Where the second end word is not allowed for the slot, it competes as
      // an ordinary word.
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
    // The j-th best of row r goes to slot j * num_rows_ + r: with 2 rows, the third best of row 1
    // lands in slot 5. Slots left over keep the default Hyp assigned above.
    for (size_t j = 0; j < n; ++j) (*selected)[j * num_rows_ + r] = best[j];
  }
}

// Divides the score by ((length + 5) / 5) to the exponent, then adds the weighted coverage term.
// With length 5 and exponent 1 the divisor is 2, so a sum of -6 becomes -3.
float BeamSearch::NormalizedScore(float score_sum, int32_t length,
                                  absl::Span<const float> coverage) const {
  const float exponent = params_.length_penalty_exponent();
  const float length_penalty =
      std::pow(static_cast<float>(length) + 5.0f, exponent) / std::pow(5.0f, exponent);
  float coverage_sum = 0.0f;
  // The lower clamp keeps log away from 0 for a position that got no attention. The upper one
  // means that attention beyond 0.5 earns nothing more.
  for (float c : coverage) coverage_sum += std::log(std::min(std::max(c, 0.001f), 0.5f));
  return score_sum / length_penalty + params_.coverage_weight() * coverage_sum;
}

// Rebuilds the sequence from its end. The final record comes from finished itself, because end
// words are never written to step_hyps_; earlier ones are found by following hyp_id.
Hypothesis BeamSearch::AssembleHypothesis(const FinishedHyp& finished) const {
  const size_t n = static_cast<size_t>(finished.src_length);
  const int32_t step = finished.step;
  const size_t len = static_cast<size_t>(step) + 1;
  Hypothesis hyp;
  hyp.beam_id = finished.ended.beam_id;
  hyp.normalized_score = finished.normalized_score;
  hyp.seq_ids.resize(len);
  hyp.scores.resize(len);
  hyp.atten_probs.resize(len);
  // Position p holds the word chosen at step p and the attention of the
  // slot it extended.
  auto set = [&](int32_t p, const Hyp& record) {
    hyp.seq_ids[p] = record.word_id;
    hyp.scores[p] = record.log_prob;
    if (step_has_atten_[p]) {
      const float* row =
          step_atten_probs_[p].data() + static_cast<size_t>(record.hyp_id) * max_src_len_;
      // Rows are stored max_src_len_ apart, but only the sentence's own n positions are copied
      // out.
      hyp.atten_probs[p].assign(row, row + n);
    } else {
      hyp.atten_probs[p].assign(n, 0.0f);
    }
  };
  set(step, finished.ended);
  int32_t h = finished.ended.hyp_id;
  for (int32_t p = step - 1; p >= 0; --p) {
    // For an end at step 2 with hyp_id 3, position 1 is read from slot 3 of step 1; if that
    // record's hyp_id is 1, position 0 comes from slot 1 of step 0.
    const Hyp& prev = step_hyps_[p][h];
    set(p, prev);
    h = prev.hyp_id;
  }
  return hyp;
}

// Returns one list per row in row order, best first, with at most beam_size_ entries. A row where
// nothing has finished gets an empty list; sequences still running are not returned.
std::vector<std::vector<Hypothesis>> BeamSearch::GetTopHypotheses() const {
  std::vector<std::vector<Hypothesis>> out;
  out.reserve(terminated_.size());
  for (const FinishedCollector& row : terminated_) {
    std::vector<FinishedHyp> best = row.SortedCopy();
    // Trimmed before assembly, so that only the hypotheses that are returned get traced back.
    if (best.size() > static_cast<size_t>(beam_size_)) best.resize(beam_size_);
    std::vector<Hypothesis>& hyps = out.emplace_back();
    hyps.reserve(best.size());
    for (const FinishedHyp& finished : best) hyps.push_back(AssembleHypothesis(finished));
  }
  return out;
}

}  // namespace ops
}  // namespace device
}  // namespace tolvane
