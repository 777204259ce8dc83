// SingleTrieStaticDictionaryBuilder: builds a SingleTrieStaticDictionary, in
// which keys and values share one data trie. Every value V is also entered
// as a key with the self pair (V, V) (added, with an empty key-value payload
// and the value payload of the first entry carrying V, when the caller gave
// none); the node of that key is V's value node. Registered as
// "SingleTrieStaticDictionaryBuilder", found by the dictionary class name
// "SingleTrieStaticDictionary".
//
// The basic variant stores runs as the data trie's 4-byte values (at most
// 511 entries per key and 8,388,607 entries with the added self pairs); the
// compact one (data trie "MarisaTrie" or "DartsCloneTrie") keeps them in a
// bit-vector index and leaves out a key whose only pair is its own self
// pair with payload 0; value-only builds are always basic. The build fails (logged) for a duplicated pair, a
// value that is a key of other entries without its own self pair, an empty
// value, a self pair's value payload shorter than the others, or a broken
// limit.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SINGLE_TRIE_STATIC_DICTIONARY_BUILDER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SINGLE_TRIE_STATIC_DICTIONARY_BUILDER_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_builder_interface.h"
#include "i18n/input/engine/hmm/internal/storage/single_trie_static_dictionary.h"

namespace i18n_input::engine::hmm {

class SingleTrieStaticDictionaryBuilder : public DictionaryBuilderInterface {
 public:
  using TrieEntries = std::vector<TrieBuilderInterface::Entry>;
  // Value string -> index of its self pair in the sorted extended list.
  using ValueToIndex = absl::flat_hash_map<absl::string_view, uint64_t>;

  class BuilderBase : public DictionaryBuilderInterface {
   public:
    struct EntryMetaInfo {
      // Index among the data trie entries; their count for an entry without
      // a key.
      uint64_t key_index = 0;
      uint64_t entry_index = 0;
      uint64_t position = 0;
    };

    // Copies the entries and appends the missing self pairs; false (logged)
    // for a duplicated pair, an empty value or a conflicting value.
    static bool AppendValueEntries(const std::vector<Entry>& entries, std::vector<Entry>* extended);
    static bool IsValueEntry(const Entry& entry) { return entry.key == entry.value; }
    // Writes ids into the extended list, then into the caller's entries.
    static void FillEntryId(const TrieEntries& data_trie_entries, const ValueToIndex& value_to_index,
                            const std::vector<EntryMetaInfo>& meta_infos,
                            std::vector<Entry>* extended, std::vector<Entry>* entries);
    // The three chunks that hang off value nodes (after FillEntryId).
    static bool BuildNodeFlagChunk(const std::vector<Entry>& extended,
                                   const TrieEntries& data_trie_entries, MemoryChunk* chunk);
    static bool BuildFingerprintChunk(const std::vector<Entry>& extended, MemoryChunk* chunk);
    static bool BuildValuePayloadChunk(const std::vector<Entry>& extended, MemoryChunk* chunk);
    // The longest value payload without its trailing zero bytes.
    static uint32_t DetectValuePayloadSize(const std::vector<Entry>& entries);

   protected:
    // Steps shared by both variants: the extended list, both sorts and the
    // self pairs' indexes.
    static bool Prepare(const Options& options, std::vector<Entry>* entries,
                        std::vector<Entry>* extended, ValueToIndex* value_to_index);
    // The chunks, then the dictionary.
    static std::unique_ptr<DictionaryInterface> Assemble(
        const Options& options, SingleTrieStaticDictionary::MetaData metadata,
        const std::vector<Entry>& extended, const TrieEntries& data_trie_entries,
        std::unique_ptr<TrieInterface> data_trie, const MemoryChunk& node_table,
        const MemoryChunk& payload_table,
        std::unique_ptr<SingleTrieStaticDictionary::KeyValueTableIndex> index);
  };

  class BasicBuilder : public BuilderBase {
   public:
    std::unique_ptr<DictionaryInterface> Build(const Options& options,
                                               std::vector<Entry>* entries) override;
    static bool GenerateTrieEntries(const std::vector<Entry>& extended,
                                    std::vector<EntryMetaInfo>* meta_infos,
                                    TrieEntries* data_trie_entries);
    static bool BuildKeyValueTable(const std::vector<Entry>& extended, MemoryChunk* node_table,
                                   MemoryChunk* payload_table);
  };

  class CompactBuilder : public BuilderBase {
   public:
    struct Range {
      uint64_t begin = 0;
      uint64_t count = 0;
    };

    std::unique_ptr<DictionaryInterface> Build(const Options& options,
                                               std::vector<Entry>* entries) override;
    static bool GenerateTrieEntries(const std::vector<Entry>& extended,
                                    std::vector<EntryMetaInfo>* meta_infos,
                                    TrieEntries* data_trie_entries, std::vector<Range>* ranges);
    static bool BuildKeyValueTableAndIndex(
        const std::vector<Entry>& extended, const TrieEntries& data_trie_entries,
        const std::vector<Range>& ranges, MemoryChunk* node_table, MemoryChunk* payload_table,
        std::unique_ptr<SingleTrieStaticDictionary::KeyValueTableIndex>* index);
  };

  std::unique_ptr<DictionaryInterface> Build(const Options& options,
                                             std::vector<Entry>* entries) override;

  static bool PreCheck(const Options& options, absl::Span<const Entry> entries);
  static std::unique_ptr<BuilderBase> GetBuilder(const Options& options);
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SINGLE_TRIE_STATIC_DICTIONARY_BUILDER_H_
