#include "i18n/input/engine/lib/lattice/vertex_connectivity_bitmaps.h"

#include <algorithm>
#include <cstddef>

namespace i18n_input::engine::lib::lattice {

void VertexConnectivityBitmaps::Row::Grow(int bits) {
  if (bits <= size) return;
  const size_t count = (static_cast<size_t>(bits) + 63) / 64;
  while (words.size() < count) words.push_back(0);
  size = bits;
}

void VertexConnectivityBitmaps::Extend(size_t n) {
  if (reach_rows_.size() < n) {
    reach_rows_.resize(n);
    edge_rows_.resize(n);
    smallest_start_.resize(n);
  }
  for (size_t i = size_; i < n; ++i) smallest_start_[i] = kMaxVertexIndex;
  size_ = n;
}

void VertexConnectivityBitmaps::AddEdge(int s, int t) {
  if (s < 0 || s >= t || t > kMaxVertexIndex) return;
  if (size_ <= static_cast<size_t>(t)) Extend(t + 1);
  smallest_start_[t] = std::min<int16_t>(smallest_start_[t], s);
  if (HasEdge(s, t)) return;

  Row& reach = reach_rows_[t];
  reach.Grow(t);
  const Row& from = reach_rows_[s];
  for (size_t w = 0; w < from.words.size(); ++w) reach.words[w] |= from.words[w];
  reach.Set(s);

  edge_rows_[t].Grow(t);
  edge_rows_[t].Set(s);
}

bool VertexConnectivityBitmaps::HasEdge(int s, int t) const {
  if (s < 0 || s >= t || static_cast<size_t>(t) >= size_) return false;
  const Row& row = edge_rows_[t];
  return row.size != 0 && row.Get(s);
}

bool VertexConnectivityBitmaps::IsReachable(int s, int t) const {
  if (s > t || t < 0 || static_cast<size_t>(t) >= size_) return false;
  if (s == t) return true;
  const Row& row = reach_rows_[t];
  return s >= 0 && row.size != 0 && row.Get(s);
}

void VertexConnectivityBitmaps::ResetFrom(int v) {
  if (v < 0 || static_cast<size_t>(v) >= size_) return;
  const size_t keep = static_cast<size_t>(v);
  // The dropped rows keep their storage for the rows grown next, up to a
  // bound.
  const size_t kept = std::max(keep, std::min(size_, kMaxKeptRows));
  for (size_t i = keep; i < kept; ++i) {
    reach_rows_[i].Empty();
    edge_rows_[i].Empty();
  }
  if (reach_rows_.size() > kept) {
    reach_rows_.resize(kept);
    edge_rows_.resize(kept);
    smallest_start_.resize(kept);
  }
  size_ = keep;
}

void VertexConnectivityBitmaps::Compact(int start, int end) {
  const int last = static_cast<int>(size_) - 1;
  const int stop = std::min(end + 1, last);
  for (int v = std::max(start + 1, 0); v < stop; ++v) {
    if (IsReachable(v, last)) continue;
    reach_rows_[v].Empty();
    edge_rows_[v].Empty();
    smallest_start_[v] = kMaxVertexIndex;
  }
}

int VertexConnectivityBitmaps::GetSmallestStartVertex(int t) const {
  if (t < 0 || static_cast<size_t>(t) >= size_) return kMaxVertexIndex;
  return smallest_start_[t];
}

}  // namespace i18n_input::engine::lib::lattice
