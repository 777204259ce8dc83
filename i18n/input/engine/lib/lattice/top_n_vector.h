// TopNVector: a bounded container that keeps the best `limit` elements
// offered to it.
//
// Compare(a, b) is true when a ranks strictly before (is better than) b.
// Elements live in one contiguous vector of at most limit + 1 elements: the
// kept elements and, once the vector has filled, one spare slot at the end
// that holds the element displaced last. size(), iteration and indexing cover
// only the kept elements, min(limit, stored), so the spare slot is never seen.
//
// push() works in three stages, and callers rely on each:
//  - While fewer than limit + 1 elements are stored, an element is appended:
//    elements keep their indexes, in arrival order, until the vector first
//    fills (breadth-first searches name their states by these indexes).
//  - The push that makes limit + 1 elements turns the vector into a heap by
//    Compare (std::make_heap with Compare as the less-than relation, so the
//    worst element is at the front) and moves the worst to the spare slot
//    (std::pop_heap). Which of several equal elements is dropped then follows
//    from those two standard algorithms.
//  - From then on an element strictly better than the bottom (the worst kept
//    element, at the front) replaces it: it is written into the spare slot,
//    sifted up through all limit + 1 elements (std::push_heap), and the new
//    worst is popped into the spare slot. An element that only ties the
//    bottom is dropped.
// So the vector always holds the best `limit` elements offered since it was
// last emptied. A limit of 0 keeps nothing.
//
// With kReserve the constructor reserves min(limit + 1, 64) elements.
//
// back() and pop() on an empty vector are programming errors, as for
// std::vector.
#ifndef I18N_INPUT_ENGINE_LIB_LATTICE_TOP_N_VECTOR_H_
#define I18N_INPUT_ENGINE_LIB_LATTICE_TOP_N_VECTOR_H_

#include <glog/logging.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

namespace i18n_input::engine {

template <typename T, typename Compare, bool kReserve = false>
class TopNVector {
 public:
  using value_type = T;
  using iterator = typename std::vector<T>::iterator;
  using const_iterator = typename std::vector<T>::const_iterator;

  explicit TopNVector(uint32_t limit, const Compare& compare = Compare())
      : compare_(compare), limit_(limit) {
    if (kReserve) elements_.reserve(std::min<uint64_t>(uint64_t{limit} + 1, 64));
  }

  void push(const T& value) { Push(value); }
  void push(T&& value) { Push(std::move(value)); }

  size_t size() const { return std::min<size_t>(limit_, elements_.size()); }
  bool empty() const { return size() == 0; }
  uint32_t limit() const { return limit_; }

  iterator begin() { return elements_.begin(); }
  iterator end() { return elements_.begin() + size(); }
  const_iterator begin() const { return elements_.begin(); }
  const_iterator end() const { return elements_.begin() + size(); }

  // Plain access: changing what Compare reads through it leaves the heap
  // order stale (use mutable_element for that).
  T& operator[](size_t i) { return elements_[i]; }
  const T& operator[](size_t i) const { return elements_[i]; }

  // Access for a change that may alter the element's rank: heap order is
  // rebuilt before the next push() or back() needs it.
  T& mutable_element(size_t i) {
    is_heap_ = false;
    return elements_[i];
  }

  // The bottom: the worst kept element.
  const T& back() {
    DCHECK(!empty());
    if (!is_heap_) {
      std::make_heap(elements_.begin(), elements_.begin() + size(), compare_);
      is_heap_ = true;
    }
    return elements_.front();
  }

  // Removes the bottom element.
  void pop() {
    DCHECK(!empty());
    if (elements_.size() == uint64_t{limit_} + 1) elements_.pop_back();
    if (elements_.empty()) return;
    if (!is_heap_) {
      std::make_heap(elements_.begin(), elements_.end(), compare_);
      is_heap_ = true;
    }
    if (elements_.size() > 1) std::pop_heap(elements_.begin(), elements_.end(), compare_);
    elements_.pop_back();
  }

  // Sorts the kept elements by `cmp` (not stable) and leaves heap order.
  template <typename Cmp>
  void sort(Cmp cmp) {
    std::sort(begin(), end(), cmp);
    is_heap_ = false;
  }

  // Moves the best k kept elements to the front, in heap order among
  // themselves; the size does not change. Nothing for k = 0 or k >= size().
  void extract_top_n(size_t k) {
    const size_t n = size();
    if (k == 0 || k >= n) return;
    std::make_heap(elements_.begin(), elements_.begin() + k, compare_);
    for (size_t i = k; i < n; ++i) {
      if (!compare_(elements_[i], elements_.front())) continue;
      std::swap(elements_[i], elements_[k]);
      std::push_heap(elements_.begin(), elements_.begin() + k + 1, compare_);
      std::pop_heap(elements_.begin(), elements_.begin() + k + 1, compare_);
    }
    is_heap_ = false;
  }

  // Gives back capacity beyond the stored elements.
  void shrink_elements() {
    if (elements_.capacity() == elements_.size()) return;
    std::vector<T> exact;
    exact.reserve(elements_.size());
    std::move(elements_.begin(), elements_.end(), std::back_inserter(exact));
    elements_.swap(exact);
  }

  // Empties the vector; capacity is kept.
  void clear() {
    elements_.clear();
    is_heap_ = false;
  }

 private:
  // An offer that is dropped is never copied.
  template <typename U>
  void Push(U&& value) {
    if (elements_.size() > limit_) {  // filled: the kept elements and the spare
      if (!is_heap_) {
        // A sort or a change from outside has run since the vector filled.
        std::make_heap(elements_.begin(), elements_.begin() + limit_, compare_);
        is_heap_ = true;
      }
      if (!compare_(value, elements_.front())) return;
      elements_.back() = std::forward<U>(value);
      std::push_heap(elements_.begin(), elements_.end(), compare_);
      std::pop_heap(elements_.begin(), elements_.end(), compare_);
      return;
    }
    elements_.push_back(std::forward<U>(value));
    is_heap_ = false;
    if (elements_.size() > limit_) {
      if (elements_.size() >= 2) {
        std::make_heap(elements_.begin(), elements_.end(), compare_);
        std::pop_heap(elements_.begin(), elements_.end(), compare_);
      }
      is_heap_ = true;
    }
  }

  Compare compare_;
  std::vector<T> elements_;
  bool is_heap_ = false;
  uint32_t limit_;
};

}  // namespace i18n_input::engine

#endif  // I18N_INPUT_ENGINE_LIB_LATTICE_TOP_N_VECTOR_H_
