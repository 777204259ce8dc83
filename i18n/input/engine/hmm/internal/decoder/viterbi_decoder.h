// ViterbiDecoder: the engine's search over paths of decoding states.
//
// It runs the generic n-best search over every state the engine adds (the
// main search) and, when configured with an auxiliary n-best size, a second
// search restricted to confident exact-match states. Paths of the auxiliary
// search come first in every answer and carry source mark 1, so that the
// candidate list can tell them apart; main paths carry 0.
//
// States belong to the state lattice; the decoder keeps pointers to them
// until ResetFrom clears the vertices they end at. The delegate belongs to
// the caller and must outlive the decoder's next Initialize.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_VITERBI_DECODER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_VITERBI_DECODER_H_

#include <memory>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/decoding_state.h"
#include "i18n/input/engine/lib/viterbi/viterbi_decoder.h"

namespace i18n_input::engine::hmm {

using StateViterbiDecoder = lib::viterbi::ViterbiDecoder<DecodingState>;
using StateViterbiDelegate = lib::viterbi::ViterbiDecoderDelegate<DecodingState>;
using StatePath = lib::viterbi::Path<DecodingState>;

class ViterbiDecoder : public StateViterbiDecoder {
 public:
  // Source marks of the paths.
  static constexpr int kMainSource = 0;
  static constexpr int kAuxiliarySource = 1;

  // No search until Initialize.
  ViterbiDecoder() = default;

  // The main search with `options`; the auxiliary search, with the same
  // options but n-best size `auxiliary_nbest`, unless that is 0 or less.
  void Initialize(const lib::viterbi::ViterbiDecoderOptions& options,
                  StateViterbiDelegate* delegate, int auxiliary_nbest);
  // The main search only.
  void Initialize(const lib::viterbi::ViterbiDecoderOptions& options,
                  StateViterbiDelegate* delegate) override;

  void RefreshData() override;
  void ResetFrom(int vertex) override;
  // Every state enters the main search; a state flagged both exact match
  // and confident enters the auxiliary search too.
  void AddState(int start, int end, const DecodingState* state) override;
  void FinishAddState(int vertex) override;
  // Appends the auxiliary paths (source mark 1), then the main paths (0).
  void AppendBestPaths(int vertex, std::vector<StatePath>* paths) const override;
  // The main search's answer.
  bool HasBestPathEndAt(int vertex) const override;

  bool has_auxiliary_decoder() const { return auxiliary_ != nullptr; }

 private:
  std::unique_ptr<StateViterbiDecoder> auxiliary_;
  StateViterbiDecoder main_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_VITERBI_DECODER_H_
