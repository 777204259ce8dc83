// InputUnit: a token's reference to one edge of the input lattice.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_INPUT_UNIT_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_INPUT_UNIT_H_

#include <string>

#include "i18n/input/engine/hmm/internal/decoder/input_edge.h"

namespace i18n_input::engine::hmm {

// Refers to an input edge, or to nothing. It does not own the edge, which
// stays valid while the input lattice keeps the edge's end vertex.
class InputUnit {
 public:
  InputUnit() = default;
  explicit InputUnit(const InputEdge* edge) : edge_(edge) {}

  // The edge's second text (that of the confident alternative of its step)
  // when `confident`, else its first text; empty without an edge.
  std::string GetString(bool confident) const;

  const InputEdge* edge() const { return edge_; }
  void set_edge(const InputEdge* edge) { edge_ = edge; }

 private:
  const InputEdge* edge_ = nullptr;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_INPUT_UNIT_H_
