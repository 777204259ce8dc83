// The correction model of Korean input, registered as
// "KoreanCorrectionModel". It works on single letters of its alphabet: every
// input edge whose text is one alphabet letter is copied unchanged, and
// around the confident letter of the vertex it offers a letter typed in
// addition (missing), a letter typed in excess (redundancy) and a wrongly
// typed letter (replacement). Its corrections carry the language KOREAN, so
// that only Korean or language-neutral token dictionaries match them. It
// keeps no state between vertices.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_KOREAN_CORRECTION_MODEL_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_KOREAN_CORRECTION_MODEL_H_

#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/corrector/correction_model_interface.h"

namespace i18n_input::engine::hmm {

class KoreanCorrectionModel : public CorrectionModelInterface {
 public:
  // The language of Korean corrections.
  static constexpr int32_t kKoreanLanguage = 9;

  // Takes the penalty (field 1) and the alphabet (field 2, split into UTF-8
  // characters and sorted by bytes, duplicates kept).
  explicit KoreanCorrectionModel(const proto::CorrectionModelSetting& setting);

  void CorrectInputVertex(const InputLattice& input_lattice, const SeparatorManager& separators,
                          const VertexMap& vertex_map, int v,
                          CorrectionLattice* correction_lattice) override;
  // False for an edge that names no input edge.
  bool GetReversedOriginalInputPath(const InputLattice& input_lattice,
                                    const SeparatorManager& separators, const CorrectionEdge& edge,
                                    std::vector<lib::lattice::EdgeStub>* path) const override;

  const std::vector<std::string>& alphabet() const { return alphabet_; }

 private:
  std::vector<std::string> alphabet_;
  float penalty_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_KOREAN_CORRECTION_MODEL_H_
