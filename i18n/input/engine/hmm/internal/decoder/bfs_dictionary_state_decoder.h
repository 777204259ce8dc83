// The breadth-first dictionary state decoder: at each token-lattice vertex
// it feeds the token edges ending there into a breadth-first iterator of the
// decoding generation model and makes one decoding state per dictionary
// entry whose input path ends at the vertex.
//
// Exact matches become dictionary states; with a prefix lookup, words whose
// key only begins with the typed tokens become completion states. A path
// arbiter decides when a prefix lookup may fire (confident-token ratio,
// lazily at the end of the input, Pinyin initials), a beam pruner bounds the
// search, a path-based pruner drops paths with too many corrections, and
// bounded lists keep the best states that are not exact matches and, per
// span, the best states whose path holds initial tokens.
//
// References given at construction (lattices, managers, recorders, pool)
// are not owned and outlive the decoder (the state selection manager and
// the recorders may be null); the generation model outlives the
// iterator made from it (SetGenerationModel replaces both).
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BFS_DICTIONARY_STATE_DECODER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BFS_DICTIONARY_STATE_DECODER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/bfs_path_arbiters.h"
#include "i18n/input/engine/hmm/internal/decoder/bfs_state_pruners.h"
#include "i18n/input/engine/hmm/internal/decoder/separator_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/state_decoder_base.h"
#include "i18n/input/engine/hmm/internal/decoder/token_selection_manager.h"
#include "i18n/input/engine/hmm/internal/storage/decoder_setting.pb.h"
#include "i18n/input/engine/hmm/internal/storage/generation_model_interface.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/lib/lattice/lattice_best_path_recorder.h"

namespace i18n_input::engine::hmm {

class BFSDictionaryStateDecoder : public StateDecoderBase, public BFSPrunerFactoryInterface {
 public:
  using NormalDecodingPathArbiter = hmm::NormalDecodingPathArbiter;
  using LazyDecodingPathArbiter = hmm::LazyDecodingPathArbiter;
  using PinyinInitialPathArbiter = hmm::PinyinInitialPathArbiter;
  using PathBasedStatePruner = hmm::PathBasedStatePruner;
  using LatinPathBasedStatePruner = hmm::LatinPathBasedStatePruner;
  using BFSPathPruner = hmm::BFSPathPruner;
  using TokenPathInfo = hmm::TokenPathInfo;

  // Reads DecoderSetting fields 12, 16, 21, 23, 28, 31, 37, 43, 56, 60 and
  // 74 and the sub-setting; makes the iterator when `model` is given.
  BFSDictionaryStateDecoder(const TokenLattice& token_lattice, GenerationModelInterface* model,
                            const SeparatorManager& separators,
                            const TokenSelectionManager& token_selection,
                            const StateSelectionManager* state_selection,
                            LatticeBestPathFromStartRecorder* from_start,
                            LatticeBestPathToEndRecorder* to_end, TokenPathPool* pool,
                            StateLattice* state_lattice,
                            const proto::SubStateDecoderSetting& sub_setting,
                            const proto::DecoderSetting& setting);
  ~BFSDictionaryStateDecoder() override;

  // The registry's creator.
  static std::unique_ptr<StateDecoderBase> Create(const SubStateDecoderContext& context);

  bool GetWord(const DecodingState& state, std::string* word) const override;
  bool GetWordFingerprint(const DecodingState& state, uint16_t* fingerprint) const override;
  int GetPrimaryDataSource(const DecodingState& state) const override;
  // 2 for an exact match, else 4.
  int GetCandidateType(const DecodingState& state) const override;

  void DecodeVertexPreViterbi(int vertex) override;
  // Adds nothing; reports kNoRedoVertex.
  void DecodeFromPostViterbi(int vertex, int* redo) override;
  void ResetFrom(int vertex) override;
  void SetGenerationModel(GenerationModelInterface* model) override;
  // Unused by this decoder.
  void SetTokenDictionary(TokenDictionaryInterface* dictionary) override;

  // None when the beam is 0.
  BFSPrunerInterface* CreatePruner() override;

  const GenerationModelInterface::BFSIteratorOptions& iterator_options() const {
    return options_;
  }

 private:
  using StateList = TopNVector<DecodingState, DecodingStateScoreComparator>;

  void Enumerate(int vertex);
  void AddNewStates(int vertex);
  bool UpdateTokenPathInfo(uint64_t path_key, TokenPathInfo* info) const;
  uint32_t SaveTokenPath(const TokenPathInfo& info, int vertex);
  void AddStateLattice(const TokenPathInfo& info, const GenerationModelInterface::EntryData& entry,
                       uint32_t offset, int vertex, float best_from_start);

  const TokenLattice& token_lattice_;
  GenerationModelInterface* model_ = nullptr;
  const SeparatorManager& separators_;
  const TokenSelectionManager& token_selection_;
  const StateSelectionManager* state_selection_;
  LatticeBestPathFromStartRecorder* from_start_;
  LatticeBestPathToEndRecorder* to_end_;
  TokenPathPool* pool_;
  StateLattice* state_lattice_;
  int32_t non_exact_capacity_;
  float initial_penalty_;
  float score_offset_;
  float beam_;
  float non_exact_penalty_;
  GenerationModelInterface::BFSIteratorOptions options_;
  int32_t iterator_type_;
  bool allow_expanded_;
  bool start_at_separator_;
  bool free_word_start_;
  bool free_character_start_;
  bool lazy_;
  bool initial_range_pruning_;
  bool initial_filter_;
  scoped_destroyable_ptr<GenerationModelInterface::BFSIterator> iterator_;
  std::set<int32_t> languages_;
  int32_t prefix_length_type_;
  std::unique_ptr<BFSPathArbiterInterface> arbiter_;
  std::unique_ptr<PathBasedStatePruner> path_pruner_;
  StateList non_exact_states_;
  std::map<int32_t, StateList> initial_states_;
  std::vector<std::string> removed_strings_;
  proto::SubStateDecoderSetting sub_setting_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BFS_DICTIONARY_STATE_DECODER_H_
