// A heap of (score, label) pairs with the least score on top, kept exactly
// as the standard library's heap algorithms keep one ordered by
// `a.first > b.first`: the same entries at the same places after every step.
// The next-word lists hand their entries out in heap order and take equal
// scores in that order, so the layout is part of the answer; these are the
// same steps written for this one entry type, without the generic
// algorithms' calls.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SCORE_HEAP_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SCORE_HEAP_H_

#include <cstddef>
#include <cstdint>
#include <utility>

namespace i18n_input::engine::hmm::score_heap {

using Entry = std::pair<float, uint32_t>;

// Moves `value` up from `hole` towards `top` past every parent scoring above
// it, and puts it there.
inline void SiftUp(Entry* heap, size_t hole, size_t top, Entry value) {
  while (hole > top) {
    const size_t parent = (hole - 1) / 2;
    if (!(heap[parent].first > value.first)) break;
    heap[hole] = heap[parent];
    hole = parent;
  }
  heap[hole] = value;
}

// Fills `hole` of heap[0, size) with `value`: the hole first goes down to a
// leaf along the lesser children (the right one on equal scores), then
// `value` goes up from there.
inline void Adjust(Entry* heap, size_t hole, size_t size, Entry value) {
  const size_t top = hole;
  size_t child = hole;
  while (size >= 2 && child < (size - 1) / 2) {
    child = 2 * (child + 1);
    if (heap[child].first > heap[child - 1].first) --child;
    heap[hole] = heap[child];
    hole = child;
  }
  if ((size & 1) == 0 && child == (size - 2) / 2) {
    child = 2 * (child + 1);
    heap[hole] = heap[child - 1];
    hole = child - 1;
  }
  SiftUp(heap, hole, top, value);
}

// Arranges heap[0, size) as a heap.
inline void Make(Entry* heap, size_t size) {
  if (size < 2) return;
  for (size_t parent = (size - 2) / 2;; --parent) {
    Adjust(heap, parent, size, heap[parent]);
    if (parent == 0) return;
  }
}

// Adds `value` to the heap heap[0, size) and takes the least entry out, as
// pushing it at heap[size] and popping do: heap[0, size) is the heap
// afterwards (heap[size] is used on the way). size >= 1.
inline void PushAndPop(Entry* heap, size_t size, Entry value) {
  SiftUp(heap, size, 0, value);
  Adjust(heap, 0, size, heap[size]);
}

}  // namespace i18n_input::engine::hmm::score_heap

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SCORE_HEAP_H_
