/*
 * Records which earlier vertices reach each vertex and which have a direct edge to it, one bit row
 * per end vertex, along with the smallest start. AddEdge merges the start's reach row into the
 * end's, so edges into a vertex must be added before edges out of it; later ones are not passed
 * on. Separate counts mark the rows in use, which lets ResetFrom keep storage that RowAt hands out
 * again.
 */
#include "i18n/input/engine/lib/lattice/vertex_connectivity_bitmaps.h"

#include <algorithm>
#include <cstddef>

namespace i18n_input::engine::lib::lattice {

void VertexConnectivityBitmaps::Row::Grow(int bits) {
  if (bits <= size) return;
  // Rounds up to whole words: 64 bits take one word, 65 take two.
  words.resize((static_cast<size_t>(bits) + 63) / 64, 0);
  size = bits;
}

VertexConnectivityBitmaps::Row& VertexConnectivityBitmaps::RowAt(std::vector<Row>* rows,
                                                                 size_t* count, int t) {
  const size_t wanted = static_cast<size_t>(t) + 1;
  if (*count < wanted) {
    if (rows->size() < wanted) rows->resize(wanted);
    *count = wanted;
  }
  return (*rows)[t];
}

void VertexConnectivityBitmaps::AddEdge(int s, int t) {
  if (s < 0 || s >= t || t > kMaxVertexIndex) return;
  if (smallest_start_.size() <= static_cast<size_t>(t)) {
    smallest_start_.resize(t + 1, kMaxVertexIndex);
  }
  smallest_start_[t] = std::min<int16_t>(smallest_start_[t], s);
  if (HasEdge(s, t)) return;

  Row& reach = RowAt(&reach_rows_, &reach_count_, t);
  reach.Grow(t);
  // Taken after RowAt, whose resize could otherwise invalidate the reference.
  const Row& from = reach_rows_[s];
  for (size_t w = 0; w < from.words.size(); ++w) reach.words[w] |= from.words[w];
  reach.Set(s);

  Row& edges = RowAt(&edge_rows_, &edge_count_, t);
  edges.Grow(t);
  edges.Set(s);
}

bool VertexConnectivityBitmaps::HasEdge(int s, int t) const {
  if (s < 0 || s >= t || static_cast<size_t>(t) >= edge_count_) return false;
  const Row& row = edge_rows_[t];
  return row.size != 0 && row.Get(s);
}

bool VertexConnectivityBitmaps::IsReachable(int s, int t) const {
  if (s > t || t < 0 || static_cast<size_t>(t) >= reach_count_) return false;
  if (s == t) return true;
  const Row& row = reach_rows_[t];
  return s >= 0 && row.size != 0 && row.Get(s);
}

void VertexConnectivityBitmaps::ResetFrom(int v) {
  if (v < 0) return;
  const size_t keep = static_cast<size_t>(v);
  // Rows are emptied before the counts drop, because RowAt doesn't clear a row it reuses.
  for (size_t i = keep; i < reach_count_; ++i) reach_rows_[i].Empty();
  for (size_t i = keep; i < edge_count_; ++i) edge_rows_[i].Empty();
  reach_count_ = std::min(reach_count_, keep);
  edge_count_ = std::min(edge_count_, keep);
  if (smallest_start_.size() > keep) smallest_start_.resize(keep);
}

void VertexConnectivityBitmaps::Compact(int start, int end) {
  const int last = static_cast<int>(reach_count_) - 1;
  // The last row is never emptied, since each IsReachable(v, last) reads it. With last = 5,
  // Compact(1, 3) visits vertices 2 and 3.
  const int stop = std::min(end + 1, last);
  for (int v = std::max(start + 1, 0); v < stop; ++v) {
    if (IsReachable(v, last)) continue;
    reach_rows_[v].Empty();
    if (static_cast<size_t>(v) < edge_count_) edge_rows_[v].Empty();
    if (static_cast<size_t>(v) < smallest_start_.size()) smallest_start_[v] = kMaxVertexIndex;
  }
}

int VertexConnectivityBitmaps::GetSmallestStartVertex(int t) const {
  if (t < 0 || static_cast<size_t>(t) >= smallest_start_.size()) return kMaxVertexIndex;
  return smallest_start_[t];
}

}  // namespace i18n_input::engine::lib::lattice
