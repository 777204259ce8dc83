// Helpers shared by the dictionaries: entry ids, the packed runs of values
// that tries store per key, value fingerprints, trie iterators by lookup
// type, the property message, and the heap step of the breadth-first
// iterators.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DICTIONARY_UTILS_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DICTIONARY_UTILS_H_

#include <cstdint>
#include <functional>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_interface.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_property.pb.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input::engine::hmm::dictionary_utils {

// A key's run of values is stored as one 32-bit trie value: the table
// position of its first value above a run length of this many bits.
inline constexpr int kNumValuesPerKeyBits = 9;
inline constexpr uint32_t kMaxValuesPerKey = (1u << kNumValuesPerKeyBits) - 1;  // 511
// The position that names a single-trie key which is its own value.
inline constexpr uint32_t kSelfValuePosition = kMaxValuesPerKey;
using TrieValueType = uint32_t;

inline constexpr TrieValueType PackRun(uint32_t begin, uint32_t count) {
  return (begin << kNumValuesPerKeyBits) | (count & kMaxValuesPerKey);
}
inline constexpr uint32_t RunBegin(TrieValueType v) { return v >> kNumValuesPerKeyBits; }
inline constexpr uint32_t RunCount(TrieValueType v) { return v & kMaxValuesPerKey; }

inline constexpr uint64_t kKeyBasedEntryIdBit = uint64_t{1} << 47;

// The id of the entry at `position` (0 to 511) of the key at `node_id`.
inline constexpr uint64_t KeyBasedEntryId(uint32_t node_id, uint32_t position) {
  return kKeyBasedEntryIdBit | (uint64_t{position & kMaxValuesPerKey} << 32) | node_id;
}
// The id of the value at `node_id`.
inline constexpr uint64_t ValueBasedEntryId(uint32_t node_id) { return node_id; }
inline constexpr bool IsKeyBasedEntryId(uint64_t id) { return (id & kKeyBasedEntryIdBit) != 0; }
inline constexpr uint32_t EntryIdNodeId(uint64_t id) { return static_cast<uint32_t>(id); }
inline constexpr uint32_t EntryIdPosition(uint64_t id) {
  return static_cast<uint32_t>(id >> 32) & kMaxValuesPerKey;
}

// The low 16 bits of the degree-16 default CRC of the value's bytes.
uint16_t ValueFingerprint(absl::string_view value);

// The trie's key iterator for the type; null for a type above 2 (taken as
// unsigned), without asking the trie.
TrieInterface::Iterator* GetTrieIterator(const TrieInterface& trie,
                                         DictionaryInterface::LookupType type);

// Parses the message from all the chunk's bytes.
bool ParseDictionaryPropertyFromMemoryChunk(const MemoryChunk& chunk,
                                            internal::proto::DictionaryPropertyProto* property);
// The chunk becomes the serialized message; on failure its bytes are zeroed
// and the answer is false.
bool SerializeDictionaryPropertyToMemoryChunk(
    const internal::proto::DictionaryPropertyProto& property, MemoryChunk* chunk);

// Restores the max-heap property of `heap` (indexes, `less` comparing two of
// them) after the element at position 0 changed.
void AdjustHeap(std::vector<int32_t>* heap, const std::function<bool(int32_t, int32_t)>& less);
// The same sift-down from position `from`; from the last parent down to 0 it
// makes a heap.
void AdjustHeapFrom(std::vector<int32_t>* heap, size_t from,
                    const std::function<bool(int32_t, int32_t)>& less);

}  // namespace i18n_input::engine::hmm::dictionary_utils

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DICTIONARY_UTILS_H_
