// Lattice: the left-to-right lattice of every layer of the input decoder.
//
// Vertices are input positions (signed 16-bit, at most kMaxVertexIndex);
// every edge spans [start, end) with start < end. For each end vertex the
// lattice keeps only the best in-edges, in a TopNVector of the edge type
// ordered by Compare and bounded by the in-edge limit, and it keeps the
// connectivity bitmaps so that reachability is one bit test.
//
// The in-edge limit is a signed number taken as unsigned when an in-edge
// vector is created: a negative limit keeps every edge, and a new lattice,
// with limit 0, keeps none until its owner sets the limit. A changed limit
// applies to in-edge vectors created afterwards.
//
// Pointers to edges stay valid until their vertex is truncated or compacted,
// or their vector reorganises itself on a later push.
//
// An edge type tells its vertices through LatticeEdgeTraits; the default
// reads the members `from` and `to`.
#ifndef I18N_INPUT_ENGINE_LIB_LATTICE_LATTICE_H_
#define I18N_INPUT_ENGINE_LIB_LATTICE_LATTICE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "i18n/input/engine/lib/lattice/top_n_vector.h"
#include "i18n/input/engine/lib/lattice/vertex_connectivity_bitmaps.h"

namespace i18n_input::engine::lib::lattice {

template <typename Edge>
struct LatticeEdgeTraits {
  static int StartVertex(const Edge& edge) { return edge.from; }
  static int EndVertex(const Edge& edge) { return edge.to; }
};

template <typename Edge, typename Compare, bool kReserve>
class Lattice {
 public:
  using InEdges = TopNVector<Edge, Compare, kReserve>;
  using Traits = LatticeEdgeTraits<Edge>;

  Lattice() = default;
  Lattice(const Lattice&) = delete;
  Lattice& operator=(const Lattice&) = delete;

  // Adds an edge; false, with nothing changed, unless
  // 0 <= start < end <= kMaxVertexIndex. An accepted edge raises the vertex
  // count and enters the bitmaps even when its vertex keeps no edge.
  bool AddEdge(Edge edge) {
    const int start = Traits::StartVertex(edge);
    const int end = Traits::EndVertex(edge);
    if (start < 0 || start >= end || end > kMaxVertexIndex) return false;
    if (in_edges_.size() <= static_cast<size_t>(end)) in_edges_.resize(end + 1);
    std::unique_ptr<InEdges>& edges = in_edges_[end];
    if (edges == nullptr) {
      // A vector a reset emptied, when it keeps as many edges.
      if (!spare_.empty() && spare_.back()->limit() == static_cast<uint32_t>(in_edge_limit_)) {
        edges = std::move(spare_.back());
        spare_.pop_back();
      } else {
        edges = std::make_unique<InEdges>(static_cast<uint32_t>(in_edge_limit_));
      }
    }
    edges->push(std::move(edge));
    vertex_count_ = std::max<uint64_t>(vertex_count_, static_cast<uint64_t>(end) + 1);
    bitmaps_.AddEdge(start, end);
    return true;
  }

  // Truncates the lattice to the vertices below v; nothing when v is not
  // below the vertex count (or negative).
  void ResetFrom(int v) {
    if (v < 0 || static_cast<uint64_t>(v) >= vertex_count_) return;
    // The dropped vertices' vectors are kept, emptied, for the edges added
    // next (a romanizer resets and refills the lattice for every word).
    for (size_t i = static_cast<size_t>(v); i < in_edges_.size(); ++i) {
      if (in_edges_[i] == nullptr || spare_.size() >= kMaxSpare) continue;
      in_edges_[i]->clear();
      spare_.push_back(std::move(in_edges_[i]));
    }
    in_edges_.resize(std::min<size_t>(in_edges_.size(), v));
    bitmaps_.ResetFrom(v);
    vertex_count_ = v;
  }

  // Drops the vertices strictly inside the range [start, end] that lie on no
  // path to the last vertex; start, end and everything outside are untouched.
  void Compact(int start, int end) {
    const int last = last_vertex();
    const int stop = std::min(end + 1, last);
    for (int v = std::max(start + 1, 0); v < stop; ++v) {
      if (last != 0 && !bitmaps_.IsReachable(v, last) &&
          static_cast<size_t>(v) < in_edges_.size()) {
        in_edges_[v].reset();
      }
    }
    bitmaps_.Compact(start, end);
  }

