// Steps the static dictionary builders share: the options check, trie
// building, the value payload width, the size limits of the basic layouts
// and small chunk helpers.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DICTIONARY_BUILDER_HELPERS_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DICTIONARY_BUILDER_HELPERS_H_

#include <glog/logging.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "absl/strings/string_view.h"
#include "absl/types/optional.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_builder_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input::engine::hmm::builder_internal {

using Entry = DictionaryBuilderInterface::Entry;

// The checks every static build starts with, logged: entries present, both
// trie kinds valid, and a compact build's key trie a "MarisaTrie" or a
// "DartsCloneTrie".
bool PreCheck(const DictionaryBuilderInterface::Options& options, size_t entry_count);

// A new trie of the kind `key_set` names over `trie_entries` (writing their
// node ids), or null.
std::unique_ptr<TrieInterface> BuildTrie(const DictionaryBuilderInterface::KeySetOptions& key_set,
                                         int32_t value_size,
                                         std::vector<TrieBuilderInterface::Entry>* trie_entries);

// The longest value payload without its trailing zero bytes.
uint32_t DetectValuePayloadSize(const std::vector<Entry>& entries);

// Stable (or plain) sort by `compare`, then a stable sort that moves the
// entries without a key to the end.
void SortEntries(DictionaryBuilderInterface::CompareFunc compare, bool stable,
                 std::vector<Entry>* entries);

// The limits of the basic layouts (the run as key trie value: 23 bits of
// first position, 9 of length), logged when broken.
bool FitsBasicEntryCount(uint64_t entry_count);
bool FitsBasicRun(uint64_t run_length);

// Walks the key runs of the sorted entries (those without a key at the end
// form no run): `on_entry` (entry index, index of its key's run, position in
// the run) for every keyed entry in order, `on_run` (key, first entry, count)
// once per run after its entries; a false `on_run` stops the walk. Returns
// the number of runs, or nothing (logged) when a non-empty key sorts before
// the one ahead of it or `on_run` failed.
absl::optional<uint64_t> WalkKeyRuns(
    const std::vector<Entry>& entries,
    const std::function<bool(absl::string_view key, uint64_t begin, uint64_t count)>& on_run,
    const std::function<void(size_t index, uint64_t run, uint64_t position)>& on_entry);

// The 4-byte key trie value of a run.
MemoryChunk RunChunk(uint64_t begin, uint64_t count);

// `size` zero bytes in a new heap chunk.
bool AllocateZeroed(uint64_t size, MemoryChunk* chunk);

// The single byte of a key-value payload; false for any other size.
bool OneByte(const MemoryChunk& payload, char* byte);

// For each node id 0..n-1 the index of the trie entry holding it; false
// unless the node ids are exactly 0 to n - 1.
bool EntryOfNode(const std::vector<TrieBuilderInterface::Entry>& trie_entries,
                 std::vector<uint32_t>* entry_of_node);

// The record `model` persists, in a new chunk.
template <typename Model>
bool PersistToChunk(const Model& model, MemoryChunk* chunk) {
  MemoryChunk bytes;
  MemoryChunkStoragePersister persister(&bytes);
  if (!model.Persist(&persister)) return false;
  *chunk = std::move(bytes);
  return true;
}

// The assembled dictionary, or null (logged) when its parts did not fit.
template <typename Dictionary>
std::unique_ptr<DictionaryInterface> Assembled(std::unique_ptr<Dictionary> dictionary) {
  if (!dictionary->loaded()) {
    LOG(ERROR) << "Failed to assemble the dictionary from its parts.";
    return nullptr;
  }
  return dictionary;
}

}  // namespace i18n_input::engine::hmm::builder_internal

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DICTIONARY_BUILDER_HELPERS_H_
