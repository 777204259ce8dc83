// MutableDictionary: the editable two-trie dictionary (registered as
// "MutableDictionary"). Keys live in a key trie, values in a value trie;
// each trie node's value starts with a range word naming the node's run of
// entries in its side's range table, and each entry is held twice: as a
// key-value phrase (value node id, key-value payload) listed in the key's
// run and as a value-key phrase (key node id) listed in the value's run.
//
// Node values (little-endian):
//   key node:   u32 range word [u16 key fingerprint]
//   value node: u32 range word [u16 value fingerprint] value payload
// Range word: bits 9-31 the first slot of the run in the range table
// (below 2^23), bits 0-8 the run's length (at most 511). Fingerprints are
// dictionary_utils::ValueFingerprint of the string, written when the node
// is made.
//
// Image (every piece padded with zeros to a multiple of 8):
//   1 metadata: u32 length and a MutableDictionaryMetaData message; for
//     data versions below 3 the 24-byte LegacyMetaData instead
//   2 key trie, 3 value trie: named model records (type name, image)
//   4 key-value range table, 5 value-key range table: their images
//   6 key-value phrase table, 7 value-key phrase table: named model records
// Persist always writes the version-3 form.
//
// Soundness beyond the layout: loading checks that the phrase tables'
// widths match the metadata, so that no phrase is read short; every lookup
// checks run lengths, slots and phrase offsets and answers false for
// damaged data. An edit that fails part-way undoes what it did (runs,
// nodes and the entry count are as before); an edit that would place a run
// at or beyond slot 2^23 (where the range word cannot name it) is refused.
// Phrase tables only grow: removed entries leave unreferenced phrases.
//
// Threads: none inside (see mutable_dictionary_interface.h).
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MUTABLE_DICTIONARY_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MUTABLE_DICTIONARY_H_

#include <cstdint>
#include <memory>
#include <string>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary_interface.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary_metadata.pb.h"
#include "i18n/input/engine/hmm/internal/storage/record_sizes.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/phrase_table.h"
#include "i18n/input/engine/lib/internal/range_table.h"

namespace i18n_input::engine::hmm {

// The range word of a node value, shared by the mutable dictionaries.
namespace mutable_dictionary_internal {

inline constexpr uint32_t kRangeStartBits = 23;
// The largest first slot a range word can name.
inline constexpr uint32_t kMaxRangeStart = (1u << kRangeStartBits) - 1;
inline constexpr uint32_t kMaxRangeCount = 511;

inline uint32_t PackRangeWord(const RangeTable::Range& range) {
  return (static_cast<uint32_t>(range.start) << 9) | (static_cast<uint32_t>(range.length) & 511u);
}
inline RangeTable::Range UnpackRangeWord(uint32_t word) {
  RangeTable::Range range;
  range.start = static_cast<int32_t>(word >> 9);
  range.length = static_cast<int32_t>(word & 511u);
  return range;
}
// The range word at the start of a node value; false below 4 bytes.
bool ReadRangeWord(const MemoryChunk& node_value, uint32_t* word);
// Stores `word` at the start of a node value of at least 4 bytes.
bool WriteRangeWord(uint32_t word, MemoryChunk* node_value);
// The iterators over runs (mutable_dictionary_iterators.h).
template <typename Dictionary, typename TrieIterator>
class RunIterator;
template <typename Dictionary>
class DFSRunIterator;
template <typename Dictionary>
class BFSRunIterator;

// Reads a little-endian u32 at `offset` of a phrase of `length` bytes.
bool ReadU32(const char* phrase, uint32_t length, uint32_t offset, uint32_t* value);
// Copies bytes into `out` (resized to them); true without copying for a
// null `out`.
bool CopyBytes(const char* data, uint64_t length, MemoryChunk* out);
// Whether a loaded phrase table holds phrases of `width` bytes (an empty
// table is checked by its AddPhrase, which refuses another width).
bool HasPhraseWidth(const PhraseTableInterface& table, uint32_t width);
// The widths a loaded metadata message may give (a phrase is at most 64 KiB).
inline constexpr int32_t kMaxPayloadWidth = 0xFFFF;
// The metadata of an image laid out for the header's version: the legacy
// record below version 3, else the message; its errors carry `class_name`.
absl::Status ReadMetaData(absl::string_view class_name, const MemoryChunk& chunk,
                          const DataVersionHeader& header, uint64_t* cursor,
                          proto::MutableDictionaryMetaData* metadata);
// The size of the metadata piece for a version.
uint64_t MetaDataSize(const proto::MutableDictionaryMetaData& metadata,
                      const DataVersionHeader& header);
// The current data version.
DataVersionHeader CurrentVersion();

}  // namespace mutable_dictionary_internal

class MutableDictionary : public MutableDictionaryInterface {
 public:
  // The metadata of data versions below 3: six little-endian u32 words.
  struct LegacyMetaData {
    uint32_t unused = 0;
    uint32_t bytes_per_key_value_payload = 0;
    uint32_t bytes_per_value_payload = 0;
    uint32_t use_key_fingerprint = 0;
    uint32_t use_value_fingerprint = 0;
    uint32_t size = 0;
  };
  static_assert(sizeof(LegacyMetaData) == 24, "the record is read as it lies");

  class EditorImpl;
  class TraversableLexiconImpl;
  template <typename TrieIterator>
  using CommonIterator = mutable_dictionary_internal::RunIterator<MutableDictionary, TrieIterator>;
  using DFSIteratorBase = mutable_dictionary_internal::DFSRunIterator<MutableDictionary>;
  using BFSIteratorBase = mutable_dictionary_internal::BFSRunIterator<MutableDictionary>;
  template <typename Base>
  class KeyIteratorImpl;
  template <typename Base>
  class ValueIteratorImpl;

