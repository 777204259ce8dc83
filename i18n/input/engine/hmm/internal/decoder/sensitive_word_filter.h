// SensitiveWordFilter: keeps next-word prediction from completing or
// continuing offensive text. Prepare() examines the best decoded sentence
// ending at every input vertex against the sensitive-word blacklist and
// remembers which vertices are already tainted; ShouldPerformPrediction()
// vetoes prediction when the input itself ends in a word that blocks it;
// ShouldFilter(text) tells whether a prediction text, alone or joined with
// the words typed before it, must be dropped.
//
// The blacklist's flag bits: 1 sensitive, 2 always filtered, 4 blocks
// prediction at the end of the input. Without a blacklist everything passes.
// The lattice, decoder, model, separators and blacklist are not owned and
// must outlive the filter (the blacklist until it is replaced). The answers
// describe the input as of the last Prepare().
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_SENSITIVE_WORD_FILTER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_SENSITIVE_WORD_FILTER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/decoder/decoding_state.h"
#include "i18n/input/engine/hmm/internal/decoder/input_decoder.h"
#include "i18n/input/engine/hmm/internal/decoder/separator_manager.h"
#include "i18n/input/engine/hmm/internal/storage/bloom_filter_blacklist.h"
#include "i18n/input/engine/hmm/internal/storage/generation_model_interface.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/decoder/viterbi_decoder.h"

namespace i18n_input::engine::hmm {

// The input by which typed text from `start` to `end` is fed to a
// breadth-first word iterator: weight 0, no input units, edge index 0; it
// may start, extend and be extended.
BFSIteratorInput TypedTextInput(int start, int end, absl::string_view text);

class SensitiveWordFilter {
 public:
  using StatePath = lib::viterbi::Path<DecodingState>;

  SensitiveWordFilter(const InputLattice* input_lattice, const StateViterbiDecoder* decoder,
                      const GenerationModelInterface* generation_model,
                      const SeparatorManager* separators);

  // May be null (no blacklist).
  void SetBlacklist(const BloomFilterBlacklist* blacklist) { blacklist_ = blacklist; }

  // With a blacklist: examines the input up to the lattice's last vertex.
  void Prepare();
  bool ShouldPerformPrediction() const;
  // Whether the prediction `text` must be dropped.
  bool ShouldFilter(absl::string_view text);
  // The last vertex u in [1, current vertex] with a separator above 1; 0
  // when there is none.
  int FindPreviousSegmentBoundary() const;
  // The input text between vertices i and j (empty outside the input).
  absl::string_view GetInputString(int i, int j) const;

  int current_vertex() const { return current_vertex_; }
  bool IsTainted(int vertex) const;

 private:
  void PrepareInternal(int vertex);
  // The first non-empty best path at `vertex` that does not end in an
  // auto-completion; null when there is none.
  const StatePath* BestWordPath(int vertex) const;
  int32_t Flag(absl::string_view text) const { return blacklist_->GetSensitiveFlag(text); }

  const InputLattice* input_lattice_;
  const StateViterbiDecoder* decoder_;
  const GenerationModelInterface* generation_model_;
  const SeparatorManager* separators_;
  const BloomFilterBlacklist* blacklist_ = nullptr;
  int current_vertex_ = -1;
  scoped_destroyable_ptr<GenerationModelInterface::BFSIterator> word_iterator_;
  std::vector<std::vector<StatePath>> best_paths_;
  std::vector<bool> tainted_;
  bool blocked_ = false;
  std::string input_text_;
  std::vector<int> offsets_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_SENSITIVE_WORD_FILTER_H_
