// Vertex spans and edge references of the input engine's lattices.
#ifndef I18N_INPUT_ENGINE_LIB_LATTICE_RANGE_H_
#define I18N_INPUT_ENGINE_LIB_LATTICE_RANGE_H_

#include <algorithm>
#include <cstdint>

namespace i18n_input::engine::lib::lattice {

// The half-open span [start, end) of lattice vertices: a selection, a
// composition, a bulk input or the vertices a search path covers.
struct Range {
  int32_t start = 0;
  int32_t end = 0;
};

inline bool operator==(const Range& a, const Range& b) {
  return a.start == b.start && a.end == b.end;
}
inline bool operator!=(const Range& a, const Range& b) { return !(a == b); }

// The intersection of `a` and `b` is [the larger start, the smaller end).
// Answers whether it is not empty and, only then and when `out` is given,
// writes it to `out`.
inline bool IntersectRange(const Range& a, const Range& b, Range* out = nullptr) {
  const Range both{std::max(a.start, b.start), std::min(a.end, b.end)};
  if (both.start >= both.end) return false;
  if (out != nullptr) *out = both;
  return true;
}

// One lattice edge named by the vertex at which it ends and its index among
// the in-edges of that vertex. Breadth-first searches list a path's edges as
// stubs, last edge first.
struct EdgeStub {
  int32_t end_vertex = 0;
  int32_t edge_index = 0;
};

inline bool operator==(const EdgeStub& a, const EdgeStub& b) {
  return a.end_vertex == b.end_vertex && a.edge_index == b.edge_index;
}
inline bool operator!=(const EdgeStub& a, const EdgeStub& b) { return !(a == b); }

}  // namespace i18n_input::engine::lib::lattice

#endif  // I18N_INPUT_ENGINE_LIB_LATTICE_RANGE_H_
