#include "i18n/input/engine/lib/lattice/vertex_connectivity_bitmaps.h"

#include <algorithm>
#include <cstddef>

namespace i18n_input::engine::lib::lattice {

void VertexConnectivityBitmaps::Row::Grow(int bits, std::vector<std::vector<uint64_t>>* spare) {
  if (bits <= size) return;
  if (words.capacity() == 0 && !spare->empty()) {
    words = std::move(spare->back());
    spare->pop_back();
  }
  words.resize((static_cast<size_t>(bits) + 63) / 64, 0);
  size = bits;
}

void VertexConnectivityBitmaps::AddEdge(int s, int t) {
  if (s < 0 || s >= t || t > kMaxVertexIndex) return;
  if (smallest_start_.size() <= static_cast<size_t>(t)) {
    smallest_start_.resize(t + 1, kMaxVertexIndex);
  }
  smallest_start_[t] = std::min<int16_t>(smallest_start_[t], s);
  if (HasEdge(s, t)) return;

  if (reach_rows_.size() <= static_cast<size_t>(t)) reach_rows_.resize(t + 1);
  Row& reach = reach_rows_[t];
  reach.Grow(t, &spare_);
  const Row& from = reach_rows_[s];
  for (size_t w = 0; w < from.words.size(); ++w) reach.words[w] |= from.words[w];
  reach.Set(s);

  if (edge_rows_.size() <= static_cast<size_t>(t)) edge_rows_.resize(t + 1);
  edge_rows_[t].Grow(t, &spare_);
  edge_rows_[t].Set(s);
}

bool VertexConnectivityBitmaps::HasEdge(int s, int t) const {
  if (s < 0 || s >= t || static_cast<size_t>(t) >= edge_rows_.size()) return false;
  const Row& row = edge_rows_[t];
  return row.size != 0 && row.Get(s);
}

bool VertexConnectivityBitmaps::IsReachable(int s, int t) const {
  if (s > t || t < 0 || static_cast<size_t>(t) >= reach_rows_.size()) return false;
  if (s == t) return true;
  const Row& row = reach_rows_[t];
  return s >= 0 && row.size != 0 && row.Get(s);
}

void VertexConnectivityBitmaps::ResetFrom(int v) {
  if (v < 0) return;
  const size_t keep = static_cast<size_t>(v);
  // The dropped rows' storage is kept for the rows grown next.
  for (std::vector<Row>* rows : {&reach_rows_, &edge_rows_}) {
    for (size_t i = keep; i < rows->size() && spare_.size() < kMaxSpare; ++i) {
      Row& row = (*rows)[i];
      if (row.words.capacity() == 0) continue;
      row.words.clear();
      spare_.push_back(std::move(row.words));
    }
  }
  if (reach_rows_.size() > keep) reach_rows_.resize(keep);
  if (edge_rows_.size() > keep) edge_rows_.resize(keep);
  if (smallest_start_.size() > keep) smallest_start_.resize(keep);
}

void VertexConnectivityBitmaps::Compact(int start, int end) {
  const int last = static_cast<int>(reach_rows_.size()) - 1;
  const int stop = std::min(end + 1, last);
  for (int v = std::max(start + 1, 0); v < stop; ++v) {
    if (IsReachable(v, last)) continue;
    reach_rows_[v].Empty();
    if (static_cast<size_t>(v) < edge_rows_.size()) edge_rows_[v].Empty();
    if (static_cast<size_t>(v) < smallest_start_.size()) smallest_start_[v] = kMaxVertexIndex;
  }
}

int VertexConnectivityBitmaps::GetSmallestStartVertex(int t) const {
  if (t < 0 || static_cast<size_t>(t) >= smallest_start_.size()) return kMaxVertexIndex;
  return smallest_start_[t];
}

}  // namespace i18n_input::engine::lib::lattice
