// ObjectSequenceBuckets: per-vertex pools of edge paths, stored as runs of
// in-edge indices.
//
// Pool v holds the paths that end at vertex v. Element 0 of a run is the
// index of the path's last edge among the in-edges of v; element k + 1 the
// index of the next earlier edge among the in-edges of the start vertex of
// the edge chosen by element k. A token edge (or a decoding state) refers to
// its run by one 32-bit word: the offset in bits 0-23 and the element count
// (1 to 255) in bits 24-31, so a run longer than 255 elements, or one that
// would reach past element 2^24 of its pool, cannot be referenced and is
// refused. Runs are never removed from a pool that stays, so offsets remain
// valid until the owner truncates the pools; a pool's storage may move on a
// later append to it.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_OBJECT_SEQUENCE_BUCKETS_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_OBJECT_SEQUENCE_BUCKETS_H_

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace i18n_input::engine {

// The packed reference of a run: offset in bits 0-23, length in bits 24-31.
namespace object_sequence {

inline constexpr uint32_t kMaxRunLength = 255;
inline constexpr uint32_t kMaxPoolSize = uint32_t{1} << 24;
// What SaveObjects answers for a refused run.
inline constexpr uint32_t kInvalidOffset = UINT32_MAX;

inline uint32_t PackRun(uint32_t offset, uint32_t length) {
  return (offset & (kMaxPoolSize - 1)) | (length << 24);
}
inline uint32_t RunOffset(uint32_t packed) { return packed & (kMaxPoolSize - 1); }
inline uint32_t RunLength(uint32_t packed) { return packed >> 24; }

}  // namespace object_sequence

template <typename T>
class ObjectSequencePool {
 public:
  size_t size() const { return elements_.size(); }
  const T* data() const { return elements_.data(); }

  // Appends [first, last), converting each element to T; answers the run's
  // offset, or kInvalidOffset (nothing appended) when the run is empty,
  // longer than 255 elements or would end past element 2^24.
  template <typename It>
  uint32_t Append(It first, It last) {
    const size_t length = static_cast<size_t>(std::distance(first, last));
    if (length == 0 || length > object_sequence::kMaxRunLength ||
        elements_.size() + length > object_sequence::kMaxPoolSize) {
      return object_sequence::kInvalidOffset;
    }
    const uint32_t offset = static_cast<uint32_t>(elements_.size());
    for (; first != last; ++first) elements_.push_back(static_cast<T>(*first));
    return offset;
  }

  // The run of `length` elements at `offset` as [*begin, *end); false when it
  // does not lie wholly within the pool.
  bool GetRun(uint32_t offset, uint32_t length, const T** begin, const T** end) const {
    if (length == 0 || offset > elements_.size() || length > elements_.size() - offset) {
      return false;
    }
    *begin = elements_.data() + offset;
    *end = *begin + length;
    return true;
  }

  // Empty; the storage is kept for the runs appended next.
  void Clear() { elements_.clear(); }

 private:
  std::vector<T> elements_;
};

template <typename T>
class ObjectSequenceBuckets {
 public:
  // Appends the run to pool `index`, growing the pools to index + 1 first;
  // answers the run's offset in elements, or kInvalidOffset when the run
  // is refused (see ObjectSequencePool::Append) or the index is negative.
  template <typename It>
  uint32_t SaveObjects(int index, It first, It last) {
    if (index < 0) return object_sequence::kInvalidOffset;
    const size_t wanted = static_cast<size_t>(index) + 1;
    if (wanted > pools_.size()) pools_.resize(wanted);
    if (wanted > size_) size_ = wanted;
    return pools_[index].Append(first, last);
  }

  // The run stored in pool `index` under `packed` (PackRun); false when the
  // pool or the run does not exist.
  bool GetRun(int index, uint32_t packed, const T** begin, const T** end) const {
    if (index < 0 || static_cast<size_t>(index) >= size_) return false;
    return pools_[index].GetRun(object_sequence::RunOffset(packed),
                                object_sequence::RunLength(packed), begin, end);
  }

  // Keeps the pools below n: called when the owner resets from vertex n.
  // The dropped pools keep their storage, emptied, for the next text.
  void Truncate(int n) {
    if (n < 0 || static_cast<size_t>(n) >= size_) return;
    for (size_t i = static_cast<size_t>(n); i < size_; ++i) pools_[i].Clear();
    size_ = static_cast<size_t>(n);
  }

  size_t size() const { return size_; }
  const ObjectSequencePool<T>& pool(size_t index) const { return pools_[index]; }

 private:
  // Pools at and above size_ are empty.
  std::vector<ObjectSequencePool<T>> pools_;
  size_t size_ = 0;
};

}  // namespace i18n_input::engine

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_OBJECT_SEQUENCE_BUCKETS_H_
