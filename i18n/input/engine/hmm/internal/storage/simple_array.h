// SimpleArray<T>: little-endian 8- or 16-bit values read in place from a
// block record (a u64 byte length, the values, zero fill to a multiple of
// 8). The LOUDS language models keep their narrow labels and successor word
// ids in them.
//
// Load refuses a record whose length is not a whole number of values or
// does not fit in the chunk; the array keeps its value count so that its
// users can check their indexes against it. Read-only once loaded.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SIMPLE_ARRAY_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SIMPLE_ARRAY_H_

#include <glog/logging.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input::engine::hmm {

template <typename T>
class SimpleArray {
  static_assert(std::is_same_v<T, uint8_t> || std::is_same_v<T, uint16_t>,
                "SimpleArray holds 8- or 16-bit values");

 public:
  using Value = T;

  // The value at `index`; the caller keeps the index below size().
  T at(uint64_t index) const {
    T value;
    std::memcpy(&value, data_ + index * sizeof(T), sizeof(T));
    return value;
  }
  uint64_t size() const { return size_; }

  // The record's bytes without its fill (8 + length), or 0, with the array
  // unchanged, when it is malformed ("Failed to read edge chunk." is logged).
  uint64_t Load(const MemoryChunk& chunk) {
    uint64_t cursor = 0;
    MemoryChunk values;
    if (!buffer_utils::GetSubMemoryChunkWithLengthHeaderAligned(chunk, 1, &cursor, &values) ||
        values.GetSize() % sizeof(T) != 0) {
      LOG(ERROR) << "Failed to read edge chunk.";
      return 0;
    }
    values_ = values;
    data_ = values_.GetConstBasePointer();
    size_ = values_.GetSize() / sizeof(T);
    return cursor;
  }

 private:
  MemoryChunk values_;
  const char* data_ = nullptr;
  uint64_t size_ = 0;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SIMPLE_ARRAY_H_
