/*
 * Hands out a copy of an edge's text, so the result outlives the edge.
 */
#include "i18n/input/engine/hmm/internal/decoder/input_unit.h"

namespace i18n_input::engine::hmm {

std::string InputUnit::GetString(bool confident) const {
  if (edge_ == nullptr) return std::string();
  return confident ? edge_->second_text : edge_->first_text;
}

}  // namespace i18n_input::engine::hmm
