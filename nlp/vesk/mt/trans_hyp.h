// The records of the stack search: partial translations (TransHyp), the
// recombination entries that group equivalent ones (BackPtr), the stacks of
// one sentence and the score-threshold heaps of cube pruning.
//
// A hypothesis is one allocation: its fixed members, then num_values
// floats (the unweighted feature values of its own step) and then, at the
// next multiple of 8 bytes, num_states 64-bit feature states; both sizes
// are the same for every hypothesis of a sentence. Hypotheses and back
// pointers are shared: a hypothesis keeps its predecessor's back pointer
// alive, which keeps the chain back to the empty hypothesis alive. The
// search takes them from its RecordPool.
#ifndef NLP_VESK_MT_TRANS_HYP_H_
#define NLP_VESK_MT_TRANS_HYP_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <queue>
#include <unordered_map>
#include <vector>

#include "absl/container/inlined_vector.h"
#include "nlp/vesk/mt/chart.h"
#include "nlp/vesk/mt/coverage.h"

namespace vesk_mt {

struct BackPtr;

// Memory for the records of one search: blocks of a few sizes handed out
// from free lists, so that the hypotheses and back pointers a sentence
// makes and drops by the thousand do not each go through the heap, and
// the blocks of one sentence serve the next. Not thread-safe: a pool
// belongs to one search. Destroying it while a record taken from it is
// alive is a programming error that ends the process.
class RecordPool {
 public:
  RecordPool() = default;
  RecordPool(const RecordPool&) = delete;
  RecordPool& operator=(const RecordPool&) = delete;
  ~RecordPool();

  // A block of at least `bytes`, aligned for any record; blocks above
  // kMaxBlock bytes come from the heap.
  void* Allocate(size_t bytes);
  // Returns a block taken with the same `bytes`.
  void Deallocate(void* block, size_t bytes);
  // Gives the memory back to the heap when no block is taken and more
  // than `bytes` are held (after an unusually long sentence).
  void Trim(size_t bytes);

  static constexpr size_t kMaxBlock = 512;

 private:
  static constexpr size_t kGrain = alignof(std::max_align_t);
  static constexpr size_t kChunk = 64 * 1024;

  // Bytes rounded up to kGrain, in grains; a block holds at least one (and
  // so the link of its free list).
  static size_t SizeClass(size_t bytes) { return bytes == 0 ? 1 : (bytes + kGrain - 1) / kGrain; }

  // Free blocks by size class, each list threaded through its blocks.
  void* free_[kMaxBlock / kGrain + 1] = {};
  std::vector<void*> chunks_;
  char* next_ = nullptr;
  char* end_ = nullptr;
  size_t taken_ = 0;
};

// An allocator over a RecordPool (for allocate_shared and the control
// blocks of shared hypotheses).
template <typename T>
class PoolAllocator {
 public:
  using value_type = T;

  explicit PoolAllocator(RecordPool* pool) : pool_(pool) {}
  template <typename U>
  PoolAllocator(const PoolAllocator<U>& other) : pool_(other.pool()) {}  // NOLINT

  T* allocate(size_t n) { return static_cast<T*>(pool_->Allocate(n * sizeof(T))); }
  void deallocate(T* p, size_t n) { pool_->Deallocate(p, n * sizeof(T)); }
  RecordPool* pool() const { return pool_; }

  template <typename U>
  bool operator==(const PoolAllocator<U>& other) const {
    return pool_ == other.pool();
  }
  template <typename U>
  bool operator!=(const PoolAllocator<U>& other) const {
    return pool_ != other.pool();
  }

 private:
  RecordPool* pool_;
};

// Small blocks kept on per-thread free lists, for the nodes of the maps
// the search files its back pointers in: a sentence makes and drops them
// by the hundred thousand, each a trip through the heap otherwise. A block
// given back joins the list of its size on the giving thread and serves
// the next block of that size taken there; at most kBlocksKept blocks per
// size stay on a thread's lists (the rest go back to the heap), and a
// thread's lists go back to the heap when it ends.
class NodeCache {
 public:
  // Blocks of up to kMaxBlock bytes come from the lists.
  static constexpr size_t kMaxBlock = 128;
  static constexpr size_t kBlocksKept = size_t{1} << 15;

