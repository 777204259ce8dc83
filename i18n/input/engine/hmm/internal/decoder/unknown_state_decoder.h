// UnknownStateDecoder: lets input that no dictionary covers reach the state
// lattice. Every unknown token edge (token id bit 28) that ends at a vertex
// becomes one state of its own over that edge, with fixed low scores, whose
// word is the input text the token covers.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_UNKNOWN_STATE_DECODER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_UNKNOWN_STATE_DECODER_H_

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "i18n/input/engine/hmm/internal/decoder/state_decoder_base.h"

namespace i18n_input::engine::hmm {

class UnknownStateDecoder : public StateDecoderBase {
 public:
  static constexpr float kDefaultStateScore = -80.0f;
  static constexpr uint64_t kDefaultStateID = 1;

  // Nothing is owned; the token builder may be null (then words are empty).
  UnknownStateDecoder(const TokenLattice& token_lattice, const SeparatorManager& separators,
                      const TokenSelectionManager& token_selection_manager,
                      const TokenBuilder* token_builder,
                      LatticeBestPathFromStartRecorder* from_start_recorder,
                      LatticeBestPathToEndRecorder* to_end_recorder, StateLattice* state_lattice,
                      TokenPathPool* token_path_pool,
                      const proto::SubStateDecoderSetting& sub_setting);
  static std::unique_ptr<StateDecoderBase> Create(const SubStateDecoderContext& context);

  // The input text (second texts) of the state's token edges, in text
  // order; always true.
  bool GetWord(const DecodingState& state, std::string* word) const override;
  bool GetWordFingerprint(const DecodingState&, uint16_t*) const override { return false; }
  int GetPrimaryDataSource(const DecodingState&) const override { return -1; }
  int GetCandidateType(const DecodingState&) const override {
    return proto::CandidateStatus::UNKNOWN_STATE_CANDIDATE;
  }

  void DecodeVertexPreViterbi(int vertex) override;
  void DecodeFromPostViterbi(int, int* redo) override { *redo = kNoRedoVertex; }
  void ResetFrom(int) override {}
  void SetTokenDictionary(TokenDictionaryInterface* dictionary) override {
    token_dictionary_ = dictionary;
  }

 private:
  const TokenLattice& token_lattice_;
  const SeparatorManager& separators_;
  TokenDictionaryInterface* token_dictionary_ = nullptr;
  const TokenSelectionManager& token_selection_manager_;
  const TokenBuilder* const token_builder_;
  LatticeBestPathFromStartRecorder* const from_start_recorder_;
  LatticeBestPathToEndRecorder* const to_end_recorder_;
  StateLattice& state_lattice_;
  TokenPathPool& token_path_pool_;
  const proto::SubStateDecoderSetting sub_setting_;
  const std::set<int32_t> languages_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_UNKNOWN_STATE_DECODER_H_
