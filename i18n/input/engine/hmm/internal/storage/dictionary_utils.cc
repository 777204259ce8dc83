/*
 * Turns dictionary-level lookup types and options into their trie counterparts, moves the property
 * message in and out of raw chunks, hashes values to 16 bits and sifts heaps of indexes. The
 * functions keep no state between calls. Input they cannot serve shows in the result, as a null
 * iterator or false, or in the error log.
 */
#include "i18n/input/engine/hmm/internal/storage/dictionary_utils.h"

#include <glog/logging.h>

#include <utility>

#include "crc/crc.h"

namespace i18n_input::engine::hmm {
namespace dictionary_utils {

uint16_t ValueFingerprint(absl::string_view value) {
  const CRC* crc = CRC::Default(16, 0);
  uint64_t lo = 0;
  uint64_t hi = 0;
  // Empty has to come first: it sets the running pair that Extend then updates with the value's
  // bytes.
  crc->Empty(&lo, &hi);
  crc->Extend(&lo, &hi, value.data(), value.size());
  return static_cast<uint16_t>(lo);
}

TrieInterface::Iterator* GetTrieIterator(const TrieInterface& trie,
                                         DictionaryInterface::LookupType type) {
  // The cast turns a negative type into a huge number, -1 into 4294967295, so one comparison
  // rejects both ends of the range.
  if (static_cast<uint32_t>(type) > DictionaryInterface::kWildcardMatch) return nullptr;
  return trie.GetKeyIterator(static_cast<TrieInterface::LookupType>(type));
}

bool ParseDictionaryPropertyFromMemoryChunk(const MemoryChunk& chunk,
                                            internal::proto::DictionaryPropertyProto* property) {
  // ParseFromArray takes an int length, so larger chunks are refused before the cast could change
  // their size.
  return property != nullptr && chunk.GetSize() <= INT32_MAX &&
         property->ParseFromArray(chunk.GetConstBasePointer(), static_cast<int>(chunk.GetSize()));
}

bool SerializeDictionaryPropertyToMemoryChunk(
    const internal::proto::DictionaryPropertyProto& property, MemoryChunk* chunk) {
  if (chunk == nullptr) return false;
  const size_t size = property.ByteSizeLong();
  if (chunk->Resize(size)) {
    char* bytes = chunk->GetBasePointer();
    // A message of 0 bytes succeeds without looking at the pointer, which may be null for an empty
    // chunk.
    if (size == 0 || (bytes != nullptr && property.SerializeToArray(bytes, static_cast<int>(size)))) {
      return true;
    }
  }
  chunk->SetZeroMemory();
  return false;
}

void AdjustHeap(std::vector<int32_t>* heap, const std::function<bool(int32_t, int32_t)>& less) {
  AdjustHeapFrom(heap, 0, less);
}

void AdjustHeapFrom(std::vector<int32_t>* heap, size_t from,
                    const std::function<bool(int32_t, int32_t)>& less) {
  std::vector<int32_t>& h = *heap;
  const size_t n = h.size();
  size_t i = from;
  // The children of i are at 2i + 1 and 2i + 2. With 5 elements, position 1 has children 3 and 4,
  // while position 2 would need 5 and ends the loop. Both subtrees must already be heaps.
  while (2 * i + 1 < n) {
    const size_t left = 2 * i + 1;
    const size_t right = left + 1;
    size_t swap_with = i;
    if (less(h[i], h[left])) {
      // Moving up the larger child keeps it above its sibling; on a tie the left one moves.
      swap_with = right < n && less(h[left], h[right]) ? right : left;
    } else if (right < n && less(h[i], h[right])) {
      swap_with = right;
    } else {
      return;
    }
    std::swap(h[i], h[swap_with]);
    i = swap_with;
  }
}

}  // namespace dictionary_utils

uint64_t DictionaryInterface::GetSerializedSizeInBytes(const DataVersionHeader& /*header*/) const {
  LOG(ERROR) << "Get size by version is not supported by the dictionary.";
  return 0;
}

TrieInterface::BFSIteratorOptions ToTrieBFSIteratorOptions(
    const DictionaryInterface::BFSIteratorOptions& options) {
  TrieInterface::BFSIteratorOptions trie_options;
  trie_options.min_prefix_match_units = options.min_prefix_match_units;
  // A type other than prefix or exact is logged and leaves the trie's default lookup type in
  // place.
  if (options.lookup_type == DictionaryInterface::kPrefixMatch) {
    trie_options.lookup_type = TrieInterface::kPrefixMatch;
  } else if (options.lookup_type != DictionaryInterface::kExactMatch) {
    LOG(ERROR) << "Unknown BFSIterator Type : " << options.lookup_type;
  }
  trie_options.allow_epsilon = options.allow_epsilon;
  trie_options.allow_duplicate = options.allow_duplicate;
  trie_options.new_paths_only_at_start = options.new_paths_only_at_start;
  trie_options.wildcard = options.wildcard;
  trie_options.wildcard_min_byte = options.wildcard_min_byte;
  trie_options.wildcard_max_byte = options.wildcard_max_byte;
  trie_options.path_arbiter = options.path_arbiter;
  return trie_options;
}

}  // namespace i18n_input::engine::hmm
