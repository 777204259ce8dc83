/*
 * Drives the stack search for one sentence: Reset binds the chart and files the empty hypothesis
 * in stack 0, Decode works through the stacks in rising order of covered words, and Traceback
 * reads the winner back through the predecessor links. Expanding, pruning and closing are DynPro's
 * work; this code decides their order and which stacks they see. Decode has to follow each Reset
 * of a searchable sentence, since it leaves the stacks empty and the next Reset checks that they
 * are.
 */
#include "nlp/vesk/mt/decoder.h"

#include <glog/logging.h>

#include <algorithm>
#include <limits>

#include "absl/strings/str_join.h"

namespace vesk_mt {

namespace {

// The record memory a decoder keeps between sentences; more, left by an
// unusually long sentence, goes back to the heap.
constexpr size_t kPoolBytesKept = size_t{1} << 20;

}  // namespace

constexpr int Decoder::kMaxSourceWords;

Decoder::Decoder(const DecoderSpec& spec) : DynPro(spec) {}

void Decoder::Reset(const Chart& chart, vesk_nlp::Stavel* stavel) {
  timer_.Restart();
  // Lets go of the last translation's chain first, so that its records are back in the pool when
  // that is trimmed.
  best_.reset();
  pool_.Trim(kPoolBytesKept);
  chart_ = &chart;
  CHECK(0 < chart_->Backbone().size());
  n_ = static_cast<int>(chart_->Backbone().size()) - 1;
  stavel_ = stavel != nullptr ? stavel : &own_stavel_;
  skip_ = n_ > kMaxSourceWords;
  if (skip_) {
    LOG(WARNING) << "A sentence of " << n_ << " words is longer than the " << kMaxSourceWords
                 << " words the decoder searches; it has no translation.";
    return;
  }

  std::shared_ptr<TransHyp> empty;
  DynPro::Reset(&empty);
  const std::vector<bool> coverage(n_, false);
  std::shared_ptr<BackPtr> backptr = NewBackPtr(0);
  CHECK(stacks_.empty());
  // Taken before the move below, which leaves `empty` null.
  const uint64_t signature = Signature(*empty);
  backptr->hyps.push_back(std::move(empty));
  stacks_[0][coverage][signature] = std::move(backptr);
}

void Decoder::Decode() {
  if (skip_) return;
  timer_.Restart(&decode_cycle_);
  ThresholdHeaps thresholds(n_ + 1);
  for (ThresholdHeap& heap : thresholds) heap.push(-std::numeric_limits<float>::infinity());
  uint32_t before = 0, after = 0;
  const bool cube = config_->prune_mode() >= 3;

  // Ends when stack n_ is the only one left (1 < 1) or none is left (0 < 0); a stack short of n_
  // keeps it going.
  while (stacks_.count(n_) < stacks_.size()) {
    const auto current = stacks_.begin();
    const int c = current->first;
    int count = 0;
    CoverageMap& coverages = current->second;
    // Once erased, a back pointer lives on through the hypotheses that name it as predecessor; one
    // without any is freed here.
    for (auto cov = coverages.begin(); cov != coverages.end(); cov = coverages.erase(cov)) {
      SignatureMap& signatures = cov->second;
      for (auto sig = signatures.begin(); sig != signatures.end(); sig = signatures.erase(sig)) {
        const TransHyp& h = *sig->second->hyps.front();
        rift_.Set(&cov->first, h.frontier, h.edge->end - 1);
        count += Expand(c, cov->first, sig->second, &stacks_, &thresholds);
      }
    }

    bool exception = false;
    int pruned = 0;
    // Looked up after the expansion, which may have created this stack.
    const auto next = std::next(current);
    if (cube) {
      if (next != stacks_.end()) pruned = PruneCube(next, thresholds, &exception);
    } else {
      for (const FFPair& ff : ffs_) ff.ptr->Flush(&exception);
      for (const FFPair& ff : ffs_) ff.ptr->Wait(&exception);
      for (auto s = next; s != stacks_.end(); ++s) {
        // Stays minus infinity below prune mode 2, so PruneCoverage then drops nothing by score.
        float threshold = -std::numeric_limits<float>::infinity();
        Expand(current, s, &threshold);
        for (auto& coverage : s->second) pruned += PruneCoverage(threshold, &coverage.second);
        pruned += PruneCardinality(next, s);
      }
    }
    if (exception) Exception(next, stacks_.end());
    before += count;
    after += count - pruned;
    stacks_.erase(current);
  }

  best_ = NewBackPtr(0);
  if (!stacks_.empty() && !stacks_.begin()->second.empty()) {
    // Covering n_ words leaves one possible coverage, so the first entry is the whole stack.
    Finalize(&stacks_.begin()->second.begin()->second, best_.get());
  } else {
    VLOG(1) << "No hypothesis covers all " << n_ << " words.";
  }
  stacks_.clear();

  timer_.Get(&decode_cycle_);
  vesk_nlp::Add("Decoder/Decode", decode_cycle_, stavel_);
  stavel_->Get<uint32_t>("Decoder/NumHypsBeforePruning").Record(before);
  stavel_->Get<uint32_t>("Decoder/NumHypsAfterPruning").Record(after);
}

// Collects the states of each waiting hypothesis and of its predecessor, then steps all pointers
// on after each function, so that the next one sees its own slice. A predecessor shared by two
// hypotheses is listed twice.
void Decoder::Exception(Stacks::iterator first, Stacks::iterator end) {
  std::vector<uint64_t*> states;
  for (auto stack = first; stack != end; ++stack) {
    for (auto& coverage : stack->second) {
      for (auto& entry : coverage.second) {
        for (const std::shared_ptr<TransHyp>& hyp : entry.second->hyps) {
          states.push_back(hyp->GetStates(num_values_));
          states.push_back(hyp->prev->hyps.front()->GetStates(num_values_));
        }
      }
    }
  }
  for (const FFPair& ff : ffs_) {
    ff.ptr->Exception(states, stavel_);
    if (ff.num_states > 0) {
      for (uint64_t*& p : states) p += ff.num_states;
    }
  }
}

std::vector<std::pair<std::string, int16_t>> Decoder::Traceback() const {
  std::vector<std::pair<std::string, int16_t>> items;
  if (skip_ || best_ == nullptr || best_->empty()) return items;
  // Without this mode Finalize leaves several hypotheses in no order, and the front one need not
  // be the best.
  CHECK(config_->single_best_decoding_only());
  for (const BackPtr* bp = best_.get(); bp != nullptr; bp = bp->hyps.front()->prev.get()) {
    const TransHyp& h = *bp->hyps.front();
    items.emplace_back(absl::StrJoin(h.edge->trg->words, " "),
                       static_cast<int16_t>(h.edge->src->words.size()));
  }
  std::reverse(items.begin(), items.end());
  return items;
}

}  // namespace vesk_mt
