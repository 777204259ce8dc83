/*
 * Supplies the steps of a static dictionary build: checking options, ordering entries, cutting
 * them into runs of equal keys, packing a run into a trie value and mapping trie nodes back to
 * entries. The order of calls matters. WalkKeyRuns relies on SortEntries having moved the keyless
 * entries to the end, and the two size checks belong before RunChunk, which narrows its arguments
 * without testing them. The functions share no state and hand results back through return values,
 * out parameters and callbacks.
 */
#include "i18n/input/engine/hmm/internal/storage/dictionary_builder_helpers.h"

#include <algorithm>
#include <cstring>

#include "i18n/input/engine/hmm/internal/storage/dictionary_utils.h"
#include "i18n/input/engine/hmm/internal/storage/trie_factory.h"

namespace i18n_input::engine::hmm::builder_internal {

bool PreCheck(const DictionaryBuilderInterface::Options& options, size_t entry_count) {
  if (entry_count == 0) {
    LOG(WARNING) << "There is no input entries.";
    return false;
  }
  if (!TrieFactory::IsValidTypeName(options.key_set.trie_name)) {
    LOG(ERROR) << "Invalid underlying trie type for keys: " << options.key_set.trie_name;
    return false;
  }
  if (!TrieFactory::IsValidTypeName(options.value_set.trie_name)) {
    LOG(ERROR) << "Invalid underlying trie type for values: " << options.value_set.trie_name;
    return false;
  }
  // Compaction restricts only the key trie; the value trie may still be of any valid kind.
  if (options.compact && options.key_set.trie_name != "MarisaTrie" &&
      options.key_set.trie_name != "DartsCloneTrie") {
    LOG(ERROR) << "Invalid underlying trie type for compacted dictionary.";
    return false;
  }
  return true;
}

std::unique_ptr<TrieInterface> BuildTrie(const DictionaryBuilderInterface::KeySetOptions& key_set,
                                         int32_t value_size,
                                         std::vector<TrieBuilderInterface::Entry>* trie_entries) {
  TrieBuilderInterface::Options options;
  options.allowed_key_bytes = key_set.allowed_key_bytes;
  options.wildcard = static_cast<uint8_t>(key_set.wildcard);
  options.key_order = 0;
  options.value_size = value_size;
  std::unique_ptr<TrieBuilderInterface> builder =
      TrieBuilderFactory::CreateBuilderByTrieName(key_set.trie_name);
  if (builder == nullptr) return nullptr;
  return builder->Build(options, trie_entries);
}

// Trims each payload separately and keeps the longest remainder: bytes 5 0 7 0 count as 3 because
// the inner zero stays, and an empty or all-zero payload counts as 0.
uint32_t DetectValuePayloadSize(const std::vector<Entry>& entries) {
  uint64_t width = 0;
  for (const Entry& entry : entries) {
    const char* bytes = entry.value_payload.GetConstBasePointer();
    uint64_t size = entry.value_payload.GetSize();
    while (size > 0 && bytes[size - 1] == 0) --size;
    width = std::max(width, size);
  }
  return static_cast<uint32_t>(width);
}

void SortEntries(DictionaryBuilderInterface::CompareFunc compare, bool stable,
                 std::vector<Entry>* entries) {
  if (stable) {
    std::stable_sort(entries->begin(), entries->end(), compare);
  } else {
    std::sort(entries->begin(), entries->end(), compare);
  }
  // The default comparison puts empty keys first, so they must be moved. Being stable, this pass
  // keeps the order of the first sort within the keyed and the keyless entries, even after a plain
  // sort.
  std::stable_sort(entries->begin(), entries->end(),
                   &DictionaryBuilderInterface::EmptyKeyCompareFunc);
}

// With a 4-byte trie value and 9 length bits, 23 bits remain for the first position, so the limit
// is 2^23 - 1 = 8388607 entries.
bool FitsBasicEntryCount(uint64_t entry_count) {
  // Bits::Log2Ceiling(entries.size() + 1) <= 32 - kNumValuesPerKeyBits.
  constexpr uint64_t kMaxEntries =
      (uint64_t{1} << (sizeof(dictionary_utils::TrieValueType) * 8 -
                       dictionary_utils::kNumValuesPerKeyBits)) - 1;
  if (entry_count <= kMaxEntries) return true;
  LOG(ERROR) << "Too many entries for a basic dictionary: " << entry_count << " (at most "
             << kMaxEntries << ").";
  return false;
}

bool FitsBasicRun(uint64_t run_length) {
  if (run_length <= dictionary_utils::kMaxValuesPerKey) return true;
  LOG(ERROR) << "Too many values under one key: " << run_length << " (at most "
             << dictionary_utils::kMaxValuesPerKey << ").";
  return false;
}

// For the keys a, a, b and an empty one, on_entry gets (0, 0, 0) and (1, 0, 1), on_run gets (a, 0,
// 2), then on_entry (2, 1, 0) and on_run (b, 2, 1), and the result is 2.
absl::optional<uint64_t> WalkKeyRuns(
    const std::vector<Entry>& entries,
    const std::function<bool(absl::string_view key, uint64_t begin, uint64_t count)>& on_run,
    const std::function<void(size_t index, uint64_t run, uint64_t position)>& on_entry) {
  uint64_t runs = 0;
  // Starting from the first key sends entry 0 to the else branch, so no run is closed before one
  // has begun.
  absl::string_view previous = entries.empty() ? absl::string_view() : entries.front().key;
  uint64_t s = 0;
  uint64_t n = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const absl::string_view key = entries[i].key;
    if (key != previous) {
      // An empty key compares below any other, so the keyless tail is exempt from the order check.
      if (!key.empty() && key.compare(previous) < 0) {
        LOG(ERROR) << "The input entries should be sorted by using key string as the primary "
                      "key. Error is "
                   << key << " after " << previous;
        return absl::nullopt;
      }
      if (!previous.empty()) {
        if (!on_run(previous, s, n)) return absl::nullopt;
        ++runs;
      }
      previous = key;
      s = i;
      n = 1;
    } else {
      ++n;
    }
    if (!key.empty()) on_entry(i, runs, n - 1);
  }
  if (!previous.empty()) {
    if (!on_run(previous, s, n)) return absl::nullopt;
    ++runs;
  }
  return runs;
}

