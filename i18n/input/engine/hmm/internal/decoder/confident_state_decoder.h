// The confident state decoder: for every token-lattice vertex v it makes at
// most one confident state (candidate type CONFIDENT_TOKEN_PATH, ranked
// before every other state) that spans from the latest word separator
// before v to v. The state is the best dictionary word over confident token
// paths when the breadth-first lookup finds one, otherwise the best chain of
// token edges itself, so the engine can commit what the user typed with
// confidence.
//
// It remembers the token boundaries of its last confident path; after the
// engine resets decoding to an earlier vertex it re-decodes from the last
// boundary before it and overwrites those confident states in place.
//
// State ids do not name dictionary entries: they are made from a counter
// and the entry's data source (kInvalidDataSource for token-path states),
// and the word of a state is looked up again from its token path.
//
// After a generation model is set, decoding must restart at vertex 1.
// References given at construction are not owned and outlive the decoder.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_CONFIDENT_STATE_DECODER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_CONFIDENT_STATE_DECODER_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/separator_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/state_decoder_base.h"
#include "i18n/input/engine/hmm/internal/decoder/token.h"
#include "i18n/input/engine/hmm/internal/decoder/token_selection_manager.h"
#include "i18n/input/engine/hmm/internal/storage/generation_model_interface.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/lib/lattice/lattice_best_path_recorder.h"

namespace i18n_input::engine::hmm {

class ConfidentStateDecoder : public StateDecoderBase {
 public:
  static constexpr uint64_t kStateCodeBegin = 1;
  static constexpr int kDataSourceBit = 14;
  static constexpr uint64_t kStateCodeSize = (uint64_t{1} << 50) - 1;
  static constexpr uint64_t kInvalidDataSource = 16383;
  static constexpr float kDefaultStateScore = -80.0f;
  static constexpr int32_t kInvalidIndex = -1;
  static constexpr int32_t kMaxInitialCount = 1000;

  // The id of the state made from counter value `counter` with `source`.
  static uint64_t MakeStateId(uint64_t counter, uint64_t source) {
    return (((counter % kStateCodeSize) + kStateCodeBegin) << kDataSourceBit) |
           (source & kInvalidDataSource);
  }

  ConfidentStateDecoder(const TokenLattice& token_lattice, GenerationModelInterface* model,
                        const SeparatorManager& separators,
                        const TokenSelectionManager& token_selection,
                        const TokenBuilder* token_builder,
                        LatticeBestPathFromStartRecorder* from_start,
                        LatticeBestPathToEndRecorder* to_end, TokenPathPool* pool,
                        StateLattice* state_lattice,
                        const proto::SubStateDecoderSetting& sub_setting);
  ~ConfidentStateDecoder() override;

  // The registry's creator.
  static std::unique_ptr<StateDecoderBase> Create(const SubStateDecoderContext& context);

  bool GetWord(const DecodingState& state, std::string* word) const override;
  // Always false.
  bool GetWordFingerprint(const DecodingState& state, uint16_t* fingerprint) const override;
  // The data source in the state id; -1 for a token-path state.
  int GetPrimaryDataSource(const DecodingState& state) const override;
  // Always CONFIDENT_TOKEN_PATH (7).
  int GetCandidateType(const DecodingState& state) const override;

  void DecodeVertexPreViterbi(int vertex) override;
  // Adds nothing; reports kNoRedoVertex.
  void DecodeFromPostViterbi(int vertex, int* redo) override;
  // Forgets what was decoded from `vertex` on and re-decodes, in redo mode,
  // the vertices from the last committed boundary before it.
  void ResetFrom(int vertex) override;
  void SetGenerationModel(GenerationModelInterface* model) override;
  void SetTokenDictionary(TokenDictionaryInterface* dictionary) override;

  // The token starts of the last confident path, ascending.
  const std::deque<int32_t>& boundaries() const { return boundaries_; }

 private:
  struct TokenPathInfo {
    std::vector<lib::lattice::EdgeStub> path;
    int32_t start = 0;
    float weight = 0;
    bool has_initial = false;
    bool has_word_token = false;
  };

  void DecodeVertex(int vertex, bool redo);
  void ResetDecodedResult(int vertex);
  void Enumerate(int vertex, bool redo);
  void UpdateBestConfidentStates(int vertex, bool redo);
  bool UpdateBestStateFromDict(int vertex, DecodingState* state);
  bool UpdateBestStateFromTokenPath(int vertex, DecodingState* state);
  bool UpdateTokenPathInfo(uint64_t path_key, TokenPathInfo* info) const;
  uint32_t SaveTokenPath(const TokenPathInfo& info, int vertex);
  // The word of one token edge alone.
  bool HasWord(const TokenEdge& edge) const;
  bool GetWholeWord(const std::vector<const TokenEdge*>& edges, std::string* word) const;
  bool GetWordPerEdge(const std::vector<const TokenEdge*>& edges, std::string* word) const;

  const TokenLattice& token_lattice_;
  GenerationModelInterface* model_ = nullptr;
  const SeparatorManager& separators_;
  TokenDictionaryInterface* token_dictionary_ = nullptr;
  const TokenSelectionManager& token_selection_;
  const TokenBuilder* token_builder_;
  LatticeBestPathFromStartRecorder* from_start_;
  LatticeBestPathToEndRecorder* to_end_;
  StateLattice* state_lattice_;
  TokenPathPool* pool_;
  const proto::SubStateDecoderSetting sub_setting_;
  bool model_reset_ = true;
  // Word lookups in the const GetWord reset and push it.
  mutable scoped_destroyable_ptr<GenerationModelInterface::TokenIterator> token_iterator_;
  std::set<int32_t> languages_;
  // The best chain into each vertex.
  std::vector<int32_t> best_edge_;
  std::vector<float> edge_score_;
  std::vector<float> ranking_score_;
  std::vector<int32_t> initial_count_;
  uint64_t state_counter_ = 0;
  scoped_destroyable_ptr<GenerationModelInterface::BFSIterator> bfs_iterator_;
  const int32_t iterator_type_;
  std::deque<int32_t> boundaries_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_CONFIDENT_STATE_DECODER_H_
