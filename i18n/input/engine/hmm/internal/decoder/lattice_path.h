// Walking stored edge paths backwards and enumerating the paths that end at
// one vertex.
//
// LatticePathIterator reads a run of in-edge indices (ObjectSequenceBuckets)
// from a path's end vertex backwards. LatticePathMatcher enumerates, depth
// first and going backwards from a vertex, every path that its arbiter lets
// grow, offering each to the arbiter's Match and each match to its delegate.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_LATTICE_PATH_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_LATTICE_PATH_H_

#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/object_sequence_buckets.h"
#include "i18n/input/engine/lib/lattice/range.h"

// The judge of a LatticePathMatcher's search: which edges may extend the
// current path (Push, undone by Pop) and whether the path matches, yielding
// a value (Match).
template <typename Edge, typename T>
class LatticeTraverseArbiter {
 public:
  virtual ~LatticeTraverseArbiter() = default;
  virtual bool Match(T* value) = 0;
  virtual bool Push(const Edge& edge) = 0;
  virtual void Pop() = 0;
  virtual void Reset() = 0;
};

namespace i18n_input::engine::hmm {

template <typename LatticeT>
using LatticeEdgeOf = std::remove_cv_t<
    std::remove_pointer_t<decltype(std::declval<const LatticeT&>().in_edge_at(0, 0))>>;

// Walks a path from its end vertex backwards. It holds raw positions into a
// pool and allocates nothing: it is used before the next append to that
// pool. An entry that names no in-edge of its vertex ends the walk.
template <typename LatticeT, typename Index = int16_t>
class LatticePathIterator {
 public:
  using Edge = LatticeEdgeOf<LatticeT>;

  // An exhausted iterator.
  LatticePathIterator() = default;
  LatticePathIterator(const LatticeT* lattice, int end_vertex, const Index* begin, const Index* end)
      : lattice_(lattice), vertex_(end_vertex), current_(begin), end_(end) {}

  bool Done() const {
    return current_ == end_ || lattice_->in_edge_at(vertex_, *current_) == nullptr;
  }
  // The current edge; only while not Done().
  const Edge& edge() const { return *lattice_->in_edge_at(vertex_, *current_); }
  // Steps to the next earlier edge.
  void Next() {
    vertex_ = edge().from;
    ++current_;
  }
  // The number of entries not yet walked.
  int remaining() const { return static_cast<int>(end_ - current_); }
  int vertex() const { return vertex_; }

 private:
  const LatticeT* lattice_ = nullptr;
  int vertex_ = 0;
  const Index* current_ = nullptr;
  const Index* end_ = nullptr;
};

// The iterator over the run that `packed` (object_sequence::PackRun) names in
// pool `end_vertex`; an exhausted one when the pool holds no such run.
template <typename LatticeT>
LatticePathIterator<LatticeT> GetPathIterator(const LatticeT& lattice,
                                              const ObjectSequenceBuckets<int16_t>& pools,
                                              int end_vertex, uint32_t packed) {
  const int16_t* begin = nullptr;
  const int16_t* end = nullptr;
  if (!pools.GetRun(end_vertex, packed, &begin, &end)) return LatticePathIterator<LatticeT>();
  return LatticePathIterator<LatticeT>(&lattice, end_vertex, begin, end);
}

// Maps an edge or a state to the iterator over its stored path.
template <typename T, typename LatticeT>
class LatticePathIteratorFactory {
 public:
  virtual ~LatticePathIteratorFactory() = default;
  virtual LatticePathIterator<LatticeT> GetIterator(const T& object) const = 0;
};

template <typename LatticeT, typename T>
class LatticePathMatcher {
 public:
  using Edge = LatticeEdgeOf<LatticeT>;
  using Arbiter = LatticeTraverseArbiter<Edge, T>;

  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual void OnEnumerateStart() {}
    virtual void OnEnumerateEnd() {}
    // The path runs from the end vertex backwards (last pushed edge last);
    // false ends the enumeration.
    virtual bool OnPathMatched(T value, const std::vector<lib::lattice::EdgeStub>& path) = 0;
  };

  // None of the three is owned; all outlive the matcher.
  LatticePathMatcher(const LatticeT* lattice, Delegate* delegate, Arbiter* arbiter)
      : lattice_(lattice), delegate_(delegate), arbiter_(arbiter) {}

  // Visits every path ending at `end_vertex` that the arbiter lets grow,
  // earlier in-edge indices first, and offers each to Match exactly once.
  void Enumerate(int end_vertex) {
    if (end_vertex < 0 || static_cast<uint64_t>(end_vertex) >= lattice_->vertex_count()) return;
    delegate_->OnEnumerateStart();
    path_.clear();
    arbiter_->Reset();
    if (PushFrom(end_vertex, 0)) {
      while (!path_.empty()) {
        T value{};
        if (arbiter_->Match(&value) && !delegate_->OnPathMatched(value, path_)) break;
        if (!MoveToChild()) MoveToSibling();
      }
    }
    delegate_->OnEnumerateEnd();
  }

 private:
  // Appends the first in-edge of u from index `first` on that the arbiter
  // accepts.
  bool PushFrom(int u, int first) {
    const int count = lattice_->in_edge_count(u);
    for (int i = first; i < count; ++i) {
      if (arbiter_->Push(*lattice_->in_edge_at(u, i))) {
        path_.push_back({u, i});
        return true;
      }
    }
    return false;
  }

  bool MoveToChild() {
    if (path_.empty()) return false;
    const lib::lattice::EdgeStub& last = path_.back();
    return PushFrom(lattice_->in_edge_at(last.end_vertex, last.edge_index)->from, 0);
  }

  void MoveToSibling() {
    while (!path_.empty()) {
      const lib::lattice::EdgeStub last = path_.back();
      path_.pop_back();
      arbiter_->Pop();
      if (PushFrom(last.end_vertex, last.edge_index + 1)) return;
    }
  }

  std::vector<lib::lattice::EdgeStub> path_;
  const LatticeT* lattice_;
  Delegate* delegate_;
  Arbiter* arbiter_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_LATTICE_PATH_H_