  // Empty and unloaded.
  MutableDictionary();
  // Loaded at once over the six parts (all owned from here on).
  MutableDictionary(const proto::MutableDictionaryMetaData& metadata,
                    std::unique_ptr<TrieInterface> key_trie,
                    std::unique_ptr<TrieInterface> value_trie,
                    std::unique_ptr<RangeTable> key_value_ranges,
                    std::unique_ptr<RangeTable> value_key_ranges,
                    std::unique_ptr<PhraseTableInterface> key_value_phrases,
                    std::unique_ptr<PhraseTableInterface> value_key_phrases);
  ~MutableDictionary() override;

  // Data version 3.1; the name is not used.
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
  BFSIterator* GetBFSKeyIterator(const BFSIteratorOptions& options) const override;

  bool GetKey(uint64_t entry_id, std::string* key) const override;
  bool GetValue(uint64_t entry_id, std::string* value) const override;
  bool GetKeyValuePayload(uint64_t entry_id, MemoryChunk* payload) const override;
  bool GetValuePayload(uint64_t entry_id, MemoryChunk* payload) const override;
  bool GetValueFingerprint(uint64_t entry_id, uint16_t* fingerprint) const override;

  Editor* Edit() override;
  // Created loaded or not; usable only while the dictionary is loaded.
  keyboard::decoder::LexiconInterface* GetTraversableLexiconInterface(
      const std::string* config) const override;

  int32_t GetBytesPerKeyValuePayload() const override;
  uint32_t GetCorrespondingSize(uint64_t entry_id) const override;
  bool GetKeyValuePayloadByString(absl::string_view key, absl::string_view value,
                                  MemoryChunk* payload) const override;

  // Whether the strings are keys of their tries and the given payloads
  // (null: not checked) have the metadata's widths.
  bool IsValidEntry(absl::string_view key, absl::string_view value,
                    const MemoryChunk* key_value_payload, const MemoryChunk* value_payload) const;

  // The legacy record as a message: all six fields present.
  static void ConvertLegacyMetaData(const LegacyMetaData& legacy,
                                    proto::MutableDictionaryMetaData* metadata);

  bool loaded() const { return loaded_; }
  const proto::MutableDictionaryMetaData& metadata() const { return metadata_; }

 private:
  template <typename Dictionary, typename TrieIterator>
  friend class mutable_dictionary_internal::RunIterator;

  // One side of the store: a trie with its range and phrase tables.
  struct Side {
    TrieInterface* trie;
    RangeTable* ranges;
    PhraseTableInterface* phrases;
  };
  // One entry reached through an entry id.
  struct ResolvedEntry {
    bool key_side = false;
    uint32_t node = 0;
    uint32_t position = 0;
    RangeTable::Range range;
    const char* phrase = nullptr;
    uint32_t phrase_length = 0;
    // The node on the other side (the phrase's first u32).
    uint32_t corresponding_node = 0;
  };

  Side KeySide() const { return {key_trie_.get(), key_value_ranges_.get(), key_value_phrases_.get()}; }
  Side ValueSide() const {
    return {value_trie_.get(), value_key_ranges_.get(), value_key_phrases_.get()};
  }
  // The node's range word; false when the node has no value of 4 bytes.
  static bool NodeRange(const TrieInterface& trie, uint32_t node, RangeTable::Range* range);
  // The phrase at `position` of a run.
  static bool PhraseAt(const Side& side, const RangeTable::Range& range, uint32_t position,
                       const char** phrase, uint32_t* length, uint32_t* phrase_id = nullptr);
  // The first position of the run whose phrase starts with `wanted`.
  static bool SearchRange(const Side& side, const RangeTable::Range& range, uint32_t wanted,
                          uint32_t* position, const char** phrase, uint32_t* length);
  bool Resolve(uint64_t entry_id, ResolvedEntry* entry) const;
  // The phrase at `position` of a node's run on the role's side.
  bool RolePhraseAt(bool key_role, const RangeTable::Range& range, uint32_t position,
                    uint32_t /*node*/, const char** phrase, uint32_t* length) const {
    return PhraseAt(key_role ? KeySide() : ValueSide(), range, position, phrase, length);
  }
  // The key-value payload of (key node, value node), through the key's run.
  bool KeyValuePayloadOf(uint32_t key_node, uint32_t value_node, MemoryChunk* payload) const;
  // Bytes of a value node's value after the range word and fingerprint.
  bool ValuePayloadOf(uint32_t value_node, MemoryChunk* payload) const;
  bool ValueFingerprintOf(uint32_t value_node, uint16_t* fingerprint) const;
  uint32_t ValueHeaderSize() const { return metadata_.use_value_fingerprint() ? 6 : 4; }
  uint32_t KeyHeaderSize() const { return metadata_.use_key_fingerprint() ? 6 : 4; }

  bool loaded_ = false;
  proto::MutableDictionaryMetaData metadata_;
  std::unique_ptr<TrieInterface> key_trie_;
  std::unique_ptr<TrieInterface> value_trie_;
  std::unique_ptr<RangeTable> key_value_ranges_;
  std::unique_ptr<RangeTable> value_key_ranges_;
  std::unique_ptr<PhraseTableInterface> key_value_phrases_;
  std::unique_ptr<PhraseTableInterface> value_key_phrases_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MUTABLE_DICTIONARY_H_
