// A feature vector of the phrase-based search: a dense part indexed by
// position, for the features every phrase carries, and a sparse part of
// (id, value) pairs for features that only some entries carry. An id absent
// from the sparse part has the value 0.
//
// Scores must be reproducible bit for bit, so the dot product is a chain of
// fused multiply-adds in index order, and nothing else here multiplies (the
// compiler may not fuse anything on its own).
//
// Not thread-safe while a sparse part is unsorted: DotProduct and
// Intersection sort both sparse parts in place (a constant operation, since
// the order is not part of the value). A vector whose sparse part is sorted
// (or empty) may be read from any number of threads.
#ifndef NLP_VESK_BASE_HYBRID_VECTOR_H_
#define NLP_VESK_BASE_HYBRID_VECTOR_H_

#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace vesk_base {

template <typename Id, typename Value>
class HybridVectorT {
 public:
  using SparseEntry = std::pair<Id, Value>;

  // `dense_size` zeros and an empty sparse part with room for
  // `sparse_capacity` pairs.
  explicit HybridVectorT(size_t dense_size = 0, size_t sparse_capacity = 0)
      : dense_(dense_size, Value(0)) {
    sparse_.reserve(sparse_capacity);
  }
  HybridVectorT(const HybridVectorT&) = default;
  HybridVectorT& operator=(const HybridVectorT&) = default;

  const std::vector<Value>& dense() const { return dense_; }
  std::vector<Value>* mutable_dense() { return &dense_; }
  const std::vector<SparseEntry>& sparse() const { return sparse_; }
  bool sorted() const { return sorted_; }

  // Appends a sparse pair; the part counts as unsorted until the next Sort.
  void AddSparse(Id id, Value value) {
    sparse_.emplace_back(id, value);
    sorted_ = false;
  }
  // Empties the sparse part.
  void ClearSparse() {
    sparse_.clear();
    sorted_ = true;
  }

  // The dense parts' fused multiply-add sum in index order plus the
  // Intersection of the sparse parts. Dense parts of different lengths are
  // a programming error.
  Value DotProduct(const HybridVectorT& hybrid) const {
    CHECK(dense_.size() == hybrid.dense_.size());
    Value sum = 0;
    for (size_t i = 0; i < dense_.size(); ++i) {
      sum = std::fma(dense_[i], hybrid.dense_[i], sum);
    }
    Sort();
    hybrid.Sort();
    return sum + Intersection(hybrid);
  }

  // Brings the sparse part into ascending id order (once; the flag
  // remembers it).
  void Sort() const {
    if (sorted_) return;
    std::sort(sparse_.begin(), sparse_.end(),
              [](const SparseEntry& a, const SparseEntry& b) { return a.first < b.first; });
    sorted_ = true;
  }

  // The sparse part of the dot product: the shorter part (this one on equal
  // lengths) is walked, the other searched by bisection from where the last
  // match left off. Both parts must be sorted.
  Value Intersection(const HybridVectorT& other) const {
    const std::vector<SparseEntry>* walked = &sparse_;
    const std::vector<SparseEntry>* searched = &other.sparse_;
    if (searched->size() < walked->size()) std::swap(walked, searched);
    Value sum = 0;
    auto pos = searched->begin();
    for (const SparseEntry& entry : *walked) {
      pos = std::lower_bound(
          pos, searched->end(), entry.first,
          [](const SparseEntry& e, const Id& id) { return e.first < id; });
      if (pos == searched->end()) break;
      if (pos->first == entry.first) {
        sum = std::fma(entry.second, pos->second, sum);
        ++pos;
      }
    }
    return sum;
  }

 private:
  std::vector<Value> dense_;
  mutable std::vector<SparseEntry> sparse_;
  mutable bool sorted_ = true;
};

}  // namespace vesk_base

#endif  // NLP_VESK_BASE_HYBRID_VECTOR_H_
