/*
 * Cuts and extends the two vectors so that a write or a reset leaves neither direction with
 * entries past the cut.
 */
#include "i18n/input/engine/hmm/internal/corrector/vertex_map.h"

#include <algorithm>

namespace i18n_input::engine::hmm {

void VertexMap::ResizeAndSet(std::vector<int32_t>* vertices, int index, int32_t value) {
  if (index < 0) return;
  if (static_cast<size_t>(index) < vertices->size()) {
    vertices->resize(index + 1);
    (*vertices)[index] = value;
  } else {
    // Filling up to `index` first makes push_back land exactly there.
    vertices->resize(index, -1);
    vertices->push_back(value);
  }
}

void VertexMap::ResetFromSourceVertex(int v) {
  if (v == 0) {
    source_to_correction_.resize(1);
    correction_to_source_.resize(1);
    return;
  }
  if (v < 0 || static_cast<size_t>(v) >= source_to_correction_.size()) return;
  // With {0, 1, -1, 4} and v = 3, k steps over the unmapped 2 and stops at 2, keeping {0, 1}.
  int k = v;
  while (k > 1 && source_to_correction_[k - 1] == -1) --k;
  // Only entry 0 may be left unmapped by the walk; it maps to 0.
  const int32_t last_correction = std::max(source_to_correction_[k - 1], 0);
  // Only ever shortens: growing would add zeros, which read as mapped to vertex 0.
  if (static_cast<size_t>(last_correction) + 1 < correction_to_source_.size()) {
    correction_to_source_.resize(last_correction + 1);
  }
  source_to_correction_.resize(k);
}

}  // namespace i18n_input::engine::hmm
