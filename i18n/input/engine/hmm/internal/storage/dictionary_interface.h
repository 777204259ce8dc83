// DictionaryInterface: a loadable key/value dictionary of the input engine. A
// key may have several values; each (key, value) entry carries a key-value
// payload (one byte in the static dictionaries), and each value a value
// payload and a 16-bit fingerprint (dictionary_utils::ValueFingerprint).
//
// Entry ids. A key-based id has bit 47 set, the key's node id in bits 0-31
// and the value's position within the key's run of values in bits 32-40; it
// names one entry. A value-based id has bit 47 clear and the value's node id
// in bits 0-31; it names a value without a key (value iterators give them).
// dictionary_utils builds and splits them.
//
// Lookups: depth-first iterators over the pushed query segments (exact or
// prefix match), and breadth-first iterators over the edges of an input
// lattice, run by the trie search of the key or value trie. Iterators and
// editors are released by their Destroy (scoped_destroyable_ptr); they
// borrow the dictionary, which must outlive them.
//
// A dictionary that is not loaded answers every query with false, 0 or null
// (ValuesAreFullWords: true). A loaded static dictionary is only read, and
// may be read by several threads at once; each iterator belongs to one.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DICTIONARY_INTERFACE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DICTIONARY_INTERFACE_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/data_version_header.h"
#include "i18n/input/engine/hmm/internal/storage/lexicon_interface.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"
#include "i18n/input/engine/hmm/lib/lattice/lattice_best_path_recorder.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "i18n/input/engine/lib/lattice/range.h"

namespace i18n_input::engine::hmm {

class DictionaryInterface : public DataModelInterface {
 public:
  enum LookupType : int32_t {
    kExactMatch = TrieInterface::kExactMatch,
    kPrefixMatch = TrieInterface::kPrefixMatch,
    // Handed to the trie by dictionary_utils::GetTrieIterator; no trie kind
    // gives a key iterator for it.
    kWildcardMatch = TrieInterface::kWildcardMatch,
  };

  // Adds to a value's ranking score: (key-value payload, value payload).
  using RankingScoreFunction = std::function<float(const MemoryChunk&, const MemoryChunk&)>;

  struct BFSIteratorOptions {
    // Handed to the trie search (ToTrieBFSIteratorOptions).
    bool allow_epsilon = true;
    bool allow_duplicate = false;
    int32_t min_prefix_match_units = 0;
    int32_t lookup_type = kExactMatch;
    bool new_paths_only_at_start = false;
    int32_t wildcard = -1;
    int32_t wildcard_min_byte = 0;
    int32_t wildcard_max_byte = 255;
    // Not owned; may be null.
    BFSPathArbiterInterface* path_arbiter = nullptr;
    // Kept by the dictionary's iterator: added to the path weight of a
    // match whose key is longer than its input.
    float non_exact_match_penalty = 0.0f;
    // Not owned; when set, the best score from the lattice start to a
    // match's start is added to its path weight.
    const LatticeBestPathFromStartRecorder* best_path_recorder = nullptr;
    // When set, its result is added to a value's ranking score.
    RankingScoreFunction ranking_score_function;
    // When positive, the most results a single-trie dictionary yields from
    // matches whose path took input property bit 0 over several edges.
    int32_t max_property_match_results = 0;
  };

  // Depth-first key or value iterator over the concatenated pushed segments.
  class Iterator {
   public:
    // Appends a segment and moves to the first matching entry; false (and
    // Done) when no key begins with the query.
    virtual bool Push(absl::string_view segment) = 0;
    virtual bool Pop() = 0;
    virtual int32_t GetNumQuerySegments() const = 0;
    // False for value iterators.
    virtual bool GetKey(std::string* key) const = 0;
    virtual bool GetValue(std::string* value) const = 0;
    // False for value iterators; a null chunk only tests.
    virtual bool GetKeyValuePayload(MemoryChunk* payload) const = 0;
    virtual bool GetValuePayload(MemoryChunk* payload) const = 0;
    // Key-based for key iterators, value-based for value iterators.
    virtual bool GetEntryId(uint64_t* entry_id) const = 0;
    virtual bool GetValueFingerprint(uint16_t* fingerprint) const = 0;
    virtual bool Done() const = 0;
    // The next value of the same key first, then the next key.
    virtual void Next() = 0;
    virtual void Reset() = 0;
    virtual void Destroy() = 0;

   protected:
    virtual ~Iterator() = default;
  };

