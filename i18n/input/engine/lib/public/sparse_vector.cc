/*
 * Packs sparse (index, value) items into a presence bit vector plus one dense value chunk, and
 * finds a value again by multiplying its rank by the value width. Build sorts the items, sets the
 * bits and packs the values; Persist and Load move the three pieces through a record in one fixed
 * order. Lookups go through Contains before they compute an offset, and do no bounds check on the
 * value bytes themselves, so they depend on the size match that Build produces and Load verifies.
 * Overloaded helpers hold what differs between the two value types.
 */
#include "i18n/input/engine/lib/public/sparse_vector.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstring>

#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"

namespace i18n_input {
namespace engine {
namespace {

// The values of the present indexes, in index order, as one chunk and their
// common size. False when they cannot be packed.
bool PackValues(const std::vector<unsigned short>& taken, uint32_t* value_size,
                MemoryChunk* values) {
  *value_size = sizeof(unsigned short);
  // The width is already set to 2 here, so the record of an empty vector still passes the width
  // check in Load.
  if (taken.empty()) return true;
  if (!values->Resize(taken.size() * sizeof(unsigned short))) return false;
  char* out = values->GetBasePointer();
  if (out == nullptr) return false;
  for (unsigned short value : taken) {  // little-endian, as the host
    std::memcpy(out, &value, sizeof(value));
    out += sizeof(value);
  }
  return true;
}

// The first chunk fixes the width and the others must match it, because a lookup has only one
// width to multiply the rank by.
bool PackValues(const std::vector<MemoryChunk>& taken, uint32_t* value_size, MemoryChunk* values) {
  *value_size = 0;
  if (taken.empty()) return true;
  const uint64_t size = taken.front().GetSize();
  for (const MemoryChunk& chunk : taken) {
    if (chunk.GetSize() != size) {
      LOG(ERROR) << "The size of all memory chunk objects must be identical";
      return false;
    }
  }
  // The record stores the width as a u32, so a larger block could not be written back.
  if (size > UINT32_MAX) return false;
  *value_size = static_cast<uint32_t>(size);
  // Blocks of zero bytes leave `values` empty; the vector then records only which indexes are
  // present.
  if (size == 0) return true;
  // Both factors are below 2^32, as Build admits only distinct indexes below 2^32 - 1, so the
  // 64-bit product cannot wrap.
  if (!values->Resize(size * taken.size())) return false;
  char* out = values->GetBasePointer();
  if (out == nullptr) return false;
  for (const MemoryChunk& chunk : taken) {
    std::memcpy(out, chunk.GetConstBasePointer(), size);
    out += size;
  }
  return true;
}

// Whether values of `size` bytes can be read as T.
bool FitsValueType(unsigned short*, uint32_t size) { return size == sizeof(unsigned short); }
// Any width will do for blocks, since the window handed out takes its length from the width.
bool FitsValueType(MemoryChunk*, uint32_t) { return true; }

// The value at `offset` of the values (whose bytes start at `base`).
void ReadValue(const MemoryChunk&, const char* base, uint64_t offset, uint32_t,
               unsigned short* value) {
  // Copying bytes avoids a 2-byte load from an address that may be odd.
  std::memcpy(value, base + offset, sizeof(*value));
}
void ReadValue(const MemoryChunk& values, const char*, uint64_t offset, uint32_t size,
               MemoryChunk* value) {
  *value = values.GetSubChunk(offset, size);
}

}  // namespace

// The bit vector is never null, even before a load, because present() dereferences it
// unconditionally.
template <typename T>
SparseVector<T>::SparseVector() : present_(std::make_unique<BitVector>()) {}

// Members are initialised in declaration order, and two of them need it: loaded_ tests `present`
// before present_ moves it away, and values_base_ reads the pointer of the already copied values_.
// A null `present` gives a vector that is not loaded.
template <typename T>
SparseVector<T>::SparseVector(uint32_t value_size, std::unique_ptr<BitVector> present,
                              const MemoryChunk& values)
    : loaded_(present != nullptr),
      value_size_(value_size),
      present_(present != nullptr ? std::move(present) : std::make_unique<BitVector>()),
      values_(values),
      values_base_(values_.GetConstBasePointer()) {}

template <typename T>
std::unique_ptr<SparseVector<T>> SparseVector<T>::Build(
    const std::vector<std::pair<uint64_t, T>>& items) {
  std::vector<std::pair<uint64_t, T>> sorted(items);
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  // Sorting has put equal indexes side by side, so comparing neighbours finds every duplicate.
  // Duplicates are refused even when their values agree.
  for (size_t i = 1; i < sorted.size(); ++i) {
    if (sorted[i].first == sorted[i - 1].first) {
      LOG(ERROR) << "Two values for the index " << sorted[i].first << " of a sparse vector";
      return nullptr;
    }
  }
  // A bit vector holds at most 2^32 - 1 bits, the last index 2^32 - 2.
  if (!sorted.empty() && sorted.back().first >= UINT32_MAX) return nullptr;

  auto present = std::make_unique<BitVector>();
  std::vector<T> taken;
  taken.reserve(sorted.size());
  size_t next = 0;
  // One bit is pushed per index up to the largest item, so time grows with that index and not with
  // the item count. Indexes 1 and 5 give the bits 010001, and `taken` receives their values in the
  // same order.
  for (uint64_t i = 0; next < sorted.size(); ++i) {
    const bool here = sorted[next].first == i;
    if (!present->push_back(here)) return nullptr;
    if (here) taken.push_back(sorted[next++].second);
  }
  // The rank index that rank1 uses and Load insists on comes from this step, so it must follow the
  // last push_back.
  if (!present->build(false, false)) return nullptr;
  uint32_t value_size = 0;
  MemoryChunk values;
  if (!PackValues(taken, &value_size, &values)) return nullptr;
  return std::make_unique<SparseVector>(value_size, std::move(present), values);
}

// The order of the appends is the order in which Load reads. The first one that fails stops the
// others.
template <typename T>
bool SparseVector<T>::Persist(StoragePersisterInterface* persister) const {
  return loaded_ && persister != nullptr &&
         storage_utils::PersistModelAligned(*present_, 8, persister) &&
         buffer_utils::PersistMemoryChunkWith8BytesLengthHeaderAligned(values_, 8, persister) &&
         persister->Append(&value_size_, sizeof(value_size_));
}

template <typename T>
uint64_t SparseVector<T>::Load(const MemoryChunk& chunk) {
  // The old contents go first, so a refused chunk leaves an empty vector and not the previous one.
  loaded_ = false;
  value_size_ = 0;
  present_ = std::make_unique<BitVector>();
  values_.Free();
  values_base_ = nullptr;

  // The three reads share the cursor, each starting where the one before it stopped. Values and
  // width stay in locals until the checks pass; the bit vector is read straight into present_, so
  // each failure path replaces it.
  uint64_t cursor = 0;
  MemoryChunk values;
  uint32_t value_size = 0;
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &cursor, present_.get()) == 0 ||
      !buffer_utils::GetSubMemoryChunkWithLengthHeaderAligned(chunk, 8, &cursor, &values) ||
      !buffer_utils::ReadFromPtr(chunk.GetConstBasePointer(), chunk.GetSize(), sizeof(value_size),
                                 &cursor, &value_size)) {
    present_ = std::make_unique<BitVector>();
    return 0;
  }
  // Lookups read rank1(i) x value size bytes on: the values must be exactly
  // those of the present indexes.
  if (uint64_t{present_->num_1s()} * value_size != values.GetSize() ||
      !present_->has_rank_index() || !FitsValueType(static_cast<T*>(nullptr), value_size)) {
    LOG(WARNING) << "Refusing a sparse vector: " << present_->num_1s() << " values of "
                 << value_size << " bytes in " << values.GetSize() << " bytes";
    present_ = std::make_unique<BitVector>();
    return 0;
  }
  value_size_ = value_size;
  values_ = std::move(values);
  // The base pointer has to come from values_ after the move, as ReadValue adds offsets to it
  // directly.
  values_base_ = values_.GetConstBasePointer();
  loaded_ = true;
  // Bytes after the record are ignored; the caller learns from the cursor where the next item may
  // start.
  return cursor;
}

