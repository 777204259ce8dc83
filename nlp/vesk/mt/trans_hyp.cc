/*
 * Supplies the memory for hypotheses and map nodes. RecordPool cuts blocks from large chunks and
 * reuses them through free lists by size, NodeCache does the same per thread with single heap
 * blocks, and TransHyp::Create ties a hypothesis to a pool through its deleter. In both allocators
 * a free block's first bytes hold the link to the next, so a block must be given back with the
 * size it was taken with, and only once its object is destroyed.
 */
#include "nlp/vesk/mt/trans_hyp.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

namespace vesk_mt {

static_assert(alignof(TransHyp) >= alignof(float), "values follow the record");
static_assert(sizeof(TransHyp) % alignof(float) == 0, "values follow the record");

RecordPool::~RecordPool() {
  CHECK_EQ(taken_, 0u) << "records outlive their pool";
  for (void* chunk : chunks_) ::operator delete(chunk);
}

void* RecordPool::Allocate(size_t bytes) {
  // Large blocks bypass taken_ and the chunks, so they do not hold up Trim().
  if (bytes > kMaxBlock) return ::operator new(bytes);
  const size_t size_class = SizeClass(bytes);
  ++taken_;
  void*& head = free_[size_class];
  if (head != nullptr) {
    void* block = head;
    head = *static_cast<void**>(block);
    return block;
  }
  const size_t size = size_class * kGrain;
  // The first call lands here too, as both pointers start null. What is left of the old chunk
  // stays unused until the chunks are freed.
  if (static_cast<size_t>(end_ - next_) < size) {
    chunks_.push_back(::operator new(kChunk));
    next_ = static_cast<char*>(chunks_.back());
    end_ = next_ + kChunk;
  }
  void* block = next_;
  next_ += size;
  return block;
}

void RecordPool::Deallocate(void* block, size_t bytes) {
  if (bytes > kMaxBlock) {
    ::operator delete(block);
    return;
  }
  --taken_;
  void*& head = free_[SizeClass(bytes)];
  *static_cast<void**>(block) = head;
  head = block;
}

void RecordPool::Trim(size_t bytes) {
  // Frees all chunks or none: with a limit of 65536 bytes one chunk stays, while two are both
  // freed.
  if (taken_ > 0 || chunks_.size() * kChunk <= bytes) return;
  for (void* chunk : chunks_) ::operator delete(chunk);
  chunks_.clear();
  // The lists and the cursor point into the freed chunks and must be reset with them.
  std::fill(std::begin(free_), std::end(free_), nullptr);
  next_ = end_ = nullptr;
}

namespace {

constexpr size_t kNodeGrain = alignof(std::max_align_t);

// One thread's free lists, by size in grains; each list is threaded
// through its blocks.
struct NodeLists {
  NodeLists() = default;
  NodeLists(const NodeLists&) = delete;
  NodeLists& operator=(const NodeLists&) = delete;
  ~NodeLists() {
    for (void* head : heads) {
      while (head != nullptr) {
        // Read the link before the block that holds it is freed.
        void* next = *static_cast<void**>(head);
        ::operator delete(head);
        head = next;
      }
    }
  }

  void* heads[NodeCache::kMaxBlock / kNodeGrain + 1] = {};
  size_t counts[NodeCache::kMaxBlock / kNodeGrain + 1] = {};
};

NodeLists& ThreadNodeLists() {
  static thread_local NodeLists lists;
  return lists;
}

size_t NodeClass(size_t bytes) { return (bytes + kNodeGrain - 1) / kNodeGrain; }

}  // namespace

void* NodeCache::Take(size_t bytes) {
  const size_t size_class = NodeClass(bytes);
  NodeLists& lists = ThreadNodeLists();
  void*& head = lists.heads[size_class];
  // Allocates the rounded size, because the block may later serve a larger request of its class:
  // with a grain of 16, 20 bytes take 32, enough for a later 30.
  if (head == nullptr) return ::operator new(size_class * kNodeGrain);
  void* block = head;
  head = *static_cast<void**>(block);
  --lists.counts[size_class];
  return block;
}

void NodeCache::Give(void* block, size_t bytes) {
  const size_t size_class = NodeClass(bytes);
  NodeLists& lists = ThreadNodeLists();
  if (lists.counts[size_class] >= kBlocksKept) {
    ::operator delete(block);
    return;
  }
  void*& head = lists.heads[size_class];
  *static_cast<void**>(block) = head;
  head = block;
  ++lists.counts[size_class];
}

std::shared_ptr<TransHyp> TransHyp::Create(RecordPool* pool, int num_values, int num_states) {
  const size_t bytes = Size(num_values, num_states);
  TransHyp* hyp = ::new (pool->Allocate(bytes)) TransHyp(num_values, num_states);
  return std::shared_ptr<TransHyp>(
      hyp,
      [pool, bytes](TransHyp* p) {
        // The destructor runs first, as Deallocate() overwrites the start of the block. Dropping
        // prev may free a chain of older records into the same pool on the way.
        p->~TransHyp();
        pool->Deallocate(p, bytes);
      },
      PoolAllocator<TransHyp>(pool));
}

void* TransHyp::operator new(size_t size, int num_values, int num_states) {
  (void)size;  // sizeof(TransHyp): the arrays follow it
  return ::operator new(Size(num_values, num_states));
}

void TransHyp::operator delete(void* p) { ::operator delete(p); }

// Called by the language when the constructor throws after the matching operator new.
void TransHyp::operator delete(void* p, int, int) { ::operator delete(p); }

TransHyp::TransHyp(int num_values, int num_states) {
  // The arrays lie behind the members in raw or reused memory, so they must be cleared here. If
  // sizeof(TransHyp) is 32, three values end at byte 44 and the states start at 48.
  std::memset(GetValues(), 0, sizeof(float) * num_values);
  std::memset(GetStates(num_values), 0, sizeof(uint64_t) * num_states);
}

}  // namespace vesk_mt
