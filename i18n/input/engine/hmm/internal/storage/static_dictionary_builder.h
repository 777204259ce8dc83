// StaticDictionaryBuilder: builds a StaticDictionary (a key trie and a value
// trie joined by a key-value table) from entries. Registered as
// "StaticDictionaryBuilder", found by the dictionary class name
// "StaticDictionary".
//
// The basic variant stores each key's run (first table position, length) as
// the key trie's 4-byte value; the compact variant (key trie "MarisaTrie" or
// "DartsCloneTrie") stores runs in a KeyValueTableIndex of anchors instead.
// The value trie must be a "MarisaTrie": every dictionary built here carries
// a fingerprint table indexed by value node id. A basic build holds at most
// 511 entries per key and 8,388,607 entries (unless value-only); beyond them
// the build fails with an error.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_STATIC_DICTIONARY_BUILDER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_STATIC_DICTIONARY_BUILDER_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "absl/types/span.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_builder_interface.h"
#include "i18n/input/engine/hmm/internal/storage/static_dictionary.h"

namespace i18n_input::engine::hmm {

class StaticDictionaryBuilder : public DictionaryBuilderInterface {
 public:
  using TrieEntries = std::vector<TrieBuilderInterface::Entry>;

  class BuilderBase : public DictionaryBuilderInterface {
   public:
    struct EntryMetaInfo {
      // Index among the key trie entries; their count for an entry without
      // a key.
      uint64_t key_index = 0;
      uint64_t value_index = 0;
      // Position within the key's run.
      uint64_t position = 0;
    };

    // A new trie of the kind `key_set` names over `trie_entries` (writing
    // their node ids), or null.
    static std::unique_ptr<TrieInterface> BuildTrie(const KeySetOptions& key_set,
                                                    int32_t value_size, TrieEntries* trie_entries);
    static void FillEntryId(const TrieEntries& key_trie_entries,
                            const TrieEntries& value_trie_entries,
                            const std::vector<EntryMetaInfo>& meta_infos,
                            std::vector<Entry>* entries);
    // Only for a "MarisaTrie" value trie: sets has_fingerprint_table.
    static bool BuildFingerprintChunk(uint64_t value_trie_size,
                                      const TrieEntries& value_trie_entries,
                                      StaticDictionary::MetaData* metadata, MemoryChunk* chunk);
    // The longest value payload without its trailing zero bytes.
    static uint32_t DetectValuePayloadSize(const std::vector<Entry>& entries);
  };

  class BasicBuilder : public BuilderBase {
   public:
    std::unique_ptr<DictionaryInterface> Build(const Options& options,
                                               std::vector<Entry>* entries) override;
    static bool GenerateTrieEntries(const Options& options, const std::vector<Entry>& entries,
                                    std::vector<EntryMetaInfo>* meta_infos,
                                    TrieEntries* key_trie_entries, TrieEntries* value_trie_entries);
    static bool BuildKeyValueTable(const std::vector<Entry>& entries,
                                   const TrieEntries& value_trie_entries, MemoryChunk* node_table,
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
    static bool GenerateTrieEntries(const Options& options, const std::vector<Entry>& entries,
                                    std::vector<EntryMetaInfo>* meta_infos,
                                    TrieEntries* key_trie_entries, std::vector<Range>* ranges,
                                    TrieEntries* value_trie_entries);
    static bool BuildKeyValueTableAndIndex(
        const std::vector<Entry>& entries, const TrieEntries& key_trie_entries,
        const TrieEntries& value_trie_entries, const std::vector<Range>& ranges,
        MemoryChunk* node_table, MemoryChunk* payload_table,
        std::unique_ptr<StaticDictionary::KeyValueTableIndex>* index);
  };

  std::unique_ptr<DictionaryInterface> Build(const Options& options,
                                             std::vector<Entry>* entries) override;

  static bool PreCheck(const Options& options, absl::Span<const Entry> entries);
  static std::unique_ptr<BuilderBase> GetBuilder(const Options& options);
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_STATIC_DICTIONARY_BUILDER_H_
