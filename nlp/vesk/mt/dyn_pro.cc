/*
 * Carries out the steps of the stack search: it extends hypotheses by chart edges, merges those
 * with equal state signatures, prunes, and closes the complete ones. Reset comes first for each
 * sentence, because it fixes the order of the feature functions and with it the slice of values
 * and states each one owns in a hypothesis. While hypotheses wait in a stack their scores include
 * a rest-cost estimate, which comes off once, when their stack is the next to be expanded.
 * Functions with batch lookups add to the score in a later pass, so recombination is repeated
 * after it.
 */
#include "nlp/vesk/mt/dyn_pro.h"

#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "nlp/vesk/mt/coverage.h"
#include "nlp/vesk/mt/leap.h"

namespace vesk_mt {
namespace {

using vesk_nlp::Config;

// The state-signature hash: words mixed into h = word count, then
// finished. All arithmetic wraps in 64 bits.
constexpr uint64_t kMul = 0xc6a4a7935bd1e995ULL;

// Starting from the count sets ranges of different lengths apart. A count of 0 reads nothing and
// gives 0.
uint64_t HashWords(const uint64_t* words, int count) {
  uint64_t h = static_cast<uint64_t>(count);
  for (int i = 0; i < count; ++i) {
    uint64_t k = words[i] * kMul;
    k ^= k >> 47;
    k *= kMul;
    h ^= k;
    h *= kMul;
  }
  h ^= h >> 47;
  h *= kMul;
  h ^= h >> 47;
  return h;
}

// The result refers into the map, so it holds while the entry does. A missing key ends the process
// with `text` in the message.
template <typename Map>
const typename Map::mapped_type& FindOrDie(const Map& m, const typename Map::key_type& key,
                                           const std::string& text) {
  const auto it = m.find(key);
  CHECK(it != m.end()) << "Map key not found: " << text;
  return it->second;
}

// Hops from the start of each covered run to its end and on to the next start. For 0110100 `a` is
// 1, then 4, then 7, the size: two runs.
int CountRuns(const std::vector<bool>& coverage) {
  const int n = static_cast<int>(coverage.size());
  int runs = 0;
  for (int a = NextWithBit(coverage, 0, true); a < n;
       a = NextWithBit(coverage, NextWithBit(coverage, a, false), true)) {
    ++runs;
  }
  return runs;
}

// Needs a predecessor, so it must not be given the empty hypothesis, whose `prev` is null.
const TransHyp* FrontOfPrev(const TransHyp& hyp) { return hyp.prev->hyps.front().get(); }

}  // namespace

DynPro::DynPro(const DecoderSpec& spec) : spec_(spec) {
  for (const FFSpec_FF& ff : spec_.ff_spec().ff()) {
    ff_map_[ff.alias()] = FeatureFunctionRegisterer::CreateByAlias(ff.alias(), ff);
  }
  for (const DecoderSpec_Config& config : spec_.config()) {
    CHECK(0 <= config.max_jump_width());
    CHECK(0 < config.beamsize_cardinality());
    CHECK(0 < config.beamsize_coverage());
    // The map points into spec_, which therefore must not change afterwards. Two configs with the
    // same label fail here.
    CHECK(config_map_.emplace(Config(config.label()), &config).second);
  }
}

DynPro::~DynPro() = default;

std::shared_ptr<BackPtr> DynPro::NewBackPtr(int cardinality) const {
  return std::allocate_shared<BackPtr>(PoolAllocator<BackPtr>(&pool_), cardinality);
}

// The record is sized by num_values_ and num_states_, so Reset must have summed them over all
// functions before the first call.
std::shared_ptr<TransHyp> DynPro::NewHyp(const ChartEdge* edge, std::shared_ptr<BackPtr> prev,
                                         float score, int frontier) const {
  std::shared_ptr<TransHyp> hyp = TransHyp::Create(&pool_, num_values_, num_states_);
  hyp->edge = edge;
  hyp->prev = std::move(prev);
  hyp->score = score;
  hyp->frontier = frontier;
  return hyp;
}

void DynPro::Reset(std::shared_ptr<TransHyp>* empty) {
  config_ = FindOrDie(config_map_, chart_->tablet().config, chart_->tablet().config.text());
  rift_.Reset(chart_->rift(), chart_->wall());

  timer_.Restart(&jump_cycle_);
  // The callback asks rift_, so rift_ is reset before this call and learns the resulting width
  // after it.
  jump_width_ = Leap::Reset(*chart_, *config_,
                            [this](int from, int to) { return rift_.IsValidJump(from, to); });
  timer_.Get(&jump_cycle_);
  rift_.set_jump_width(jump_width_);
  vesk_nlp::Add("Decoder/Leap", jump_cycle_, stavel_);
  stavel_->Get<int32_t>("Decoder/JumpWidth").Record(jump_width_);

  num_values_ = 0;
  num_states_ = 0;
  ffs_.clear();
  exposed_.clear();
  for (const FF& ff_pb : config_->ffs()) {
    FeatureFunction* const function = FindOrDie(ff_map_, ff_pb.name(), ff_pb.name()).get();
    function->Preset(*chart_);
    function->set_offset(num_values_);
    FFPair ff;
    ff.ptr = function;
    ff.num_states = function->GetNumStates();
    ff.value_size = function->GetValueSize();
    ff.category = function->GetCategory();
    ff.has_batch_lookup = function->HasBatchLookup();
    const int exposed = function->GetNumExposedStates();
    // Extends the last range when this function exposes all its states and they follow on
    // directly. With (states, exposed) of (2,2), (3,3), (4,1), (1,1) the ranges become (0,5),
    // (5,1), (9,1): the third exposes a part, and the fourth doesn't touch the range before it.
    if (!exposed_.empty() && exposed == ff.num_states &&
        exposed_.back().first + exposed_.back().second == num_states_) {
      exposed_.back().second += exposed;
    } else {
      exposed_.emplace_back(num_states_, exposed);
    }
    CHECK(ff_pb.weights_size() == ff.value_size);
    ff.weights.assign(ff_pb.weights().begin(), ff_pb.weights().end());
    num_values_ += ff.value_size;
    num_states_ += ff.num_states;
    ffs_.push_back(std::move(ff));
  }

  *empty = NewHyp(&chart_->begin_edge(), nullptr, 0, 0);
  ProxyMap proxies;
  // The start states are written function by function in the order of ffs_, the same layout
  // ApplyFeatures steps through.
  uint64_t* const states = (*empty)->GetStates(num_values_);
  int s = 0;
  for (const FFPair& ff : ffs_) {
    ff.ptr->Reset(*chart_, states + s);
    ff.ptr->Proxy(ff.weights, *chart_, &proxies);
    s += ff.num_states;
  }

  // The chart and the config must name the same functions in the same order, with as many weights
  // as each function has values; the match is by position.
  CHECK(chart_->FFs().size() == ffs_.size());
  for (size_t i = 0; i < ffs_.size(); ++i) {
    CHECK(chart_->FFs()[i].name() == ffs_[i].ptr->GetFFName());
    CHECK(chart_->FFs()[i].weights_size() == ffs_[i].ptr->GetValueSize());
  }
  // Comes last because every function has to add its proxies first.
  rest_cost_.Reset(*config_, *chart_, proxies);
}

// Each range's hash is mixed with the signature so far, so the order of the ranges counts. States
// outside the ranges have no influence: hypotheses that differ only there get the same signature.
uint64_t DynPro::StateSignature(const uint64_t* states, const StateRanges& ranges) {
  uint64_t signature = 0;
  for (const auto& [first, count] : ranges) {
    const uint64_t pair[2] = {HashWords(states + first, count), signature};
    signature = HashWords(pair, 2);
  }
  return signature;
}

// Adds the functions' scores to `hyp`, reading the predecessor's states and writing its own. The
// scores accumulate, so running the same mode twice would count them twice. NORMAL runs each
// function of category 0 or 1; the other modes run those among them that have batch lookups.
void DynPro::ApplyFeatures(FFSpec_Mode mode, const TransHyp* prev, TransHyp* hyp) const {
  float* const values = hyp->GetValues();
  uint64_t* const states = hyp->GetStates(num_values_);
  const uint64_t* const prev_states = prev->GetStates(num_values_);
  int v = 0, s = 0;
  for (const FFPair& ff : ffs_) {
    if ((mode == FFSpec::NORMAL || ff.has_batch_lookup) && (ff.category == 0 || ff.category == 1)) {
      // Category 0 scores the edge, category 1 the pair of edges. The
      // scores initialize their variable: assigned, their inline storage
      // was copied once more per feature and hypothesis.
      const ScoredEdgePair pair{prev->edge, hyp->edge};
      const void* const item =
          ff.category == 0 ? static_cast<const void*>(hyp->edge) : static_cast<const void*>(&pair);
      const FFScores scores = ff.ptr->GetFFScores(prev_states + s, item, mode, states + s);
      CHECK_EQ(scores.size(), static_cast<size_t>(ff.value_size)) << ff.ptr->GetFFName();
      for (int i = 0; i < ff.value_size; ++i) {
        hyp->score = std::fma(scores[i], ff.weights[i], hyp->score);
        values[v + i] += scores[i];
      }
    }
    // Skipped functions are stepped over too, or the next one would work on the wrong slice.
    v += ff.value_size;
    s += ff.num_states;
  }
}

// Keeps the best hypothesis in front and the others in no order; on a tie the earlier one stays.
// The loser is dropped only when both `single` and the config ask for it.
void DynPro::Recombine(std::shared_ptr<TransHyp> hyp, int cardinality, bool single,
                       std::shared_ptr<BackPtr>* slot) const {
  if (*slot == nullptr) {
    *slot = NewBackPtr(cardinality);
    (*slot)->hyps.push_back(std::move(hyp));
    return;
  }
  auto& hyps = (*slot)->hyps;
  hyps.push_back(std::move(hyp));
  if (hyps.front()->score < hyps.back()->score) std::swap(hyps.front(), hyps.back());
  if (single && config_->single_best_decoding_only()) hyps.pop_back();
}

// Extends the front hypothesis by each edge that the window, the zone rules and the run limit
// allow, and returns how many results were filed. The other hypotheses of the back pointer stay
// reachable through `prev`.
int DynPro::Expand(int cardinality, const std::vector<bool>& coverage,
                   const std::shared_ptr<BackPtr>& backptr, Stacks* stacks,
                   ThresholdHeaps* thresholds) const {
  CHECK(!backptr->empty());
  const TransHyp* const h = backptr->hyps.front().get();
  const int f = h->frontier;
  const int end = h->edge->end;
  const int w = jump_width_;
  const int m = std::min(end, f);
  // In 64 bits: the jump width may be as large as an int holds.
  const int lo = static_cast<int>(std::max<int64_t>(m, static_cast<int64_t>(end) - w));
  // With end = 9, f = 3, w = 4 and n_ = 20, m is 3, lo is 5 and hi is 8: phrases may start at
  // words 5 to 7, at most w back from the last end and at most w past m.
  const int hi = static_cast<int>(std::min<int64_t>(n_, static_cast<int64_t>(m) + w + 1));
  const int runs = CountRuns(coverage);
  const int64_t cube_queue =
      static_cast<int64_t>(config_->cube_queue_factor()) * config_->beamsize_cardinality();
  const auto& backbone = chart_->Backbone();
  const auto& longest_start = chart_->longest_start();

  std::vector<bool>& c = expanded_coverage_;
  // One scratch coverage serves all edges, so each way out of the loop body after mark(true) has
  // to call mark(false). That clears the whole span, which is right only if all its words were
  // open before.
  CopyCoverage(coverage, &c);
  int filed = 0;
  for (int i = lo; i < hi; ++i) {
    if (c[i] || !rift_.IsValidStart(i, longest_start[i])) continue;
    const int limit = rift_.Extent(i, longest_start[i]);
    if (limit == 0) continue;
    for (const auto* edge : backbone[i]->out_edges()) {
      const ChartEdge& e = edge->value();
      const int len = e.end - e.start;
      if (len > limit) continue;
      auto mark = [&](bool covered) {
        for (int k = i; k < i + len; ++k) c[k] = covered;
      };
      mark(true);
      // A phrase on its own adds a run (1), one touching a covered neighbour extends it (0), and
      // one filling a gap joins two (-1): filling the middle of 101 takes the runs from 2 to 1.
      const int delta = 1 - ((i >= 1 && c[i - 1]) ? 1 : 0) - ((i + len < n_ && c[i + len]) ? 1 : 0);
      if (runs + delta > config_->max_coverage_runs()) {
        mark(false);
        continue;
      }
      // h->score has no estimate in it any more. The first open word moves only when the phrase
      // starts on it.
      std::shared_ptr<TransHyp> hyp = NewHyp(&e, backptr, h->score, i == f ? e.end : f);
      ApplyFeatures(FFSpec::NORMAL, h, hyp.get());
      // Makes hypotheses with different words still open comparable. RemoveEstimates must later
      // subtract the same value, from the same coverage and end.
      hyp->score += rest_cost_.Estimate(c, e.end);
      const int next = cardinality + len;
      ThresholdHeap& heap = (*thresholds)[next];
      // Below prune mode 3 the heap holds just its seed of minus infinity, and nothing is skipped
      // here.
      if (hyp->score < heap.top()) {
        mark(false);
        continue;
      }
      if (config_->prune_mode() >= 3) {
        heap.push(hyp->score);
        // Keeps the cube_queue best scores with the lowest on top. For a queue of 2, scores -3 and
        // -1 push out the seed, the top becomes -3, and a later -5 is skipped.
        if (static_cast<int64_t>(heap.size()) > cube_queue) heap.pop();
      }
      if (w >= 1) {
        // Filling the gap can leave covered words right behind the phrase. With 0110 and a phrase
        // on word 0, the frontier goes from 1 to 3, given w of at least 2.
        for (int steps = 0; steps < w && hyp->frontier < n_ && c[hyp->frontier]; ++steps) {
          ++hyp->frontier;
        }
      }
      const uint64_t signature = Signature(*hyp);
      // Keeps the loser too, as batch scores still to come may turn the order round.
      Recombine(std::move(hyp), next, false, &(*stacks)[next][c][signature]);
      ++filed;
      mark(false);
    }
  }
  return filed;
}

// Adds the batch scores for one later stack and recombines it, dropping what falls below the
// running threshold. That threshold is the higher of the k-th best score so far and the best score
// less the beam width; it rises along the way, so early hypotheses may pass that the final value
// rejects.
void DynPro::Expand(Stacks::iterator current, Stacks::iterator later, float* threshold) const {
  const int c = current->first;
  const int prune_mode = config_->prune_mode();
  const size_t k = static_cast<size_t>(config_->beamsize_cardinality());
  const float b = config_->beam_width();
  ThresholdHeap q;
  q.push(*threshold);
  float best = *threshold;
  for (auto& [coverage, signatures] : later->second) {
    SignatureMap fresh;
    for (const auto& entry : signatures) {
      // The old back pointers go with the swap below: their hypotheses
      // move to the fresh ones.
      BackPtr& bp = *entry.second;
      for (std::shared_ptr<TransHyp>& x : bp.hyps) {
        // Predecessors come from stacks already expanded, so this picks the hypotheses filed in
        // the current pass. Older ones got their batch scores in their own pass and would get them
        // twice.
        if (x->prev->cardinality >= c) ApplyFeatures(FFSpec::BATCH, FrontOfPrev(*x), x.get());
        if (prune_mode >= 1) {
          q.push(x->score);
          // With k = 2 and scores -1, -2, -6, the seed goes when -2 arrives; -6 is pushed and
          // popped at once, and the top stays -2.
          if (q.size() > k) q.pop();
        }
        const float t = std::max(q.top(), best - b);
        if (x->score >= t) {
          const float score = x->score;
          // Computed afresh, since the batch pass may have written new states, and before the move
          // empties `x`.
          const uint64_t signature = Signature(*x);
          Recombine(std::move(x), later->first, true, &fresh[signature]);
          best = std::max(best, score);
        }
      }
    }
    // May leave the coverage without entries; PruneCardinality removes such coverages.
    signatures.swap(fresh);
  }
  if (prune_mode >= 2) *threshold = std::max(q.top(), best - b);
}

int DynPro::PruneCoverage(float threshold, SignatureMap* signatures) const {
  const size_t beam = static_cast<size_t>(config_->beamsize_coverage());
  // Floats near 1e20 lie trillions apart, so this tests for equality. Entries beyond the
  // cardinality beam are then left to PruneCardinality.
  if (std::fabs(1e20f - config_->beam_width()) <= 1.0f / 262144 && beam >= signatures->size()) {
    return 0;
  }
  int pruned = 0;
  std::vector<SignatureMap::iterator>& heap = signature_heap_;
  heap.clear();
  for (auto it = signatures->begin(); it != signatures->end();) {
    if (it->second->hyps.front()->score < threshold) {
      it = signatures->erase(it);
      ++pruned;
    } else {
      heap.push_back(it++);
    }
  }
  std::make_heap(heap.begin(), heap.end(), HypLess());
  // pop_heap moves the top to the back, where it is erased, so HypLess has to put the worst entry
  // on top. The stored iterators must stay valid while other entries go.
  while (heap.size() > beam) {
    std::pop_heap(heap.begin(), heap.end(), HypLess());
    signatures->erase(heap.back());
    heap.pop_back();
    ++pruned;
  }
  return pruned;
}

void DynPro::RemoveEstimates(const std::vector<bool>& coverage, SignatureMap* signatures) const {
  for (auto& entry : *signatures) {
    for (const std::shared_ptr<TransHyp>& hyp : entry.second->hyps) {
      hyp->score -= rest_cost_.Estimate(coverage, hyp->edge->end);
    }
  }
}

// Cuts the stack to the cardinality beam, counted in signature entries over all coverages. Emptied
// coverages are erased after the heap loop, because heap entries still hold iterators to them.
int DynPro::PruneCardinality(Stacks::iterator next, Stacks::iterator stack) const {
  std::vector<CovLess::Entry>& heap = coverage_heap_;
  heap.clear();
  for (auto cov = stack->second.begin(); cov != stack->second.end(); ++cov) {
    for (auto sig = cov->second.begin(); sig != cov->second.end(); ++sig) heap.emplace_back(cov, sig);
  }
  const size_t beam = static_cast<size_t>(config_->beamsize_cardinality());
  int pruned = 0;
  std::make_heap(heap.begin(), heap.end(), CovLess());
  while (heap.size() > beam) {
    std::pop_heap(heap.begin(), heap.end(), CovLess());
    heap.back().first->second.erase(heap.back().second);
    heap.pop_back();
    ++pruned;
  }
  for (auto cov = stack->second.begin(); cov != stack->second.end();) {
    if (cov->second.empty()) {
      cov = stack->second.erase(cov);
      continue;
    }
    // Later stacks keep their estimates: they will still be compared with new hypotheses that
    // carry one.
    if (stack == next) RemoveEstimates(cov->first, &cov->second);
    ++cov;
  }
  return pruned;
}

// Prunes the stack about to be expanded in one go: it cuts by the expansion threshold, runs the
// batch lookups for the rest, then applies the cardinality beam, the beam width and the coverage
// beam to the full scores.
int DynPro::PruneCube(Stacks::iterator stack, const ThresholdHeaps& thresholds,
                      bool* exception) const {
  const float top = thresholds[stack->first].top();
  int pruned = 0;
  std::vector<CubeItem> kbest;
  for (auto& [coverage, signatures] : stack->second) {
    for (auto& entry : signatures) {
      for (const std::shared_ptr<TransHyp>& x : entry.second->hyps) {
        // The threshold rose while the stack was filling, so hypotheses filed early may now lie
        // below it.
        if (x->score >= top) {
          kbest.emplace_back(&coverage, x);
        } else {
          ++pruned;
        }
      }
    }
  }
  for (const CubeItem& item : kbest) {
    ApplyFeatures(FFSpec::QUEUE, FrontOfPrev(*item.second), item.second.get());
  }
  // Each function is flushed before the first wait, and the waits end before the BATCH pass reads
  // the results.
  for (const FFPair& ff : ffs_) ff.ptr->Flush(exception);
  for (const FFPair& ff : ffs_) ff.ptr->Wait(exception);
  for (const CubeItem& item : kbest) {
    ApplyFeatures(FFSpec::BATCH, FrontOfPrev(*item.second), item.second.get());
  }
  CHECK(!kbest.empty());

  const size_t k = std::min(static_cast<size_t>(config_->beamsize_cardinality()), kbest.size());
  // Both the beam and kbest are at least 1, so k - 1 can't wrap. The k best end up in front but
  // unsorted, hence the scan for `best` below.
  std::nth_element(kbest.begin(), kbest.begin() + (k - 1), kbest.end(), CubeCmp());
  pruned += static_cast<int>(kbest.size() - k);
  kbest.resize(k);
  float best = kbest.front().second->score;
  for (const CubeItem& item : kbest) best = std::max(best, item.second->score);
  const float floor = best - config_->beam_width();

  CoverageMap fresh;
  for (const CubeItem& item : kbest) {
    const TransHyp& x = *item.second;
    if (x.score >= floor) {
      Recombine(item.second, stack->first, true, &fresh[*item.first][Signature(x)]);
    } else {
      ++pruned;
    }
  }
  kbest.clear();  // the coverage pointers point into the map replaced below
  const size_t beam = static_cast<size_t>(config_->beamsize_coverage());
  for (auto cov = fresh.begin(); cov != fresh.end();) {
    SignatureMap& signatures = cov->second;
    std::vector<SignatureMap::iterator> heap;
    for (auto it = signatures.begin(); it != signatures.end();) {
      if (it->second->empty() || it->second->hyps.front()->score < floor) {
        it = signatures.erase(it);
        ++pruned;
      } else {
        heap.push_back(it++);
      }
    }
    std::make_heap(heap.begin(), heap.end(), HypLess());
    while (heap.size() > beam) {
      std::pop_heap(heap.begin(), heap.end(), HypLess());
      signatures.erase(heap.back());
      heap.pop_back();
      ++pruned;
    }
    if (signatures.empty()) {
      cov = fresh.erase(cov);
    } else {
      // Each stack comes through here once, just before its expansion, so the estimate is taken
      // off once.
      RemoveEstimates(cov->first, &signatures);
      ++cov;
    }
  }
  stack->second.swap(fresh);
  return pruned;
}

// Closes each complete hypothesis with the sentence-end edge. The new hypothesis shares the back
// pointer, which therefore survives its removal from the map.
void DynPro::Finalize(SignatureMap* final_signatures, BackPtr* best) const {
  for (auto it = final_signatures->begin(); it != final_signatures->end();) {
    const TransHyp* const h = it->second->hyps.front().get();
    std::shared_ptr<TransHyp> f = NewHyp(&chart_->end_edge(), it->second, h->score, 0);
    ApplyFeatures(FFSpec::NORMAL, h, f.get());
    best->hyps.push_back(std::move(f));
    it = final_signatures->erase(it);
  }
  // Lower prune modes go from NORMAL scoring straight to Flush, as Decoder::Decode does for them.
  if (config_->prune_mode() >= 3) {
    for (const auto& f : best->hyps) ApplyFeatures(FFSpec::QUEUE, FrontOfPrev(*f), f.get());
  }
  bool exception = false;
  for (const FFPair& ff : ffs_) ff.ptr->Flush(&exception);
  for (const FFPair& ff : ffs_) ff.ptr->Wait(&exception);
  for (const auto& f : best->hyps) ApplyFeatures(FFSpec::BATCH, FrontOfPrev(*f), f.get());
  if (config_->single_best_decoding_only()) {
    auto& hyps = best->hyps;
    // Runs after the batch scores are in, since they can change the winner. Each round drops the
    // worse of front and back, so the best is left.
    while (hyps.size() > 1) {
      if (hyps.front()->score < hyps.back()->score) std::swap(hyps.front(), hyps.back());
      hyps.pop_back();
    }
  }
  for (const FFPair& ff : ffs_) ff.ptr->Finish(stavel_);
}

}  // namespace vesk_mt