  // A block of at least `bytes` (1 to kMaxBlock), aligned for any record.
  static void* Take(size_t bytes);
  // Returns a block taken with the same `bytes`, on any thread.
  static void Give(void* block, size_t bytes);
};

// An allocator that takes small allocations from the NodeCache and larger
// ones from the heap. Stateless: any two compare equal.
template <typename T>
class NodeAllocator {
 public:
  using value_type = T;

  NodeAllocator() = default;
  template <typename U>
  NodeAllocator(const NodeAllocator<U>&) {}  // NOLINT

  T* allocate(size_t n) {
    if (Cached(n)) return static_cast<T*>(NodeCache::Take(n * sizeof(T)));
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, size_t n) {
    if (Cached(n)) {
      NodeCache::Give(p, n * sizeof(T));
    } else {
      std::allocator<T>().deallocate(p, n);
    }
  }

  template <typename U>
  bool operator==(const NodeAllocator<U>&) const {
    return true;
  }
  template <typename U>
  bool operator!=(const NodeAllocator<U>&) const {
    return false;
  }

 private:
  static bool Cached(size_t n) {
    return alignof(T) <= alignof(std::max_align_t) && n >= 1 &&
           n <= NodeCache::kMaxBlock / sizeof(T);
  }
};

class TransHyp {
 public:
  // Allocates the record with room for its arrays; values and states start
  // zeroed.
  static void* operator new(size_t size, int num_values, int num_states);
  static void operator delete(void* p);
  static void operator delete(void* p, int num_values, int num_states);

  TransHyp(int num_values, int num_states);
  TransHyp(const TransHyp&) = delete;
  TransHyp& operator=(const TransHyp&) = delete;

  // The bytes of a record with its arrays.
  static size_t Size(int num_values, int num_states) {
    return StatesOffset(num_values) + sizeof(uint64_t) * num_states;
  }
  // A shared record from `pool`, values and states zeroed.
  static std::shared_ptr<TransHyp> Create(RecordPool* pool, int num_values, int num_states);

  float* GetValues() { return reinterpret_cast<float*>(this + 1); }
  const float* GetValues() const { return reinterpret_cast<const float*>(this + 1); }
  uint64_t* GetStates(int num_values) {
    return reinterpret_cast<uint64_t*>(reinterpret_cast<char*>(this) + StatesOffset(num_values));
  }
  const uint64_t* GetStates(int num_values) const {
    return reinterpret_cast<const uint64_t*>(reinterpret_cast<const char*>(this) +
                                             StatesOffset(num_values));
  }

  // The phrase appended last: the chart's begin edge for the empty
  // hypothesis, its end edge for a final one.
  const ChartEdge* edge = nullptr;
  // The predecessor's back pointer; null for the empty hypothesis.
  std::shared_ptr<BackPtr> prev;
  float score = std::numeric_limits<float>::lowest();
  // The first source word the search regards as untranslated.
  int32_t frontier = 0;

 private:
  static size_t StatesOffset(int num_values) {
    return (sizeof(TransHyp) + sizeof(float) * num_values + 7) / 8 * 8;
  }
};

// Hypotheses with one coverage and one state signature; a highest-scoring
// one is at the front. The coverage is the back pointer's key in its stack.
struct BackPtr {
  explicit BackPtr(int cardinality) : cardinality(cardinality) {}

  bool empty() const { return hyps.empty(); }

  // Mostly one or two: kept inline.
  absl::InlinedVector<std::shared_ptr<TransHyp>, 2, NodeAllocator<std::shared_ptr<TransHyp>>> hyps;
  int cardinality;
};

// One coverage's back pointers by state signature.
using SignatureMap =
    std::unordered_map<uint64_t, std::shared_ptr<BackPtr>, std::hash<uint64_t>,
                       std::equal_to<uint64_t>,
                       NodeAllocator<std::pair<const uint64_t, std::shared_ptr<BackPtr>>>>;
// One stack: the back pointers of one cardinality by coverage.
using CoverageMap =
    std::unordered_map<std::vector<bool>, SignatureMap, std::hash<std::vector<bool>>, CoverageEqual,
                       NodeAllocator<std::pair<const std::vector<bool>, SignatureMap>>>;
// The search space of a sentence by cardinality.
using Stacks = std::map<int, CoverageMap>;

// A min-heap of scores (lowest on top), one per cardinality.
using ThresholdHeap = std::priority_queue<float, std::vector<float>, std::greater<float>>;
using ThresholdHeaps = std::vector<ThresholdHeap>;

}  // namespace vesk_mt

#endif  // NLP_VESK_MT_TRANS_HYP_H_
