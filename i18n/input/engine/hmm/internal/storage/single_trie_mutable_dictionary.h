// SingleTrieMutableDictionary: the editable dictionary over one trie
// (registered as "SingleTrieMutableDictionary"). Keys and values are
// strings of the same trie; each node's value is a range word (as in
// mutable_dictionary.h) and two more bytes, the string's fingerprint when
// fingerprints apply to the role the node was made in (zero otherwise).
// One range table lists every node's entries, of both roles; one phrase
// table holds one phrase per entry:
//   u32 key node id, u32 value node id, key-value payload
// whose id stands in the key's run and in the value's run (once when key
// and value are the same string). There are no value payloads.
//
// With a payload encoder lent (SetPayloadEncoder), every run is kept
// sorted by the count the encoder reads from the payloads, larger first,
// and a breadth-first key iterator with a ranking score function merges
// the entries of all matched keys best first (BFSKeyMergeSortIterator).
//
// Image (pieces padded to 8): metadata as in mutable_dictionary.h, the
// trie (named model record), the range table, the phrase table (named).
//
// Entry ids: a key-side id (bit 47) names an entry through its key node, a
// value-side id through its value node; the id's phrase must name that node
// in that role, so an id never resolves to an entry of the other role.
//
// Soundness as in mutable_dictionary.h: loads check widths, lookups check
// every run, slot and phrase, failed edits are undone, runs are never
// placed where a range word cannot name them.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SINGLE_TRIE_MUTABLE_DICTIONARY_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SINGLE_TRIE_MUTABLE_DICTIONARY_H_

#include <cstdint>
#include <memory>
#include <string>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary_interface.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary_metadata.pb.h"
#include "i18n/input/engine/hmm/internal/storage/payload_encoder.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/phrase_table.h"
#include "i18n/input/engine/lib/internal/range_table.h"

namespace i18n_input::engine::hmm {

class SingleTrieMutableDictionary : public MutableDictionaryInterface {
 public:
  // The bytes the dictionary stores for every node it creates: the range
  // word and the fingerprint (zero where none applies). Its trie must take
  // values of this size.
  static constexpr uint32_t kNodeValueSize = 6;

  class EditorImpl;
  template <typename TrieIterator>
  using CommonIterator =
      mutable_dictionary_internal::RunIterator<SingleTrieMutableDictionary, TrieIterator>;
  using DFSIteratorBase = mutable_dictionary_internal::DFSRunIterator<SingleTrieMutableDictionary>;
  using BFSIteratorBase = mutable_dictionary_internal::BFSRunIterator<SingleTrieMutableDictionary>;
  template <typename Base>
  class KeyIteratorImpl;
  template <typename Base>
  class ValueIteratorImpl;
  class BFSKeyMergeSortIterator;

  // Empty and unloaded.
  SingleTrieMutableDictionary();
  // Loaded at once over the parts (owned from here on), without encoder.
  SingleTrieMutableDictionary(const proto::MutableDictionaryMetaData& metadata,
                              std::unique_ptr<TrieInterface> trie,
                              std::unique_ptr<RangeTable> ranges,
                              std::unique_ptr<PhraseTableInterface> phrases);
  ~SingleTrieMutableDictionary() override;

  absl::StatusOr<uint64_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                               const std::string& load_option) override;
  absl::StatusOr<uint64_t> LoadFromMemoryChunkWithVersion(const MemoryChunk& chunk,
                                                          const DataVersionHeader& header) override;
  bool Persist(StoragePersisterInterface* persister) const override;
  uint64_t GetSerializedSizeInBytes() const override;
  uint64_t GetSerializedSizeInBytes(const DataVersionHeader& header) const override;
  uint32_t Size() const override;
  int32_t GetSupportedTokenCategory() const override;

  Iterator* GetKeyIterator(LookupType type) const override;
  Iterator* GetValueIterator(LookupType type) const override;
  // The merge-sorting iterator when the options carry a ranking score
  // function, else the plain one.
  BFSIterator* GetBFSKeyIterator(const BFSIteratorOptions& options) const override;

  bool GetKey(uint64_t entry_id, std::string* key) const override;
  bool GetValue(uint64_t entry_id, std::string* value) const override;
  bool GetKeyValuePayload(uint64_t entry_id, MemoryChunk* payload) const override;
  // Always false: there are no value payloads.
  bool GetValuePayload(uint64_t entry_id, MemoryChunk* payload) const override;
  bool GetValueFingerprint(uint64_t entry_id, uint16_t* fingerprint) const override;

  Editor* Edit() override;

  int32_t GetBytesPerKeyValuePayload() const override;
  uint32_t GetCorrespondingSize(uint64_t entry_id) const override;
  bool GetKeyValuePayloadByString(absl::string_view key, absl::string_view value,
                                  MemoryChunk* payload) const override;
  // Editors made before keep the encoder they started with.
  void SetPayloadEncoder(const PayloadEncoderInterface* encoder) override { encoder_ = encoder; }

  // Whether the strings are keys of the trie, the key-value payload (null:
  // not checked) has the metadata's width and the value payload (null: not
  // checked) is empty.
  bool IsValidEntry(absl::string_view key, absl::string_view value,
                    const MemoryChunk* key_value_payload, const MemoryChunk* value_payload) const;

  bool loaded() const { return loaded_; }
  const proto::MutableDictionaryMetaData& metadata() const { return metadata_; }

 private:
  template <typename Dictionary, typename TrieIterator>
  friend class mutable_dictionary_internal::RunIterator;

  // The phrase at `position` of a run, at least 8 bytes.
  bool PhraseAt(const RangeTable::Range& range, uint32_t position, const char** phrase,
                uint32_t* length, uint32_t* phrase_id = nullptr) const;
  // The position of the phrase of (key node, value node) in a run.
  bool SearchRange(const RangeTable::Range& range, uint32_t key_node, uint32_t value_node,
                   uint32_t* position, uint32_t* phrase_id) const;
  bool NodeRange(uint32_t node, RangeTable::Range* range) const;
  // The phrase at `position` of a node's run when it names the node in the
  // role (key: bytes 0-3, value: bytes 4-7).
  bool RolePhraseAt(bool key_role, const RangeTable::Range& range, uint32_t position,
                    uint32_t node, const char** phrase, uint32_t* length) const;
  // The phrase an entry id names: bytes 0-3 (key side) or 4-7 (value side)
  // must be the id's node.
  bool Resolve(uint64_t entry_id, const char** phrase, uint32_t* length) const;
  bool ValueFingerprintOf(uint32_t value_node, uint16_t* fingerprint) const;
  // The count an encoder reads from a phrase's payload; 0 when it reads none.
  static int32_t CountOf(const PayloadEncoderInterface& encoder, const char* phrase,
                         uint32_t length);
  // Re-sorts a run by descending count.
  static void SortRange(const PayloadEncoderInterface* encoder, const RangeTable::Range& range,
                        RangeTable* ranges, const PhraseTableInterface& phrases);

  bool loaded_ = false;
  proto::MutableDictionaryMetaData metadata_;
  std::unique_ptr<TrieInterface> trie_;
  std::unique_ptr<RangeTable> ranges_;
  std::unique_ptr<PhraseTableInterface> phrases_;
  const PayloadEncoderInterface* encoder_ = nullptr;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SINGLE_TRIE_MUTABLE_DICTIONARY_H_
