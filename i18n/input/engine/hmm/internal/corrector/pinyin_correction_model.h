// The correction model of Pinyin input, registered as
// "PinyinCorrectionModel". At every input vertex it copies the confident
// unit unchanged and offers four typing errors around it: two units swapped,
// a unit typed in excess, a letter left out, and a unit replaced through the
// replacement table (field 6). Its corrections carry the language CHINESE.
//
// Unlike the other models it ranks the corrections by the token language
// model: the uncorrected dictionary tokens (through ShouldPrune) and the
// corrections (through Rank) become states of a token-level Viterbi search,
// restarted at every vertex without a confident unit (the base), and only
// corrections that end one of the n best paths at the current vertex are
// offered. Without a language model it offers none.
//
// Its per-vertex entries (exact-reach flags, token states, base vertices)
// grow by one with every CorrectInputVertex and are cut back to the vertex
// being corrected, so a repeated or resumed correction rebuilds them.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_PINYIN_CORRECTION_MODEL_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_PINYIN_CORRECTION_MODEL_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/corrector/correction_model_interface.h"
#include "i18n/input/engine/hmm/internal/corrector/token_viterbi_decoder.h"

namespace i18n_input::engine::hmm {

class PinyinCorrectionModel : public CorrectionModelInterface {
 public:
  // The language of Pinyin corrections.
  static constexpr int32_t kChineseLanguage = 16;

  explicit PinyinCorrectionModel(const proto::CorrectionModelSetting& setting);
  ~PinyinCorrectionModel() override;

  void CorrectInputVertex(const InputLattice& input_lattice, const SeparatorManager& separators,
                          const VertexMap& vertex_map, int v,
                          CorrectionLattice* correction_lattice) override;
  bool GetReversedOriginalInputPath(const InputLattice& input_lattice,
                                    const SeparatorManager& separators, const CorrectionEdge& edge,
                                    std::vector<lib::lattice::EdgeStub>* path) const override;
  // Keeps corrections of one edit; an uncorrected token becomes a state of
  // the search and is dropped.
  bool ShouldPrune(int edit_distance, int start_vertex, float score, const TokenValue& value,
                   const TokenDictionaryInterface* dictionary) override;
  // Keeps the corrections that end one of the n best paths at the vertex,
  // by start vertex and score.
  void Rank(std::vector<TokenEdge>* edges, const TokenDictionaryInterface* dictionary) override;
  void SetLanguageModel(const LanguageModelReaderBase* language_model) override;

  // Whether input vertex u is reached by uncorrected tokens from the start
  // of the search.
  bool exact_reach(int u) const {
    return u >= 0 && static_cast<size_t>(u) < exact_reach_.size() && exact_reach_[u];
  }
  // The vertex the current search starts at.
  int base_vertex() const { return base_vertices_.empty() ? 0 : base_vertices_.back(); }

 private:
  // What the typo operations share.
  struct VertexContext {
    const InputLattice& input_lattice;
    const SeparatorManager& separators;
    const VertexMap& vertex_map;
    int v;
    // The confident edges of v and of its start (kNoEdgeIndex for none).
    uint32_t k1;
    uint32_t k2;
    CorrectionLattice* correction_lattice;
  };

  void CorrectMisorderTypo(const VertexContext& context);
  void CorrectRedundancyTypo(const VertexContext& context);
  void CorrectMissingTypo(const VertexContext& context);
  void CorrectReplacingTypo(const VertexContext& context);
  // Adds a correction of one edit from input vertex `start` to the new
  // correction vertex; nothing when `start` has no correction vertex.
  static void AddCorrectedInputEdge(const VertexContext& context, float score, std::string text,
                                    int start, uint32_t first, uint32_t second,
                                    CorrectionType type);
  // The token's text, or "" unless the dictionary gives exactly one.
  static std::string GetTokenStringFromTokenValue(const TokenValue& value,
                                                  const TokenDictionaryInterface* dictionary);
  int GetEndVertexIndex() const { return static_cast<int>(exact_reach_.size()) - 1; }
  // Makes a state of the search ending at the current vertex.
  void AddState(uint32_t word_id, float score, int from, int to);

  std::vector<bool> exact_reach_;
  const proto::CorrectionModelSetting setting_;
  std::unique_ptr<TokenViterbiDecoderDelegate> delegate_;
  std::unique_ptr<TokenViterbiDecoder> decoder_;
  std::vector<std::vector<std::unique_ptr<TokenState>>> token_states_;
  std::vector<int16_t> base_vertices_;
  const LanguageModelReaderBase* language_model_ = nullptr;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_PINYIN_CORRECTION_MODEL_H_
