// The correction model of Latin-script input, registered as
// "LatinCorrectionModel". Every edge it makes is one correction: around each
// confident unit, the unit dropped as excess, swapped with the unit before
// it, and a letter of the alphabet inserted before it; around the vertex's
// first confident unit, optionally, alphabet letters in its place and letter
// case conversions. Corrections keep the language and category of the input
// they replace.
//
// Case conversion carries a pending word edge from the last word start: the
// word so far in upper case, offered as soon as one of its units had a lower
// case letter. After ResetFrom the pending edge is dropped when it covers a
// dropped vertex and is rebuilt from the confident units of the input
// lattice at the next vertex inside the word, so it never holds text that
// is no longer typed.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_LATIN_CORRECTION_MODEL_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_LATIN_CORRECTION_MODEL_H_

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/corrector/correction_model_interface.h"

namespace i18n_input::engine::hmm {

class LatinCorrectionModel : public CorrectionModelInterface {
 public:
  explicit LatinCorrectionModel(const proto::CorrectionModelSetting& setting);

  void CorrectInputVertex(const InputLattice& input_lattice, const SeparatorManager& separators,
                          const VertexMap& vertex_map, int v,
                          CorrectionLattice* correction_lattice) override;
  // Always true for an edge whose input is still in the lattice.
  bool GetReversedOriginalInputPath(const InputLattice& input_lattice,
                                    const SeparatorManager& separators,
                                    const CorrectionEdge& edge,
                                    std::vector<lib::lattice::EdgeStub>* path) const override;
  void ResetFrom(int v) override;

  // The pending word edge, or null.
  const CorrectionEdge* pending_word_edge() const { return pending_word_edge_.get(); }

 private:
  // Context of the vertex being corrected.
  struct VertexContext {
    const InputLattice& input_lattice;
    const SeparatorManager& separators;
    const VertexMap& vertex_map;
    int v;
    int16_t c;
    CorrectionLattice* correction_lattice;
  };

  void ApplyReplacementCorrection(const VertexContext& context, uint32_t k0);
  void ApplyCaseConversion(const VertexContext& context, uint32_t k0);
  // Adds an edge of distance 1 from the correction vertex of input vertex
  // `start` to the vertex being corrected, with the input type, language
  // and category of `source`; nothing when `start` has no correction vertex.
  static void AddEdge(const VertexContext& context, int start, uint32_t first, uint32_t second,
                      const InputEdge& source, std::string text, float score,
                      CorrectionType type);
  // The pending word edge of the word that ends at input vertex `u`, up to
  // and including u, built from the confident units since the word start.
  std::unique_ptr<CorrectionEdge> RebuildPendingWordEdge(const VertexContext& context,
                                                         int u) const;
  // The input vertex at which a word ends at `u` is a word start: 0 or a
  // separator.
  static bool IsWordStart(const SeparatorManager& separators, int u) {
    return u == 0 || separators.IsSeparator(u);
  }

  std::vector<std::string> alphabet_;
  std::set<std::string> texts_seen_;
  float penalty_;
  float case_penalty_;
  bool make_replacements_;
  bool make_case_conversions_;
  std::unique_ptr<CorrectionEdge> pending_word_edge_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_LATIN_CORRECTION_MODEL_H_
