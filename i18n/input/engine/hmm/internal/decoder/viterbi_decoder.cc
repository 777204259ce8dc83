/*
 * Passes every step of the search on to a main n-best search and, if there is one, to an auxiliary
 * search that sees only part of the states. Both must go through the same calls in step:
 * Initialize, then the states, FinishAddState, and only then the paths.
 */
#include "i18n/input/engine/hmm/internal/decoder/viterbi_decoder.h"

#include <cstddef>

namespace i18n_input::engine::hmm {

void ViterbiDecoder::Initialize(const lib::viterbi::ViterbiDecoderOptions& options,
                                StateViterbiDelegate* delegate, int auxiliary_nbest) {
  main_.Initialize(options, delegate);
  if (auxiliary_nbest <= 0) {
    auxiliary_.reset();
    return;
  }
  if (auxiliary_ == nullptr) auxiliary_ = std::make_unique<StateViterbiDecoder>();
  // A copy, so the changed n-best size stays out of the caller's options; beyond that size both
  // searches are set up alike.
  lib::viterbi::ViterbiDecoderOptions auxiliary_options = options;
  auxiliary_options.nbest_size = auxiliary_nbest;
  auxiliary_->Initialize(auxiliary_options, delegate);
}

void ViterbiDecoder::Initialize(const lib::viterbi::ViterbiDecoderOptions& options,
                                StateViterbiDelegate* delegate) {
  // The 0 also discards an auxiliary search left from an earlier call.
  Initialize(options, delegate, 0);
}

void ViterbiDecoder::RefreshData() {
  if (auxiliary_ != nullptr) auxiliary_->RefreshData();
  main_.RefreshData();
}

void ViterbiDecoder::ResetFrom(int vertex) {
  if (auxiliary_ != nullptr) auxiliary_->ResetFrom(vertex);
  main_.ResetFrom(vertex);
}

void ViterbiDecoder::AddState(int start, int end, const DecodingState* state) {
  main_.AddState(start, end, state);
  if (auxiliary_ != nullptr &&
      state->has_flag(DecodingState::kExactMatch | DecodingState::kConfident)) {
    auxiliary_->AddState(start, end, state);
  }
}

void ViterbiDecoder::FinishAddState(int vertex) {
  main_.FinishAddState(vertex);
  if (auxiliary_ != nullptr) auxiliary_->FinishAddState(vertex);
}

void ViterbiDecoder::AppendBestPaths(int vertex, std::vector<StatePath>* paths) const {
  if (auxiliary_ != nullptr) {
    const size_t first = paths->size();
    auxiliary_->AppendBestPaths(vertex, paths);
    // Starts at the old size, so paths already in the caller's vector keep their marks.
    for (size_t i = first; i < paths->size(); ++i) (*paths)[i].source = kAuxiliarySource;
  }
  const size_t first = paths->size();
  main_.AppendBestPaths(vertex, paths);
  for (size_t i = first; i < paths->size(); ++i) (*paths)[i].source = kMainSource;
}

// Can be false although AppendBestPaths delivers auxiliary paths, for instance with a main n-best
// size of 0.
bool ViterbiDecoder::HasBestPathEndAt(int vertex) const { return main_.HasBestPathEndAt(vertex); }

}  // namespace i18n_input::engine::hmm