  // One more than the largest end vertex ever added; 0 for an empty lattice.
  uint64_t vertex_count() const { return vertex_count_; }
  // The vertex count - 1, or 0 for an empty lattice.
  int last_vertex() const { return vertex_count_ == 0 ? 0 : static_cast<int>(vertex_count_ - 1); }

  int in_edge_limit() const { return in_edge_limit_; }
  void set_in_edge_limit(int limit) { in_edge_limit_ = limit; }

  // The in-edges kept at v, or none.
  const InEdges* in_edges(int v) const {
    if (v < 0 || static_cast<uint64_t>(v) >= vertex_count_ ||
        static_cast<size_t>(v) >= in_edges_.size()) {
      return nullptr;
    }
    return in_edges_[v].get();
  }
  InEdges* mutable_in_edges(int v) {
    return const_cast<InEdges*>(static_cast<const Lattice*>(this)->in_edges(v));
  }

  int in_edge_count(int v) const {
    const InEdges* edges = in_edges(v);
    return edges == nullptr ? 0 : static_cast<int>(edges->size());
  }

  // The i-th in-edge of v, or none. A change to what Compare reads goes
  // through mutable_in_edges(v)->mutable_element(i), which keeps the heap.
  const Edge* in_edge_at(int v, int i) const {
    const InEdges* edges = in_edges(v);
    if (edges == nullptr || i < 0 || static_cast<size_t>(i) >= edges->size()) return nullptr;
    return &(*edges)[i];
  }
  Edge* mutable_in_edge_at(int v, int i) {
    return const_cast<Edge*>(static_cast<const Lattice*>(this)->in_edge_at(v, i));
  }

  // Moves the best k in-edges of v to the front of its vector.
  void ExtractTopInEdges(int v, int k) {
    InEdges* edges = mutable_in_edges(v);
    if (edges != nullptr && !edges->empty() && k > 0) edges->extract_top_n(k);
  }

  bool HasEdge(int s, int t) const { return bitmaps_.HasEdge(s, t); }
  bool IsReachable(int s, int t) const { return bitmaps_.IsReachable(s, t); }
  const VertexConnectivityBitmaps& connectivity_bitmaps() const { return bitmaps_; }

  // The kept edges that leave vertex `start` and end at most at `last`, in
  // increasing end vertex and, within a vertex, in the in-edge vector's
  // order. With `reaching_last` only edges whose end vertex reaches `last`.
  class OutEdgeIterator {
   public:
    OutEdgeIterator(const Lattice& lattice, int start, int last, bool reaching_last)
        : lattice_(lattice),
          start_(start),
          last_(last),
          stop_(std::min(last, lattice.last_vertex())),
          reaching_last_(reaching_last),
          end_vertex_(start + 1) {
      Next();
    }

    // Whether the iterator stands on an edge.
    bool IsEndVertexValid() const { return end_vertex_ <= stop_; }
    const Edge& edge() const { return *lattice_.in_edge_at(end_vertex_, index_); }

    void Next() {
      ++index_;
      while (end_vertex_ <= stop_) {
        if (IsValidEndVertex(end_vertex_)) {
          const Edge* edge = lattice_.in_edge_at(end_vertex_, index_);
          if (edge != nullptr) {
            if (Traits::StartVertex(*edge) == start_) return;
            ++index_;
            continue;
          }
        }
        index_ = 0;
        ++end_vertex_;
      }
    }

   private:
    bool IsValidEndVertex(int e) const {
      return lattice_.HasEdge(start_, e) && (!reaching_last_ || lattice_.IsReachable(e, last_));
    }

    const Lattice& lattice_;
    const int start_;
    const int last_;
    const int stop_;  // no edge ends beyond the lattice's last vertex
    const bool reaching_last_;
    int end_vertex_;
    int index_ = -1;
  };

 private:
  static constexpr size_t kMaxSpare = 256;

  std::vector<std::unique_ptr<InEdges>> in_edges_;
  std::vector<std::unique_ptr<InEdges>> spare_;
  uint64_t vertex_count_ = 0;
  int in_edge_limit_ = 0;
  VertexConnectivityBitmaps bitmaps_;
};

}  // namespace i18n_input::engine::lib::lattice

#endif  // I18N_INPUT_ENGINE_LIB_LATTICE_LATTICE_H_
