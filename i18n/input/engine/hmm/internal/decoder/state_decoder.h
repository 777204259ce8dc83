// StateDecoder: turns the token lattice into the state lattice.
//
// It owns the state lattice, the pool of token paths that states refer to
// and the ordered sub-state decoders that the decoder setting names (field
// 35). The engine, for every decoding request from vertex v, calls
// DecodeFromPreViterbi(v), runs the Viterbi search from v, calls
// DecodeFromPostViterbi(v, &w) and, unless w is kNoRedoVertex, searches
// again from w. As the state-path iterator factory it maps a state to the
// token edges the state covers.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_STATE_DECODER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_STATE_DECODER_H_

#include <memory>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/decoding_state.h"
#include "i18n/input/engine/hmm/internal/decoder/lattice_path.h"
#include "i18n/input/engine/hmm/internal/decoder/state_decoder_base.h"
#include "i18n/input/engine/hmm/internal/decoder/token.h"
#include "i18n/input/engine/hmm/internal/storage/decoder_setting.pb.h"
#include "i18n/input/engine/lib/lattice/range.h"

namespace i18n_input::engine::hmm {

class StateDecoder : public StatePathIteratorFactory {
 public:
  // Nothing is owned; all outlive the decoder. The recorders may be null.
  StateDecoder(const TokenLattice& token_lattice, GenerationModelInterface* generation_model,
               GenerationModelInterface* prediction_generation_model,
               const SeparatorManager& separator_manager, const ViterbiDecoder* viterbi_decoder,
               const TokenSelectionManager& token_selection_manager,
               LatticeBestPathFromStartRecorder* from_start_recorder,
               LatticeBestPathToEndRecorder* to_end_recorder,
               LatticeBestPathToEndRecorder* second_to_end_recorder);
  ~StateDecoder() override;

  StateDecoder(const StateDecoder&) = delete;
  StateDecoder& operator=(const StateDecoder&) = delete;

  // Sub-decoders made afterwards receive these.
  void set_state_selection_manager(const StateSelectionManager* manager) {
    state_selection_manager_ = manager;
  }
  void set_token_builder(const TokenBuilder* builder) { token_builder_ = builder; }

  // Keeps a copy of the setting, empties the state lattice and the pool,
  // sets the per-vertex capacity (field 16) and rebuilds the sub-decoders
  // from field 35, in order. An unsupported type is logged and skipped.
  void ResetDecoderSetting(const proto::DecoderSetting& setting);
  void SetGenerationModel(GenerationModelInterface* model);
  void SetTokenDictionary(TokenDictionaryInterface* dictionary);

  // Drops the states from `vertex` on, then runs every sub-decoder over
  // every token-lattice vertex from `vertex` to the last, vertex by vertex,
  // and moves the best field-41 states of each decoded vertex to the front.
  void DecodeFromPreViterbi(int vertex);
  // Runs every sub-decoder's post-Viterbi pass; `redo` receives the
  // smallest vertex they report (kNoRedoVertex when none needs a pass).
  void DecodeFromPostViterbi(int vertex, int* redo);
  void ResetFrom(int vertex);
  // Compacts the state lattice over the range when the range ends at its
  // last vertex; false, with nothing done, otherwise.
  bool Compact(const lib::lattice::Range& range);

  // The token edges the state covers, from its end backwards.
  LatticePathIterator<TokenLattice> GetIterator(const DecodingState& state) const override;

  const StateLattice& state_lattice() const { return state_lattice_; }
  StateLattice* mutable_state_lattice() { return &state_lattice_; }
  const TokenPathPool& token_path_pool() const { return token_path_pool_; }
  const proto::DecoderSetting& decoder_setting() const { return setting_; }
  size_t sub_decoder_count() const { return sub_decoders_.size(); }
  // Whether some sub-decoder adds states in its post-Viterbi pass (the
  // completions of the word typed). Such states stay at the vertex they end
  // at when input is appended: a text decoded once at its end then lacks
  // those of its earlier vertices.
  bool adds_states_after_viterbi() const { return adds_states_after_viterbi_; }

 protected:
  // Makes the sub-decoder of one setting through the registry; null, with
  // an error logged, when the type has no class.
  virtual std::unique_ptr<StateDecoderBase> CreateSubStateDecoder(
      const proto::SubStateDecoderSetting& sub_setting);
  // What a sub-decoder made now receives.
  SubStateDecoderContext MakeContext(const proto::SubStateDecoderSetting& sub_setting);

 private:
  void Truncate(int vertex);
  void ExtractTopStates(int first);
  void DestroySubDecoders();

  const TokenLattice& token_lattice_;
  GenerationModelInterface* generation_model_;
  GenerationModelInterface* const prediction_generation_model_;
  const SeparatorManager& separator_manager_;
  const ViterbiDecoder* const viterbi_decoder_;
  const TokenSelectionManager& token_selection_manager_;
  const StateSelectionManager* state_selection_manager_ = nullptr;
  const TokenBuilder* token_builder_ = nullptr;
  LatticeBestPathFromStartRecorder* const from_start_recorder_;
  LatticeBestPathToEndRecorder* const to_end_recorder_;
  LatticeBestPathToEndRecorder* const second_to_end_recorder_;
  StateLattice state_lattice_;
  TokenPathPool token_path_pool_;
  TokenDictionaryInterface* token_dictionary_ = nullptr;
  std::vector<std::unique_ptr<StateDecoderBase>> sub_decoders_;
  proto::DecoderSetting setting_;
  bool adds_states_after_viterbi_ = false;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_STATE_DECODER_H_