// Must agree with what Persist appends. Three 2-byte values add 8 + 6 + 2 + 4 = 20 bytes after the
// padded bit vector: length, values, fill and width.
template <typename T>
uint64_t SparseVector<T>::GetSerializedSizeInBytes() const {
  if (!loaded_) return 0;
  const uint64_t bits = present_->GetSerializedSizeInBytes();
  const uint64_t length = values_.GetSize();
  return bits + buffer_utils::FillSize(bits, 8) + 8 + length + buffer_utils::FillSize(length, 8) +
         sizeof(value_size_);
}

template <typename T>
bool SparseVector<T>::Contains(uint64_t index) const {
  // The size test comes before the bit access, so an index past the end, even UINT64_MAX, is
  // simply absent.
  return loaded_ && index < present_->size() && (*present_)[index];
}

// rank1 counts the present indexes before this one. With values at 1 and 5, index 5 has rank 1 and
// its 2-byte value starts at offset 2. A null `value` turns the call into a presence test.
template <typename T>
bool SparseVector<T>::Get(uint64_t index, T* value) const {
  if (!Contains(index)) return false;
  if (value != nullptr) {
    const uint64_t offset = uint64_t{present_->rank1(index)} * value_size_;
    ReadValue(values_, values_base_, offset, value_size_, value);
  }
  return true;
}

// The member templates are defined only in this source file, so a further value type needs its own
// line here and an extern declaration in the header.
template class SparseVector<unsigned short>;
template class SparseVector<MemoryChunk>;

}  // namespace engine
}  // namespace i18n_input
