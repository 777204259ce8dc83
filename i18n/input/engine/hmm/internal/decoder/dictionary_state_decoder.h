// DictionaryStateDecoder: turns token paths into word states by exact
// dictionary lookup.
//
// For every token-lattice vertex v it enumerates, depth first and backwards
// from v, the paths of token edges that end at v. A StateArbiter feeds each
// path's token strings into an exact-match token iterator of the decoding
// generation model and prunes the search; every entry whose key is the
// whole token sequence of a path becomes one state from the path's start to
// v, added to the state lattice and to the best-path recorders. Keys are
// therefore looked up last token first.
//
// T13nDictionaryStateDecoder differs only in the word it reports: the
// schwa-deletion mark "%" is removed from the dictionary word.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_DICTIONARY_STATE_DECODER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_DICTIONARY_STATE_DECODER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"

#include "i18n/input/engine/hmm/internal/decoder/lattice_path.h"
#include "i18n/input/engine/hmm/internal/decoder/state_decoder_base.h"
#include "i18n/input/engine/hmm/internal/storage/generation_model_interface.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"

namespace i18n_input::engine::hmm {

using GenerationTokenIterator = GenerationModelInterface::TokenIterator;

// Decides which token edges may extend a path (pushed from the end vertex
// backwards) and whether the path matches a dictionary key.
class StateArbiter : public LatticeTraverseArbiter<TokenEdge, GenerationTokenIterator*> {
 public:
  static constexpr float kMinScore = -10000.0f;

  // Takes an exact-match token iterator from the model; `max_expanded` is
  // the number of expanded, non-confident tokens a path may hold; `beam`
  // (0: off) prunes paths that reach a start vertex with a score this much
  // below the best matched path segment to it.
  StateArbiter(const GenerationModelInterface& model, const SeparatorManager* separators,
               const TokenSelectionManager* token_selection_manager, int32_t max_expanded,
               float beam);

  bool Match(GenerationTokenIterator** value) override;
  bool Push(const TokenEdge& edge) override;
  void Pop() override;
  void Reset() override;

 private:
  scoped_destroyable_ptr<GenerationTokenIterator> iterator_;
  const SeparatorManager* const separators_;
  const TokenSelectionManager* const token_selection_manager_;
  const int32_t max_expanded_;
  int32_t expanded_count_ = 0;
  // No accepted edge of one enumeration starts before this vertex once an
  // accepted edge started here at a word separator.
  int32_t latest_separator_start_ = 0;
  const float beam_;
  std::vector<bool> expanded_;           // per accepted edge
  std::vector<float> scores_;            // accumulated, while the beam is on
  std::vector<int16_t> starts_;          // start vertices, while the beam is on
  size_t matched_depth_ = 0;             // scores_.size() at the last match
  std::vector<float> best_scores_;       // per start vertex
  bool may_extend_ = true;
};

class DictionaryStateDecoder : public StateDecoderBase {
 public:
  // Nothing is owned. `second_to_end_recorder` and `states_per_vertex` are
  // not used. The model may be null until SetGenerationModel.
  DictionaryStateDecoder(const TokenLattice& token_lattice, GenerationModelInterface* model,
                         const SeparatorManager& separators,
                         const TokenSelectionManager& token_selection_manager,
                         LatticeBestPathFromStartRecorder* from_start_recorder,
                         LatticeBestPathToEndRecorder* to_end_recorder,
                         LatticeBestPathToEndRecorder* second_to_end_recorder,
                         int32_t max_expanded_tokens, int32_t states_per_vertex,
                         float initial_token_penalty, float score_offset, float beam,
                         bool start_at_separator, TokenPathPool* token_path_pool,
                         StateLattice* state_lattice);
  ~DictionaryStateDecoder() override;
  static std::unique_ptr<StateDecoderBase> Create(const SubStateDecoderContext& context);

  bool GetWord(const DecodingState& state, std::string* word) const override;
  bool GetWordFingerprint(const DecodingState& state, uint16_t* fingerprint) const override;
  int GetPrimaryDataSource(const DecodingState& state) const override;
  int GetCandidateType(const DecodingState&) const override {
    return proto::CandidateStatus::STATE;
  }

  void DecodeVertexPreViterbi(int vertex) override;
  void DecodeFromPostViterbi(int, int* redo) override { *redo = kNoRedoVertex; }
  // From the start (a vertex of 0 or less) the words kept for GetWord are
  // dropped: a new text begins.
  void ResetFrom(int vertex) override;
  // Rebuilds the arbiter and the matcher over the new model.
  void SetGenerationModel(GenerationModelInterface* model) override;
  void SetTokenDictionary(TokenDictionaryInterface* dictionary) override {
    token_dictionary_ = dictionary;
  }

 protected:
  template <typename T>
  static std::unique_ptr<StateDecoderBase> CreateAs(const SubStateDecoderContext& context);

 private:
  using Matcher = LatticePathMatcher<TokenLattice, GenerationTokenIterator*>;
  class MatcherDelegate;

  // Adds the states of the entries of one matched path.
  bool OnPathMatched(GenerationTokenIterator* iterator,
                     const std::vector<lib::lattice::EdgeStub>& path);

  const TokenLattice& token_lattice_;
  GenerationModelInterface* model_;
  const SeparatorManager& separators_;
  const TokenSelectionManager& token_selection_manager_;
  LatticeBestPathFromStartRecorder* const from_start_recorder_;
  LatticeBestPathToEndRecorder* const to_end_recorder_;
  StateLattice& state_lattice_;
  TokenPathPool& token_path_pool_;
  const uint32_t max_expanded_tokens_;
  const float initial_token_penalty_;
  const float score_offset_;
  const float beam_;
  const bool start_at_separator_;
  TokenDictionaryInterface* token_dictionary_ = nullptr;
  std::unique_ptr<StateArbiter> arbiter_;
  std::unique_ptr<MatcherDelegate> delegate_;
  std::unique_ptr<Matcher> matcher_;
  // The words GetWord found, by entry id, since the text was last decoded
  // from its start or the model changed: the candidate list, the
  // composition and the filters ask for the words of the same few states
  // many times, and each ask is a reverse walk of a dictionary's trie. An
  // entry's word does not change while its state is in the lattice. Not
  // found is not kept (the model is asked again). Like the rest of the
  // engine, used from one thread at a time.
  mutable absl::flat_hash_map<uint64_t, std::string> words_;
};

class T13nDictionaryStateDecoder : public DictionaryStateDecoder {
 public:
  static constexpr char kSchwaDeletionMark[] = "%";

  using DictionaryStateDecoder::DictionaryStateDecoder;
  static std::unique_ptr<StateDecoderBase> Create(const SubStateDecoderContext& context);

  // The dictionary word without any "%".
  bool GetWord(const DecodingState& state, std::string* word) const override;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_DICTIONARY_STATE_DECODER_H_
