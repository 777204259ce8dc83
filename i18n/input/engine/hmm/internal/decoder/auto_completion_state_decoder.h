// The auto-completion state decoder: after the Viterbi pass it takes the
// text typed since the last character token as prefixes (from the confident
// state at the last vertex and from the best Viterbi paths), looks each up
// in the prediction generation model, scores every longer word by how much
// of it the prefix covers and adds the best completions as states ending at
// the last vertex (candidate type AUTO_COMPLETION), then asks for a new
// Viterbi pass from the last vertex. Completions never enter the Viterbi
// search themselves.
//
// References given at construction are not owned and outlive the decoder;
// the prediction model is never replaced.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_AUTO_COMPLETION_STATE_DECODER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_AUTO_COMPLETION_STATE_DECODER_H_

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/decoder/state_decoder_base.h"
#include "i18n/input/engine/hmm/internal/decoder/viterbi_decoder.h"
#include "i18n/input/engine/hmm/internal/storage/generation_model_interface.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/lib/lattice/lattice_best_path_recorder.h"
#include "i18n/input/engine/lib/lattice/range.h"

namespace i18n_input::engine::hmm {

class AutoCompletionStateDecoder : public StateDecoderBase {
 public:
  static constexpr char kEOWToken[] = "}";
  static constexpr char kEOWTokenChar = '}';
  static constexpr int kPrimaryDataSource = 250;

  struct Prefix {
    virtual ~Prefix() = default;
    std::string text;
    float score = 0;
    int32_t start = 0;
    int32_t path_length = 0;
    // -1 until the token path is saved.
    int32_t path_offset = -1;
  };
  struct ConfidentPrefix : Prefix {};
  struct ViterbiPrefix : Prefix {
    float path_score = 0;
    int32_t source = 0;
    // The path's states in text order; those from `first` on form the prefix.
    std::vector<const DecodingState*> states;
    size_t first = 0;
  };
  struct Suggestion {
    Prefix* prefix = nullptr;
    GenerationModelInterface::EntryData entry;
    // The word, held by the decoder's completion lists (or by the caller of
    // KeepBestSuggestions) while the suggestion is used.
    absl::string_view word;
    float completion_score = 0;
    float total = 0;
  };
  // A word a prefix lookup yields, with the entry it is suggested with.
  struct Completion {
    std::string word;
    GenerationModelInterface::EntryData entry;
  };

  AutoCompletionStateDecoder(const TokenLattice& token_lattice,
                             GenerationModelInterface* prediction_model,
                             const ViterbiDecoder* viterbi,
                             LatticeBestPathFromStartRecorder* from_start,
                             LatticeBestPathToEndRecorder* to_end, float score_offset,
                             int32_t min_prefix_length, int32_t max_prefixes,
                             int32_t completions_kept, float completion_weight,
                             float completion_constant, TokenPathPool* pool,
                             StateLattice* state_lattice);
  ~AutoCompletionStateDecoder() override;

  // The registry's creator: DecoderSetting fields 37 and 31, sub-setting
  // fields 3, 4, 17 and 5.
  static std::unique_ptr<StateDecoderBase> Create(const SubStateDecoderContext& context);

  bool GetWord(const DecodingState& state, std::string* word) const override;
  bool GetWordFingerprint(const DecodingState& state, uint16_t* fingerprint) const override;
  int GetPrimaryDataSource(const DecodingState& state) const override;
  int GetCandidateType(const DecodingState& state) const override;

  // Adds nothing.
  void DecodeVertexPreViterbi(int vertex) override;
  // Adds the completions; `redo` receives the last vertex once prefixes
  // were looked for, else kNoRedoVertex.
  void DecodeFromPostViterbi(int vertex, int* redo) override;
  // Forgets the completions of the prefixes that end at `vertex` or later.
  void ResetFrom(int vertex) override;
  // Called once the engine's models are refreshed; the completions keep
  // coming from the prediction model, looked up anew from then on.
  void SetGenerationModel(GenerationModelInterface* model) override;
  // Rebuilds the end-of-word token set from the dictionary.
  void SetTokenDictionary(TokenDictionaryInterface* dictionary) override;

  // The span the prefixes may come from: empty when the last vertex's best
  // token is a character token or the last vertex holds no state; its end
  // leaves out a final end-of-word state.
  lib::lattice::Range GetPrefixRange() const;

  // completion = prefix score + (weight × (prefix bytes ÷ word bytes − 1) +
  // constant) with the bracket one fused multiply-add.
  static float CompletionScore(float prefix_score, size_t prefix_bytes, size_t word_bytes,
                               float weight, float constant);

  // Keeps the `kept` best suggestions (all when negative), best first, in
  // the order a stable sort by total would give them.
  static void KeepBestSuggestions(int32_t kept, std::vector<Suggestion>* suggestions);

 private:
  void GetPrefixFromConfidentDecodingState(std::vector<std::unique_ptr<Prefix>>* prefixes) const;
  void GetPrefixesFromViterbiDecoder(const lib::lattice::Range& range,
                                     std::vector<std::unique_ptr<Prefix>>* prefixes) const;
  // Fills `suggestions_`: one per distinct word.
  void GetSuggestions(const std::vector<std::unique_ptr<Prefix>>& prefixes);
  // The completions of `text` (a prefix that ends at vertex `end`): every
  // word of the prediction model longer than it that begins with it, once,
  // with the first entry the lookup gives for it that is not marked
  // offensive, in the lookup's order. `based` tells whether they were taken
  // from the completions of a shorter prefix already known.
  const std::vector<Completion>& CompletionsOf(const std::string& text, int end, bool* based);
  bool AddViterbiPrefixToTokenPathPool(ViterbiPrefix* prefix);

  const TokenLattice& token_lattice_;
  GenerationModelInterface* const model_;
  const ViterbiDecoder* const viterbi_;
  LatticeBestPathFromStartRecorder* from_start_;
  LatticeBestPathToEndRecorder* to_end_;
  const float score_offset_;
  const int32_t min_prefix_length_;
  const int32_t max_prefixes_;
  const int32_t completions_kept_;
  const float completion_weight_;
  const float completion_constant_;
  TokenPathPool* pool_;
  StateLattice* state_lattice_;
  scoped_destroyable_ptr<GenerationModelInterface::WordIterator> word_iterator_;
  std::set<uint64_t> eow_tokens_;
  // The completions of the prefixes looked up since the word typed began,
  // shortest first: the words that begin with a prefix are those of a
  // shorter prefix it extends that begin with it, in the same order, so a
  // keystroke filters the last list instead of walking the dictionary again.
  // A list is dropped with the vertex its prefix ends at (ResetFrom: a
  // letter taken back or a new input), and all of them when the models are
  // refreshed.
  struct CompletionList {
    std::string prefix;
    int end = 0;
    std::vector<Completion> completions;
  };
  std::vector<std::unique_ptr<CompletionList>> completion_lists_;
  // Scratch, reused between keystrokes: the suggestions of one pass, the
  // suggestion of each word found and the words of a lookup.
  std::vector<Suggestion> suggestions_;
  absl::flat_hash_map<absl::string_view, size_t> by_word_;
  absl::flat_hash_set<std::string> looked_up_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_AUTO_COMPLETION_STATE_DECODER_H_
