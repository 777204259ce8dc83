// Which vertices of a left-to-right lattice lead to which.
//
// Three arrays indexed by end vertex t: the reach row of t (bit s set when
// vertex s reaches t through at least one edge), the edge row of t (bit s set
// when an edge s->t was added) and the smallest start vertex of the edges
// added into t. Row t has t bits. Reachability is propagated only when an edge
// is added, so edges are expected in order of their end vertex, as every
// decoder layer adds them: an edge into s added after an edge s->t is not
// reflected in row t.
#ifndef I18N_INPUT_ENGINE_LIB_LATTICE_VERTEX_CONNECTIVITY_BITMAPS_H_
#define I18N_INPUT_ENGINE_LIB_LATTICE_VERTEX_CONNECTIVITY_BITMAPS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace i18n_input::engine::lib::lattice {

// The largest vertex index: vertices are signed 16-bit numbers.
inline constexpr int kMaxVertexIndex = 32767;

class VertexConnectivityBitmaps {
 public:
  // Records an edge s->t. Ignored unless 0 <= s < t <= kMaxVertexIndex.
  void AddEdge(int s, int t);

  // Whether an edge s->t was added (and not compacted away).
  bool HasEdge(int s, int t) const;

  // Whether s reaches t. A vertex reaches itself once an edge has ended at it
  // or at a later vertex.
  bool IsReachable(int s, int t) const;

  // Forgets every vertex from v on (nothing for a negative v).
  void ResetFrom(int v);

  // Empties the rows of the vertices strictly inside (start, end + 1) that do
  // not reach the last vertex; the start and end vertices stay as they are.
  void Compact(int start, int end);

  // The smallest start vertex of the edges added into t; kMaxVertexIndex
  // when none was (or t was compacted away).
  int GetSmallestStartVertex(int t) const;

 private:
  // A row of bits; bits at and above `size` are always zero.
  struct Row {
    std::vector<uint64_t> words;
    int size = 0;

    bool Get(int i) const { return (words[i >> 6] >> (i & 63)) & 1; }
    void Set(int i) { words[i >> 6] |= uint64_t{1} << (i & 63); }
    void Grow(int bits);
    // Length 0; the storage is kept for reuse.
    void Empty() {
      words.clear();
      size = 0;
    }
  };

  // Row t of `rows`, counting it in (the rows between were empty already).
  static Row& RowAt(std::vector<Row>* rows, size_t* count, int t);

  // Rows at and above their count are empty: a reset keeps their storage
  // in place for the vertices of the next text.
  std::vector<Row> reach_rows_;
  size_t reach_count_ = 0;
  std::vector<Row> edge_rows_;
  size_t edge_count_ = 0;
  std::vector<int16_t> smallest_start_;
};

}  // namespace i18n_input::engine::lib::lattice

#endif  // I18N_INPUT_ENGINE_LIB_LATTICE_VERTEX_CONNECTIVITY_BITMAPS_H_
