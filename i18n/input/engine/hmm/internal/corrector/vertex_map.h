// VertexMap: the two-way map between the vertices of the input lattice and
// those of the auto-corrector's correction lattice. Vertex 0 of the two
// lattices correspond; a vertex that is not mapped reads -1. The
// auto-corrector writes it; the correction models read source_to_correction
// to find where a correction edge starts.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_VERTEX_MAP_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_VERTEX_MAP_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace i18n_input::engine::hmm {

class VertexMap {
 public:
  VertexMap() : source_to_correction_(1, 0), correction_to_source_(1, 0) {}

  // The correction vertex made for input vertex `v`, or -1.
  int32_t SourceToCorrection(int v) const { return Lookup(source_to_correction_, v); }
  // The input vertex correction vertex `v` was made for, or -1.
  int32_t CorrectionToSource(int v) const { return Lookup(correction_to_source_, v); }

  // Maps input vertex `source` to correction vertex `correction` and back;
  // whatever lay beyond either index is dropped.
  void Set(int source, int correction) {
    ResizeAndSet(&source_to_correction_, source, correction);
    ResizeAndSet(&correction_to_source_, correction, source);
  }

  // Forgets the input vertices from `v` on and the correction vertices made
  // for them: the map is cut back to the last mapped input vertex before v.
  void ResetFromSourceVertex(int v);

  // Sets entry `index` to `value` and drops what lies beyond it; entries
  // between the old end and `index` become -1. A negative index changes
  // nothing.
  static void ResizeAndSet(std::vector<int32_t>* vertices, int index, int32_t value);

  const std::vector<int32_t>& source_to_correction() const { return source_to_correction_; }
  const std::vector<int32_t>& correction_to_source() const { return correction_to_source_; }

 private:
  static int32_t Lookup(const std::vector<int32_t>& vertices, int v) {
    return v >= 0 && static_cast<size_t>(v) < vertices.size() ? vertices[v] : -1;
  }

  std::vector<int32_t> source_to_correction_;
  std::vector<int32_t> correction_to_source_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_VERTEX_MAP_H_