  // Breadth-first iterator over the edges of an input lattice (see
  // TrieInterface::BFSIterator for the order of calls).
  class BFSIterator {
   public:
    virtual void Add(const BFSIteratorInput& input) = 0;
    // Collects the matches ending at `position`; false when there is none.
    virtual bool PrepareEntries(int32_t position) = 0;
    // Drops the search from `position` on and every collected match.
    virtual void ResetFrom(int32_t position) = 0;
    virtual bool GetStatusId(uint32_t* status_id) const = 0;
    virtual bool GetReversedLatticeEdgePath(uint32_t status_id,
                                            std::vector<lib::lattice::EdgeStub>* path) const = 0;
    virtual bool GetPathRange(uint32_t status_id, lib::lattice::Range* range) const = 0;
    virtual bool GetPathWeight(uint32_t status_id, float* weight) const = 0;
    // The current match; valid while not Done.
    virtual bool GetKey(std::string* key) const = 0;
    virtual bool GetValue(std::string* value) const = 0;
    virtual bool GetKeyValuePayload(MemoryChunk* payload) const = 0;
    virtual bool GetValuePayload(MemoryChunk* payload) const = 0;
    virtual bool GetEntryId(uint64_t* entry_id) const = 0;
    virtual bool GetValueFingerprint(uint16_t* fingerprint) const = 0;
    virtual float GetRankingScore() const { return 0.0f; }
    virtual bool IsKeyExactMatch() const = 0;
    virtual void Next() = 0;
    virtual bool Done() const = 0;
    // Not owned; may be null.
    virtual void SetPruner(BFSPrunerInterface* pruner) = 0;
    virtual void Destroy() = 0;

   protected:
    virtual ~BFSIterator() = default;
  };

  // Changes a mutable dictionary.
  class Editor {
   public:
    virtual bool Add(absl::string_view key, absl::string_view value,
                     const MemoryChunk& key_value_payload, const MemoryChunk& value_payload) = 0;
    virtual bool Update(absl::string_view key, absl::string_view value,
                        const MemoryChunk& key_value_payload,
                        const MemoryChunk& value_payload) = 0;
    virtual bool UpdateKeyValuePayload(absl::string_view key, absl::string_view value,
                                       const MemoryChunk& key_value_payload) = 0;
    virtual bool Remove(absl::string_view key, absl::string_view value) = 0;
    virtual void Destroy() = 0;

   protected:
    virtual ~Editor() = default;
  };

  ~DictionaryInterface() override = default;

  // The image LoadFromMemoryChunk reads; false when not loaded or an append
  // fails.
  virtual bool Persist(StoragePersisterInterface* persister) const = 0;
  virtual uint64_t GetSerializedSizeInBytes() const = 0;
  // For versioned user dictionaries; others log an error and answer 0.
  virtual uint64_t GetSerializedSizeInBytes(const DataVersionHeader& header) const;
  // The number of entries.
  virtual uint32_t Size() const = 0;
  virtual int32_t GetSupportedTokenCategory() const = 0;
  virtual bool ValuesAreFullWords() const { return true; }

  // New iterators owned by the caller, or null.
  virtual Iterator* GetKeyIterator(LookupType type) const = 0;
  virtual Iterator* GetValueIterator(LookupType type) const = 0;
  virtual BFSIterator* GetBFSKeyIterator(const BFSIteratorOptions& options) const = 0;
  virtual BFSIterator* GetBFSValueIterator(const BFSIteratorOptions& /*options*/) const {
    return nullptr;
  }

  // Answers for one entry id; the payload operations accept a null chunk.
  virtual bool GetKey(uint64_t entry_id, std::string* key) const = 0;
  virtual bool GetValue(uint64_t entry_id, std::string* value) const = 0;
  virtual bool GetKeyValuePayload(uint64_t entry_id, MemoryChunk* payload) const = 0;
  virtual bool GetValuePayload(uint64_t entry_id, MemoryChunk* payload) const = 0;
  virtual bool GetValueFingerprint(uint64_t entry_id, uint16_t* fingerprint) const = 0;

  // A new editor, or null for a read-only dictionary.
  virtual Editor* Edit() = 0;
  // A serialized DictionaryPropertyProto; only user dictionaries keep one.
  virtual bool GetPropertyPayload(MemoryChunk* /*payload*/) const { return false; }
  // A new lexicon view owned by the caller, or null; `config` is a
  // serialized lexicon configuration when not null.
  virtual keyboard::decoder::LexiconInterface* GetTraversableLexiconInterface(
      const std::string* /*config*/) const {
    return nullptr;
  }
};

// The trie search options of a dictionary's breadth-first options; logs an
// error and searches exactly for a lookup type other than exact and prefix.
TrieInterface::BFSIteratorOptions ToTrieBFSIteratorOptions(
    const DictionaryInterface::BFSIteratorOptions& options);

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DICTIONARY_INTERFACE_H_