// The caller must have checked both limits, as the casts drop high bits silently. If Resize fails,
// the chunk comes back without the packed value.
MemoryChunk RunChunk(uint64_t begin, uint64_t count) {
  const dictionary_utils::TrieValueType packed =
      dictionary_utils::PackRun(static_cast<uint32_t>(begin), static_cast<uint32_t>(count));
  MemoryChunk chunk;
  if (chunk.Resize(sizeof(packed))) std::memcpy(chunk.GetBasePointer(), &packed, sizeof(packed));
  return chunk;
}

// Works on a local chunk, so a failure leaves the caller's chunk as it was. Size 0 succeeds with
// an empty chunk.
bool AllocateZeroed(uint64_t size, MemoryChunk* chunk) {
  MemoryChunk bytes;
  if (size > 0) {
    if (!bytes.Resize(size) || bytes.GetBasePointer() == nullptr) return false;
    bytes.SetZeroMemory();
  }
  *chunk = std::move(bytes);
  return true;
}

bool OneByte(const MemoryChunk& payload, char* byte) {
  if (payload.GetSize() != 1) return false;
  *byte = payload.GetConstBasePointer()[0];
  return true;
}

bool EntryOfNode(const std::vector<TrieBuilderInterface::Entry>& trie_entries,
                 std::vector<uint32_t>* entry_of_node) {
  const size_t n = trie_entries.size();
  entry_of_node->assign(n, UINT32_MAX);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t node = trie_entries[i].node_id;
    // With n entries, ids that are below n and never repeat must cover 0 to n - 1, so no final
    // scan for gaps is needed. Node ids 2, 0, 1 give the table 1, 2, 0.
    if (node >= n || (*entry_of_node)[node] != UINT32_MAX) {
      LOG(ERROR) << "The trie's node ids are not dense.";
      return false;
    }
    (*entry_of_node)[node] = static_cast<uint32_t>(i);
  }
  return true;
}

}  // namespace i18n_input::engine::hmm::builder_internal
