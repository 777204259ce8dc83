/*
 * Stores (key, value) entries with a payload, keeping keys and values as strings of one shared
 * trie. A trie node's value packs the start and length of a run in the range table; the run lists
 * phrase ids, and a phrase holds the key's node id, the value's node id and the payload. An entry
 * is one phrase listed in both the key's and the value's run, or once when the two strings are
 * equal. Lookups go from string to node, run and phrase, and back through the other node id. The
 * editor keeps runs, node values and phrases in step, also when the trie moves nodes.
 */
#include "i18n/input/engine/hmm/internal/storage/single_trie_mutable_dictionary.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "i18n/input/engine/hmm/internal/storage/callback.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_utils.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary_iterators.h"
#include "i18n/input/engine/hmm/internal/storage/trie_factory.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"

namespace i18n_input::engine::hmm {

namespace {

using mutable_dictionary_internal::CopyBytes;
using mutable_dictionary_internal::kMaxRangeCount;
using mutable_dictionary_internal::kMaxRangeStart;
using mutable_dictionary_internal::PackRangeWord;
using mutable_dictionary_internal::ReadRangeWord;
using mutable_dictionary_internal::ReadU32;
using mutable_dictionary_internal::UnpackRangeWord;
using mutable_dictionary_internal::WriteRangeWord;

// Size given to the value of a new node. The packed range word comes first and the fingerprint
// sits at bytes 4 and 5.
constexpr uint32_t kNodeValueSize = SingleTrieMutableDictionary::kNodeValueSize;
// Most released merge-sort nodes kept for reuse.
constexpr size_t kMaxPooledNodes = 1000;

absl::Status SingleTrieMutableLoadError(absl::string_view what) {
  return absl::InternalError(absl::StrCat("[SingleTrieMutableDictionary] ", what));
}

// Whether a phrase names `node` in the role (key: bytes 0-3, value: 4-7).
bool NamesNode(const char* phrase, uint32_t length, bool key_role, uint32_t node) {
  // A phrase under 8 bytes cannot hold both ids and so names nothing.
  uint32_t named = 0;
  return length >= 8 && ReadU32(phrase, length, key_role ? 0 : 4, &named) && named == node;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction, loading and persisting.

SingleTrieMutableDictionary::SingleTrieMutableDictionary() = default;

// loaded_ tests the parameters, so it has to be initialised before the three moves empty them.
// That order follows the declarations in the class, not this list.
SingleTrieMutableDictionary::SingleTrieMutableDictionary(
    const proto::MutableDictionaryMetaData& metadata, std::unique_ptr<TrieInterface> trie,
    std::unique_ptr<RangeTable> ranges, std::unique_ptr<PhraseTableInterface> phrases)
    : loaded_(trie != nullptr && ranges != nullptr && phrases != nullptr),
      metadata_(metadata),
      trie_(std::move(trie)),
      ranges_(std::move(ranges)),
      phrases_(std::move(phrases)) {}

SingleTrieMutableDictionary::~SingleTrieMutableDictionary() = default;

absl::StatusOr<uint64_t> SingleTrieMutableDictionary::LoadFromMemoryChunk(
    const MemoryChunk& chunk, const std::string& /*load_option*/) {
  return LoadFromMemoryChunkWithVersion(chunk, mutable_dictionary_internal::CurrentVersion());
}

// Reads metadata, trie, range table and phrase table in the order Persist writes them, with
// `cursor` carried from one to the next. Everything is read into locals, so a failed load leaves
// the dictionary as it was. Returns the cursor after the last record.
absl::StatusOr<uint64_t> SingleTrieMutableDictionary::LoadFromMemoryChunkWithVersion(
    const MemoryChunk& chunk, const DataVersionHeader& header) {
  uint64_t cursor = 0;
  proto::MutableDictionaryMetaData metadata;
  const absl::Status read = mutable_dictionary_internal::ReadMetaData(
      "SingleTrieMutableDictionary", chunk, header, &cursor, &metadata);
  if (!read.ok()) return read;
  std::unique_ptr<TrieInterface> trie =
      storage_utils::CreateModelWithNameHeaderAligned<TrieInterface, TrieFactory>(chunk, 8,
                                                                                  &cursor);
  if (trie == nullptr) return SingleTrieMutableLoadError("Failed to load the trie.");
  auto ranges = std::make_unique<RangeTable>();
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &cursor, ranges.get()) == 0) {
    return SingleTrieMutableLoadError("Failed to load the range table.");
  }
  std::unique_ptr<PhraseTableInterface> phrases =
      storage_utils::CreateModelWithNameHeaderAligned<PhraseTableInterface, PhraseTableFactory>(
          chunk, 8, &cursor);
  // The 8 extra bytes are the two node ids before the payload: a payload of 4 bytes needs phrases
  // of 12. Editing and reading rely on this width.
  if (phrases == nullptr || !mutable_dictionary_internal::HasPhraseWidth(
                                *phrases, metadata.bytes_per_key_value_payload() + 8)) {
    return SingleTrieMutableLoadError("Failed to load the phrase table.");
  }
  // Nothing can fail from here on, so the parts change over together.
  metadata_ = std::move(metadata);
  trie_ = std::move(trie);
  ranges_ = std::move(ranges);
  phrases_ = std::move(phrases);
  loaded_ = true;
  return cursor;
}

// The range table is written without a name header, as its type is fixed, while trie and phrase
// table carry their class name for the factories used at load. A failing step ends the chain, so
// the persister may by then hold part of the image.
bool SingleTrieMutableDictionary::Persist(StoragePersisterInterface* persister) const {
  if (persister == nullptr || !loaded_) return false;
  return buffer_utils::PersistStringAligned(metadata_.SerializeAsString(), 8, persister) &&
         storage_utils::PersistModelWithNameHeader8BytesAligned(*trie_, persister) &&
         storage_utils::PersistModelAligned(*ranges_, 8, persister) &&
         storage_utils::PersistModelWithNameHeader8BytesAligned(*phrases_, persister);
}

uint64_t SingleTrieMutableDictionary::GetSerializedSizeInBytes() const {
  return GetSerializedSizeInBytes(mutable_dictionary_internal::CurrentVersion());
}

// Adds up the same four records as Persist, so a change to one has to be made in the other. The
// version header affects just the metadata part.
uint64_t SingleTrieMutableDictionary::GetSerializedSizeInBytes(
    const DataVersionHeader& header) const {
  if (!loaded_) return 0;
  return mutable_dictionary_internal::MetaDataSize(metadata_, header) + NamedRecordSize(*trie_) +
         Padded(ranges_->GetSerializedSizeInBytes()) + NamedRecordSize(*phrases_);
}

uint32_t SingleTrieMutableDictionary::Size() const {
  return loaded_ ? static_cast<uint32_t>(metadata_.size()) : 0;
}

int32_t SingleTrieMutableDictionary::GetSupportedTokenCategory() const {
  return metadata_.supported_token_category();
}

int32_t SingleTrieMutableDictionary::GetBytesPerKeyValuePayload() const {
  return metadata_.bytes_per_key_value_payload();
}

// A null payload skips its check, which lets updates leave the value payload out. There is no room
// for value payloads, so a given one must be empty. Both strings must be acceptable trie keys
// because the value is stored in the trie too.
bool SingleTrieMutableDictionary::IsValidEntry(absl::string_view key, absl::string_view value,
                                               const MemoryChunk* key_value_payload,
                                               const MemoryChunk* value_payload) const {
  if (!loaded_) return false;
  if (key_value_payload != nullptr &&
      key_value_payload->GetSize() !=
          static_cast<uint64_t>(metadata_.bytes_per_key_value_payload())) {
    return false;
  }
  if (value_payload != nullptr && value_payload->GetSize() != 0) return false;
  return trie_->IsValidKey(key) && trie_->IsValidKey(value);
}

// ---------------------------------------------------------------------------
// Runs, their order and entry ids.

bool SingleTrieMutableDictionary::NodeRange(uint32_t node, RangeTable::Range* range) const {
  MemoryChunk value;
  uint32_t word = 0;
  // A node whose value is missing or has no readable range word counts as having no run, which
  // callers see as false and not as an empty range.
  if (!trie_->GetValue(node, 0, &value) || !ReadRangeWord(value, &word)) return false;
  *range = UnpackRangeWord(word);
  return true;
}

// `position` counts from the start of the run. Phrases under 8 bytes are refused here, so callers
// can read both ids and compute length - 8 without underflow.
bool SingleTrieMutableDictionary::PhraseAt(const RangeTable::Range& range, uint32_t position,
                                           const char** phrase, uint32_t* length,
                                           uint32_t* phrase_id) const {
  if (position >= static_cast<uint32_t>(range.length)) return false;
  int32_t id = -1;
  if (!ranges_->GetElementAt(range.start + static_cast<int32_t>(position), &id) || id < 0 ||
      !phrases_->GetPhrase(static_cast<uint32_t>(id), phrase, length) || *length < 8) {
    return false;
  }
  if (phrase_id != nullptr) *phrase_id = static_cast<uint32_t>(id);
  return true;
}

// A string can be the key of one entry and the value of another, and its run then lists both
// phrases. This tells whether the one at `position` has the node in the wanted role.
bool SingleTrieMutableDictionary::RolePhraseAt(bool key_role, const RangeTable::Range& range,
                                               uint32_t position, uint32_t node,
                                               const char** phrase, uint32_t* length) const {
  return PhraseAt(range, position, phrase, length) && NamesNode(*phrase, *length, key_role, node);
}

// Walks the run from its start and compares both ids, since the run may hold other entries of
// either node. `phrase_id` is overwritten at each step, so it means something only when the result
// is true. A phrase that cannot be read ends the search with false.
bool SingleTrieMutableDictionary::SearchRange(const RangeTable::Range& range, uint32_t key_node,
                                              uint32_t value_node, uint32_t* position,
                                              uint32_t* phrase_id) const {
  for (uint32_t p = 0; p < static_cast<uint32_t>(range.length); ++p) {
    const char* phrase = nullptr;
    uint32_t length = 0;
    if (!PhraseAt(range, p, &phrase, &length, phrase_id)) return false;
    if (NamesNode(phrase, length, true, key_node) && NamesNode(phrase, length, false, value_node)) {
      *position = p;
      return true;
    }
  }
  return false;
}

// The count is decoded from the payload behind the two ids. A phrase that is too short or does not
// decode counts as 0, so it sorts with the rarest entries.
int32_t SingleTrieMutableDictionary::CountOf(const PayloadEncoderInterface& encoder,
                                             const char* phrase, uint32_t length) {
  int32_t count = 0;
  if (length < 8) return 0;
  MemoryChunk payload;
  if (!CopyBytes(phrase + 8, length - 8, &payload) ||
      !encoder.FromPayload(payload, &count, nullptr, nullptr, nullptr, nullptr, nullptr)) {
    return 0;
  }
  return count;
}

// Rewrites the run in place by descending count: counts 2, 7, 4 become 7, 4, 2. Without an encoder
// the order stays as it is. Entry ids contain a position in the run, so an id obtained before a
// sort may afterwards name another entry or none.
void SingleTrieMutableDictionary::SortRange(const PayloadEncoderInterface* encoder,
                                            const RangeTable::Range& range, RangeTable* ranges,
                                            const PhraseTableInterface& phrases) {
  std::vector<int32_t> ids;
  if (encoder == nullptr || range.start <= 1 || !ranges->IsValidRange(range) ||
      !ranges->GetValuesInRange(range, &ids)) {
    return;
  }
  std::vector<std::pair<int32_t, int32_t>> by_count;  // (count, phrase id)
  for (int32_t id : ids) {
    const char* phrase = nullptr;
    uint32_t length = 0;
    // An unreadable phrase keeps its place in the list with count 0; leaving it out would shorten
    // the list and leave a stale id at the end of the run.
    const int32_t count = phrases.GetPhrase(static_cast<uint32_t>(id), &phrase, &length)
                              ? CountOf(*encoder, phrase, length)
                              : 0;
    by_count.emplace_back(count, id);
  }
  // std::sort is not stable, so entries with equal counts come in no particular order.
  std::sort(by_count.begin(), by_count.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  for (size_t i = 0; i < by_count.size(); ++i) {
    ranges->SetValue(range.start + static_cast<int32_t>(i), by_count[i].second);
  }
}

// Takes an entry id apart: the low 32 bits are the node, the next 9 bits the position in its run,
// and a flag tells whether the node is the key or the value. Node 0x20 at position 3 is
// 0x300000020 plus the flag. The last test rejects an id whose position now holds a phrase without
// the node in that role.
bool SingleTrieMutableDictionary::Resolve(uint64_t entry_id, const char** phrase,
                                          uint32_t* length) const {
  if (!loaded_) return false;
  const uint32_t node = static_cast<uint32_t>(entry_id);
  RangeTable::Range range;
  return NodeRange(node, &range) &&
         PhraseAt(range, static_cast<uint32_t>(entry_id >> 32) & 511u, phrase, length) &&
         NamesNode(*phrase, *length, dictionary_utils::IsKeyBasedEntryId(entry_id), node);
}

// Value fingerprints live in the value's trie node and not in the phrase, so the entries sharing a
// value share it. `fingerprint` may be null to ask just whether there is one.
bool SingleTrieMutableDictionary::ValueFingerprintOf(uint32_t value_node,
                                                     uint16_t* fingerprint) const {
  if (!metadata_.use_value_fingerprint()) return false;
  MemoryChunk value;
  if (!trie_->GetValue(value_node, 0, &value) || value.GetSize() < 6) return false;
  if (fingerprint != nullptr) std::memcpy(fingerprint, value.GetConstBasePointer() + 4, 2);
  return true;
}

// Works for ids made from either side, because the key's node is read from the phrase and not from
// the id.
bool SingleTrieMutableDictionary::GetKey(uint64_t entry_id, std::string* key) const {
  const char* phrase = nullptr;
  uint32_t length = 0;
  uint32_t node = 0;
  return Resolve(entry_id, &phrase, &length) && ReadU32(phrase, length, 0, &node) &&
         trie_->GetKey(node, key);
}

bool SingleTrieMutableDictionary::GetValue(uint64_t entry_id, std::string* value) const {
  const char* phrase = nullptr;
  uint32_t length = 0;
  uint32_t node = 0;
  // Trie::GetKey is right for the value as well: it spells the string of a node, and values are
  // strings of the same trie.
  return Resolve(entry_id, &phrase, &length) && ReadU32(phrase, length, 4, &node) &&
         trie_->GetKey(node, value);
}

bool SingleTrieMutableDictionary::GetKeyValuePayload(uint64_t entry_id,
                                                     MemoryChunk* payload) const {
  const char* phrase = nullptr;
  uint32_t length = 0;
  return Resolve(entry_id, &phrase, &length) && CopyBytes(phrase + 8, length - 8, payload);
}

// By entry id there is no value payload to fetch, so the result is false. The iterators below
// instead report an empty payload and true while they stand on an entry.
bool SingleTrieMutableDictionary::GetValuePayload(uint64_t /*entry_id*/,
                                                  MemoryChunk* /*payload*/) const {
  return false;
}

bool SingleTrieMutableDictionary::GetValueFingerprint(uint64_t entry_id,
                                                      uint16_t* fingerprint) const {
  const char* phrase = nullptr;
  uint32_t length = 0;
  uint32_t node = 0;
  return metadata_.use_value_fingerprint() && Resolve(entry_id, &phrase, &length) &&
         ReadU32(phrase, length, 4, &node) && ValueFingerprintOf(node, fingerprint);
}

// Uses the node part of the id alone and gives the length of the whole run. Entries where the
// string has the other role are counted too: a string that is the key of two entries and the value
// of a third gives 3.
uint32_t SingleTrieMutableDictionary::GetCorrespondingSize(uint64_t entry_id) const {
  RangeTable::Range range;
  return loaded_ && NodeRange(static_cast<uint32_t>(entry_id), &range)
             ? static_cast<uint32_t>(range.length)
             : 0;
}

// Searches the key's run; the value's run would lead to the same phrase. Both strings must be in
// the trie, as the comparison is by node id.
bool SingleTrieMutableDictionary::GetKeyValuePayloadByString(absl::string_view key,
                                                             absl::string_view value,
                                                             MemoryChunk* payload) const {
  if (!loaded_) return false;
  uint32_t key_node = 0;
  uint32_t value_node = 0;
  RangeTable::Range range;
  uint32_t position = 0;
  uint32_t phrase_id = 0;
  const char* phrase = nullptr;
  uint32_t length = 0;
  return trie_->GetNodeId(key, &key_node) && trie_->GetNodeId(value, &value_node) &&
         NodeRange(key_node, &range) &&
         SearchRange(range, key_node, value_node, &position, &phrase_id) &&
         PhraseAt(range, position, &phrase, &length) && CopyBytes(phrase + 8, length - 8, payload);
}

// ---------------------------------------------------------------------------
// Iterators.

// Entries met through their key.
template <typename Base>
class SingleTrieMutableDictionary::KeyIteratorImpl : public Base {
 public:
  using Base::Base;

  // The trie iterator already stands on the key, so it spells it. The `this->` is needed because
  // Base is a template parameter and plain names would not be looked up in it.
  bool GetKey(std::string* key) const override {
    return this->HasEntry() && this->iterator_->GetKey(key);
  }
  // The value is reached through bytes 4-7 of the current phrase, which name its node.
  bool GetValue(std::string* value) const override {
    uint32_t node = 0;
    return this->PhraseNode(4, &node) && this->dictionary_->trie_->GetKey(node, value);
  }
  bool GetKeyValuePayload(MemoryChunk* payload) const override {
    return this->PhraseBytes(8, payload);
  }
  // Succeeds with an emptied payload, so a caller treating both payloads alike does not take the
  // entry for broken.
  bool GetValuePayload(MemoryChunk* payload) const override {
    if (payload != nullptr) payload->Free();
    return this->HasEntry();
  }
  bool GetValueFingerprint(uint16_t* fingerprint) const override {
    uint32_t node = 0;
    return this->PhraseNode(4, &node) && this->dictionary_->ValueFingerprintOf(node, fingerprint);
  }
};

// Entries met through their value.
template <typename Base>
class SingleTrieMutableDictionary::ValueIteratorImpl : public Base {
 public:
  using Base::Base;

  // The mirror case: the matched trie string is the value, and the key comes from bytes 0-3 of the
  // phrase.
  bool GetKey(std::string* key) const override {
    uint32_t node = 0;
    return this->PhraseNode(0, &node) && this->dictionary_->trie_->GetKey(node, key);
  }
  bool GetValue(std::string* value) const override {
    return this->HasEntry() && this->iterator_->GetKey(value);
  }
  bool GetKeyValuePayload(MemoryChunk* payload) const override {
    return this->PhraseBytes(8, payload);
  }
  bool GetValuePayload(MemoryChunk* payload) const override {
    if (payload != nullptr) payload->Free();
    return this->HasEntry();
  }
  // The matched node is itself the value's node, so no phrase has to be read.
  bool GetValueFingerprint(uint16_t* fingerprint) const override {
    return this->HasEntry() && this->dictionary_->ValueFingerprintOf(this->node_, fingerprint);
  }
};

// Merges the entries of every key matched at a lattice position, best
// score first: each matched key offers the entries of its run in run order
// (with an encoder attached, by descending count), and a max-heap of the
// keys yields the best offer.
class SingleTrieMutableDictionary::BFSKeyMergeSortIterator : public DictionaryInterface::BFSIterator {
 public:
  // One matched key and its current offer. The run and path fields are set once in PrepareEntries,
  // while phrase, value_node and score change with `position`.
  struct MatchedKeyNode {
    RangeTable::Range range;
    uint32_t position = 0;
    // Points to the phrase bytes in the phrase table, which the node does not own.
    const char* phrase = nullptr;
    uint32_t phrase_length = 0;
    uint32_t value_node = 0;
    uint32_t status_id = 0;
    uint32_t node_id = 0;
    std::string key;
    bool exact = false;
    // The part of the score shared by the whole run: path weight, best score up to the start of
    // the path and, for an inexact match, the penalty.
    float path_total = 0.0f;
    float score = 0.0f;
  };

  BFSKeyMergeSortIterator(const SingleTrieMutableDictionary* dictionary,
                          TrieInterface::BFSIterator* iterator, const BFSIteratorOptions& options)
      : dictionary_(dictionary),
        iterator_(iterator),
        penalty_(options.non_exact_match_penalty),
        recorder_(options.best_path_recorder),
        score_function_(options.ranking_score_function) {}
  // The trie iterator passed to the constructor belongs to this object and is given back here.
  ~BFSKeyMergeSortIterator() override { iterator_->Destroy(); }

  void Add(const BFSIteratorInput& input) override { iterator_->Add(input); }

  // Turns the trie matches ending at `position` into heap nodes and returns whether there is at
  // least one entry. Matches with an unreadable value, an empty run or no phrase in which the node
  // is the key are dropped.
  bool PrepareEntries(int32_t position) override {
    iterator_->PrepareEntries(position);
    ReleaseAll();
    for (; !iterator_->Done(); iterator_->Next()) {
      std::unique_ptr<MatchedKeyNode> node = Take();
      MemoryChunk value;
      uint32_t word = 0;
      if (!iterator_->GetNodeId(&node->node_id) || !iterator_->GetValue(&value) ||
          !ReadRangeWord(value, &word) || !iterator_->GetStatusId(&node->status_id) ||
          !iterator_->GetKey(&node->key)) {
        Release(std::move(node));
        continue;
      }
      node->range = UnpackRangeWord(word);
      if (node->range.length == 0) {
        Release(std::move(node));
        continue;
      }
      // A node from the pool still holds the fields of its last use. path_total must start at 0
      // also because the result of GetPathWeight is not checked.
      node->position = 0;
      node->path_total = 0.0f;
      iterator_->GetPathWeight(node->status_id, &node->path_total);
      lib::lattice::Range path;
      if (recorder_ != nullptr && iterator_->GetPathRange(node->status_id, &path)) {
        // The path weight covers just the match itself; the recorder adds the best score of what
        // precedes it, so matches starting at different positions can be compared.
        node->path_total += recorder_->GetBestScoreFromStart(path.start);
      }
      node->exact = iterator_->IsKeyExactMatch();
      // The penalty is added, so it takes a negative number to rank inexact matches lower.
      if (!node->exact) node->path_total += penalty_;
      // False for a string that occurs just as a value: it has a run, but no phrase in it names
      // the node as key.
      if (!UpdateNode(node.get())) {
        Release(std::move(node));
        continue;
      }
      // The heap holds indexes into matched_, and the size before the push is the index of the new
      // node.
      heap_.push_back(static_cast<int32_t>(matched_.size()));
      matched_.push_back(std::move(node));
    }
    if (heap_.size() >= 2) {
      // Builds the heap bottom-up from the last parent: with 5 nodes i takes the values 1 and 0.
      // The decrement inside the test keeps the unsigned index from wrapping.
      for (size_t i = heap_.size() / 2; i-- > 0;) {
        dictionary_utils::AdjustHeapFrom(&heap_, i, Less());
      }
    }
    return !heap_.empty();
  }

  void ResetFrom(int32_t position) override {
    iterator_->ResetFrom(position);
    ReleaseAll();
  }
  bool GetStatusId(uint32_t* status_id) const override {
    if (Done()) return false;
    *status_id = Top().status_id;
    return true;
  }
  bool GetReversedLatticeEdgePath(uint32_t /*status_id*/,
                                  std::vector<lib::lattice::EdgeStub>* /*path*/) const override {
    return false;
  }
  bool GetPathRange(uint32_t status_id, lib::lattice::Range* range) const override {
    return iterator_->GetPathRange(status_id, range);
  }
  bool GetPathWeight(uint32_t status_id, float* weight) const override {
    return iterator_->GetPathWeight(status_id, weight);
  }
  bool GetKey(std::string* key) const override {
    if (Done()) return false;
    *key = Top().key;
    return true;
  }
  bool GetValue(std::string* value) const override {
    return !Done() && dictionary_->trie_->GetKey(Top().value_node, value);
  }
  bool GetKeyValuePayload(MemoryChunk* payload) const override {
    return !Done() && CopyBytes(Top().phrase + 8, Top().phrase_length - 8, payload);
  }
  bool GetValuePayload(MemoryChunk* payload) const override {
    if (payload != nullptr) payload->Free();
    return !Done();
  }
  // Packs the id in the layout that Resolve reads. The position is widened to 64 bits before the
  // shift, since shifting a 32-bit value by 32 is undefined.
  bool GetEntryId(uint64_t* entry_id) const override {
    if (Done()) return false;
    *entry_id = dictionary_utils::kKeyBasedEntryIdBit | (uint64_t{Top().position & 511u} << 32) |
                Top().node_id;
    return true;
  }
  bool GetValueFingerprint(uint16_t* fingerprint) const override {
    return !Done() && dictionary_->ValueFingerprintOf(Top().value_node, fingerprint);
  }
  float GetRankingScore() const override { return Done() ? 0.0f : Top().score; }
  bool IsKeyExactMatch() const override { return !Done() && Top().exact; }
  // Advances the key at the root to its next entry and sifts it down. If A offers 5 then 2 and B
  // offers 4, the output is 5, 4, 2. A key shows one entry at a time, so the output falls steadily
  // only if the scores within each run do.
  void Next() override {
    if (Done()) return;
    MatchedKeyNode* top = matched_[heap_[0]].get();
    ++top->position;
    if (!UpdateNode(top)) {
      // The used-up key leaves the heap but stays in matched_, because erasing it there would
      // shift the indexes held by the heap.
      heap_[0] = heap_.back();
      heap_.pop_back();
    }
    if (heap_.size() >= 2) dictionary_utils::AdjustHeap(&heap_, Less());
  }
  bool Done() const override { return heap_.empty(); }
  void SetPruner(BFSPrunerInterface* pruner) override { iterator_->SetPruner(pruner); }
  void Destroy() override { delete this; }

 private:
  // Needs a non-empty heap, so callers test Done first.
  const MatchedKeyNode& Top() const { return *matched_[heap_[0]]; }
  // Compares nodes by score through their indexes; "less" puts the highest score at the root.
  std::function<bool(int32_t, int32_t)> Less() const {
    return [this](int32_t a, int32_t b) { return matched_[a]->score < matched_[b]->score; };
  }

  // Loads the node's entry at its position, or the first later one in
  // which the node is the key; false when the run has none left.
  bool UpdateNode(MatchedKeyNode* node) {
    for (; node->position < static_cast<uint32_t>(node->range.length); ++node->position) {
      const char* phrase = nullptr;
      uint32_t length = 0;
      if (!dictionary_->PhraseAt(node->range, node->position, &phrase, &length)) {
        // One unreadable phrase is logged and passed over, so the rest of the run is still
        // offered.
        LOG(ERROR) << "Failed to locate value at " << node->range.start + node->position;
        continue;
      }
      if (!NamesNode(phrase, length, true, node->node_id)) continue;
      node->phrase = phrase;
      node->phrase_length = length;
      // The result needs no check: PhraseAt has already refused phrases under 8 bytes.
      ReadU32(phrase, length, 4, &node->value_node);
      CopyBytes(phrase + 8, length - 8, &payload_);
      // The score function takes two payloads; the second is a constant empty one, as entries have
      // no value payload.
      node->score = node->path_total + score_function_(payload_, empty_value_payload_);
      return true;
    }
    return false;
  }

  std::unique_ptr<MatchedKeyNode> Take() {
    if (pool_.empty()) return std::make_unique<MatchedKeyNode>();
    std::unique_ptr<MatchedKeyNode> node = std::move(pool_.back());
    pool_.pop_back();
    return node;
  }
  // When the pool is full the node is freed as the parameter goes out of scope.
  void Release(std::unique_ptr<MatchedKeyNode> node) {
    if (pool_.size() < kMaxPooledNodes) pool_.push_back(std::move(node));
  }
  // matched_ and heap_ must be emptied together, since the heap's indexes mean nothing without the
  // nodes.
  void ReleaseAll() {
    for (auto& node : matched_) Release(std::move(node));
    matched_.clear();
    heap_.clear();
  }

  const SingleTrieMutableDictionary* dictionary_;
  TrieInterface::BFSIterator* iterator_;
  const float penalty_;
  // May be null, in which case the score of the preceding path is left out.
  const LatticeBestPathFromStartRecorder* recorder_;
  const RankingScoreFunction score_function_;
  std::vector<std::unique_ptr<MatchedKeyNode>> matched_;
  std::vector<int32_t> heap_;
  std::vector<std::unique_ptr<MatchedKeyNode>> pool_;
  // Scratch buffer for scoring, kept as a member so it can be reused from entry to entry.
  MemoryChunk payload_;
  const MemoryChunk empty_value_payload_;
};

// Returns null when nothing is loaded or the trie has no iterator for the lookup type, so callers
// must test the result.
DictionaryInterface::Iterator* SingleTrieMutableDictionary::GetKeyIterator(LookupType type) const {
  if (!loaded_) return nullptr;
  TrieInterface::Iterator* iterator = dictionary_utils::GetTrieIterator(*trie_, type);
  if (iterator == nullptr) return nullptr;
  return new KeyIteratorImpl<DFSIteratorBase>(this, iterator, /*key_role=*/true);
}

DictionaryInterface::Iterator* SingleTrieMutableDictionary::GetValueIterator(
    LookupType type) const {
  if (!loaded_) return nullptr;
  TrieInterface::Iterator* iterator = dictionary_utils::GetTrieIterator(*trie_, type);
  if (iterator == nullptr) return nullptr;
  // Searches the same trie as GetKeyIterator; the role flag is what limits the result to entries
  // with the string as value.
  return new ValueIteratorImpl<DFSIteratorBase>(this, iterator, /*key_role=*/false);
}

// With a score function the entries of the matched keys are merged by score; without one the plain
// key iterator is used and nothing is ranked.
DictionaryInterface::BFSIterator* SingleTrieMutableDictionary::GetBFSKeyIterator(
    const BFSIteratorOptions& options) const {
  if (!loaded_) return nullptr;
  TrieInterface::BFSIterator* iterator = trie_->GetBFSIterator(ToTrieBFSIteratorOptions(options));
  if (iterator == nullptr) return nullptr;
  if (options.ranking_score_function) {
    return new BFSKeyMergeSortIterator(this, iterator, options);
  }
  return new KeyIteratorImpl<BFSIteratorBase>(this, iterator, /*key_role=*/true);
}

// ---------------------------------------------------------------------------
// Editing.

class SingleTrieMutableDictionary::EditorImpl : public DictionaryInterface::Editor {
 public:
  // The encoder is read once here, so an editor does not notice one set later. `moves_` is handed
  // to the trie with each insertion and patches phrases directly in the dictionary.
  EditorImpl(SingleTrieMutableDictionary* dictionary, TrieInterface::Editor* editor)
      : dictionary_(dictionary),
        editor_(editor),
        encoder_(dictionary->encoder_),
        moves_([dictionary](uint32_t old_id, uint32_t new_id) {
          RepairMovedNode(dictionary, old_id, new_id);
        }) {}
  ~EditorImpl() override { editor_->Destroy(); }

  // Adding an entry that exists overwrites its payload and leaves the size unchanged.
  bool Add(absl::string_view key, absl::string_view value, const MemoryChunk& key_value_payload,
           const MemoryChunk& value_payload) override {
    return dictionary_->IsValidEntry(key, value, &key_value_payload, &value_payload) &&
           AddOrUpdate(key, value, key_value_payload, /*insert=*/true);
  }
  // The value payload is ignored: there are none.
  bool Update(absl::string_view key, absl::string_view value, const MemoryChunk& key_value_payload,
              const MemoryChunk& /*value_payload*/) override {
    return UpdateKeyValuePayload(key, value, key_value_payload);
  }
  // With insert false no string is added to the trie, and an absent entry gives false.
  bool UpdateKeyValuePayload(absl::string_view key, absl::string_view value,
                             const MemoryChunk& key_value_payload) override {
    return dictionary_->IsValidEntry(key, value, &key_value_payload, nullptr) &&
           AddOrUpdate(key, value, key_value_payload, /*insert=*/false);
  }
  bool Remove(absl::string_view key, absl::string_view value) override;
  void Destroy() override { delete this; }

 private:
  // Working copy of one trie node during an edit. `value` and `range` may run ahead of the trie
  // until StoreRange writes them back, and `text` is borrowed from the caller for the length of
  // the edit.
  struct Node {
    absl::string_view text;
    uint32_t id = 0;
    MemoryChunk value;
    RangeTable::Range range;
    bool created = false;
    // The phrase id this edit put into the node's run, if any.
    bool appended = false;
    uint32_t phrase_id = 0;
  };

  // The trie calls this for every node it moves while adding a string:
  // each phrase of the node's run names it by its old id, as key or value.
  static void RepairMovedNode(SingleTrieMutableDictionary* d, uint32_t old_id, uint32_t new_id);

  bool Find(Node* node) const;
  bool FindOrInsert(bool insert, bool fingerprint, Node* node);
  bool AddToRange(uint32_t phrase_id, Node* node);
  bool StoreRange(Node* node);
  void Undo(Node* node);
  void Sort(const RangeTable::Range& range) {
    SortRange(encoder_, range, dictionary_->ranges_.get(), *dictionary_->phrases_);
  }
  // Overwrites the payload of the phrase at `phrase_id`.
  bool WritePayload(uint32_t phrase_id, const MemoryChunk& payload);
  bool AddOrUpdate(absl::string_view key, absl::string_view value,
                   const MemoryChunk& key_value_payload, bool insert);
  bool AddNew(Node* key, Node* value, const MemoryChunk& key_value_payload);

  SingleTrieMutableDictionary* dictionary_;
  TrieInterface::Editor* editor_;
  const PayloadEncoderInterface* encoder_;
  FunctionCallback2<uint32_t, uint32_t> moves_;
};

void SingleTrieMutableDictionary::EditorImpl::RepairMovedNode(SingleTrieMutableDictionary* d,
                                                              uint32_t old_id, uint32_t new_id) {
  if (old_id == new_id) return;
  RangeTable::Range range;
  // The run is read through the new id, so the node's value must already be there when the trie
  // calls back. The runs themselves need no change, because they hold phrase ids and not node ids.
  if (!d->NodeRange(new_id, &range)) return;
  for (uint32_t p = 0; p < static_cast<uint32_t>(range.length); ++p) {
    int32_t phrase_id = -1;
    char* phrase = nullptr;
    uint32_t length = 0;
    if (!d->ranges_->GetElementAt(range.start + static_cast<int32_t>(p), &phrase_id) ||
        phrase_id < 0 ||
        !d->phrases_->GetMutablePhrase(static_cast<uint32_t>(phrase_id), &phrase, &length) ||
        length < 8) {
      LOG(ERROR) << "Failed to repair the references to a moved node.";
      return;
    }
    // Both ids are tested because the node can have either role, or both at once. If node 9 moves
    // to 12, phrase (5, 9) becomes (5, 12) and (9, 9) becomes (12, 12). memcpy is used as the
    // bytes need not be aligned.
    for (uint32_t offset : {0u, 4u}) {
      uint32_t named = 0;
      std::memcpy(&named, phrase + offset, 4);
      if (named == old_id) std::memcpy(phrase + offset, &new_id, 4);
    }
  }
}

// Reads id, value and range afresh from the text, which also makes it the way to refresh a node
// after an insertion. `created` and `appended` are left alone, so Undo still works afterwards.
bool SingleTrieMutableDictionary::EditorImpl::Find(Node* node) const {
  uint32_t word = 0;
  if (!dictionary_->trie_->GetNodeId(node->text, &node->id) ||
      !dictionary_->trie_->GetValue(node->id, 0, &node->value) ||
      !ReadRangeWord(node->value, &word)) {
    return false;
  }
  node->range = UnpackRangeWord(word);
  return true;
}

// On success `node` has a valid id, value and range. A missing string is added with an empty run
// if `insert` is set, and otherwise gives false with the trie unchanged.
bool SingleTrieMutableDictionary::EditorImpl::FindOrInsert(bool insert, bool fingerprint,
                                                           Node* node) {
  // A node made in a role without fingerprints holds zeros; one that takes
  // a role with fingerprints gets its fingerprint with the next store.
  auto write_fingerprint = [fingerprint, node] {
    if (!fingerprint || node->value.GetSize() < kNodeValueSize) return;
    const uint16_t value = dictionary_utils::ValueFingerprint(node->text);
    std::memcpy(node->value.GetBasePointer() + 4, &value, 2);
  };
  uint32_t existing = 0;
  if (dictionary_->trie_->GetNodeId(node->text, &existing)) {
    if (!Find(node)) return false;
    write_fingerprint();
    return true;
  }
  if (!insert || !node->value.Resize(kNodeValueSize)) return false;
  node->value.SetZeroMemory();
  write_fingerprint();
  // Adding a string can move other nodes, and the callback patches the phrases naming them during
  // this call. Ids read earlier by the caller may be out of date afterwards.
  if (!editor_->Add(node->text, node->value, &node->id, &moves_)) return false;
  node->range = RangeTable::Range{0, 0};
  node->created = true;
  return true;
}

// Puts the phrase id into the node's run and sorts it. The trie does not know the new range until
// StoreRange is called.
bool SingleTrieMutableDictionary::EditorImpl::AddToRange(uint32_t phrase_id, Node* node) {
  RangeTable* ranges = dictionary_->ranges_.get();
  const RangeTable::RangeTableHeader* header = ranges->GetConstRangeTableHeader();
  // A new run starts at most at the current end of the table.
  if (header == nullptr || header->num_slots > kMaxRangeStart) {
    LOG(ERROR) << "The range table is full.";
    return false;
  }
  RangeTable::Range range = node->range;
  // An empty run has no place in the table yet, so the table chooses one; otherwise the id goes in
  // behind the last element. Either way the range is taken back from the table.
  const bool inserted = range.length == 0
                            ? ranges->Insert(static_cast<int32_t>(phrase_id), &range)
                            : ranges->Insert(static_cast<int32_t>(phrase_id), range.length, &range);
  if (!inserted) return false;
  node->range = range;
  // Recorded before the check below, so that Undo takes the id out again if the run now starts too
  // far along to be packed.
  node->appended = true;
  node->phrase_id = phrase_id;
  if (static_cast<uint32_t>(range.start) > kMaxRangeStart) {
    LOG(ERROR) << "The range table is full.";
    return false;
  }
  Sort(node->range);
  return true;
}

// Changes just the range word in the copied value, so a fingerprint behind it is written back with
// it.
bool SingleTrieMutableDictionary::EditorImpl::StoreRange(Node* node) {
  return WriteRangeWord(PackRangeWord(node->range), &node->value) &&
         editor_->Update(node->text, node->value);
}

// Reverses FindOrInsert and AddToRange for one node. The phrase itself stays in the phrase table,
// but no run leads to it any more.
void SingleTrieMutableDictionary::EditorImpl::Undo(Node* node) {
  const bool appended = node->appended;
  if (appended) {
    std::vector<int32_t> ids;
    if (dictionary_->ranges_->GetValuesInRange(node->range, &ids)) {
      // The id is looked up again because sorting may have moved it away from the end of the run.
      const auto at = std::find(ids.begin(), ids.end(), static_cast<int32_t>(node->phrase_id));
      if (at != ids.end()) {
        dictionary_->ranges_->Remove(static_cast<int32_t>(at - ids.begin()), &node->range);
      }
    }
    node->appended = false;
  }
  if (node->created) {
    // A string added by this edit goes away again, but not while its run still lists something, as
    // those entries would be lost.
    if (node->range.length == 0) editor_->Remove(node->text);
    return;
  }
  // An existing node is stored even though its entries are as before, because inserting and
  // removing may have changed where its run starts.
  if (appended && !StoreRange(node)) {
    LOG(ERROR) << "Failed to restore a node after a failed edit.";
  }
}

// Overwrites in place, so the length must match exactly. The two ids in front stay untouched, and
// an empty payload is skipped as its pointer may be null.
bool SingleTrieMutableDictionary::EditorImpl::WritePayload(uint32_t phrase_id,
                                                           const MemoryChunk& payload) {
  char* phrase = nullptr;
  uint32_t length = 0;
  if (!dictionary_->phrases_->GetMutablePhrase(phrase_id, &phrase, &length) ||
      length != 8 + payload.GetSize()) {
    return false;
  }
  if (payload.GetSize() > 0) std::memcpy(phrase + 8, payload.GetConstBasePointer(), payload.GetSize());
  return true;
}

// Creates the phrase and lists it on both sides. A null `value` means key and value are one node,
// which must list the phrase once. After a failure the caller has to call Undo on the nodes.
bool SingleTrieMutableDictionary::EditorImpl::AddNew(Node* key, Node* value,
                                                     const MemoryChunk& key_value_payload) {
  const bool same = value == nullptr;
  // Both runs are checked before anything is written, since a full one could not take the entry.
  if (static_cast<uint32_t>(key->range.length) >= kMaxRangeCount ||
      (!same && static_cast<uint32_t>(value->range.length) >= kMaxRangeCount)) {
    return false;
  }
  const uint32_t value_id = same ? key->id : value->id;
  std::string phrase(8, '\0');
  std::memcpy(phrase.data(), &key->id, 4);
  std::memcpy(phrase.data() + 4, &value_id, 4);
  phrase.append(key_value_payload.GetConstBasePointer(), key_value_payload.GetSize());
  uint32_t phrase_id = 0;
  if (!dictionary_->phrases_->AddPhrase(phrase.data(), static_cast<uint32_t>(phrase.size()),
                                        &phrase_id) ||
      phrase_id > static_cast<uint32_t>(INT32_MAX)) {
    return false;
  }
  // Both runs are extended before either node is stored, so running out of range table space
  // leaves the trie's ranges unwritten.
  return AddToRange(phrase_id, key) && (same || AddToRange(phrase_id, value)) &&
         StoreRange(key) && (same || StoreRange(value));
}

// Finds or creates both nodes, then overwrites the payload of an existing entry or adds a new one.
// Equal strings are handled as a single node throughout, since two copies of it would overwrite
// each other's range.
bool SingleTrieMutableDictionary::EditorImpl::AddOrUpdate(absl::string_view key,
                                                          absl::string_view value,
                                                          const MemoryChunk& key_value_payload,
                                                          bool insert) {
  const proto::MutableDictionaryMetaData& metadata = dictionary_->metadata_;
  Node k;
  k.text = key;
  Node v;
  v.text = value;
  const bool same = key == value;
  if (same) {
    // One node plays both roles here, so it gets a fingerprint if either role uses one.
    if (!FindOrInsert(insert, metadata.use_key_fingerprint() || metadata.use_value_fingerprint(),
                      &k)) {
      return false;
    }
  } else {
    if (!FindOrInsert(insert, metadata.use_key_fingerprint(), &k)) return false;
    if (!FindOrInsert(insert, metadata.use_value_fingerprint(), &v)) {
      Undo(&k);
      return false;
    }
    // Inserting the value may have moved the key's node.
    if (v.created && !Find(&k)) {
      // Undone in the reverse order of creation; for a node that existed before and was not
      // appended to, Undo changes nothing.
      Undo(&v);
      Undo(&k);
      return false;
    }
  }
  Node* value_node = same ? &k : &v;
  uint32_t position = 0;
  uint32_t phrase_id = 0;
  if (dictionary_->SearchRange(k.range, k.id, value_node->id, &position, &phrase_id)) {
    uint32_t value_position = 0;
    uint32_t value_phrase_id = 0;
    // The entry must be listed in the value's run as well, and this is checked before the payload
    // is touched.
    if (!same && !dictionary_->SearchRange(v.range, k.id, v.id, &value_position,
                                           &value_phrase_id)) {
      LOG(ERROR) << "A mutable dictionary entry is listed on one side only.";
      return false;
    }
    // Both runs list the same phrase, so one write serves both. The new payload may carry another
    // count, hence both are sorted again.
    if (!WritePayload(phrase_id, key_value_payload)) return false;
    Sort(k.range);
    if (!same) Sort(v.range);
    return true;
  }
  // Without `insert` no node was created above, so there is nothing to undo.
  if (!insert) return false;
  if (!AddNew(&k, same ? nullptr : &v, key_value_payload)) {
    if (!same) Undo(&v);
    Undo(&k);
    return false;
  }
  // Counted after both sides are stored, so a failed addition does not change the size.
  dictionary_->metadata_.set_size(metadata.size() + 1);
  return true;
}

// Takes the phrase id out of both runs, then stores the shortened runs. The positions are searched
// separately because the entry usually stands at different places in the two runs. The phrase's
// bytes stay in the phrase table.
bool SingleTrieMutableDictionary::EditorImpl::Remove(absl::string_view key,
                                                     absl::string_view value) {
  const bool same = key == value;
  Node k;
  k.text = key;
  Node v;
  v.text = value;
  if (!Find(&k) || (!same && !Find(&v))) return false;
  Node* value_node = same ? &k : &v;
  uint32_t key_position = 0;
  uint32_t value_position = 0;
  uint32_t phrase_id = 0;
  std::vector<int32_t> key_run;
  std::vector<int32_t> value_run;
  // Both runs are read whole first, so that the removals below cannot fail.
  if (!dictionary_->SearchRange(k.range, k.id, value_node->id, &key_position, &phrase_id) ||
      !dictionary_->ranges_->GetValuesInRange(k.range, &key_run)) {
    return false;
  }
  if (!same && (!dictionary_->SearchRange(v.range, k.id, v.id, &value_position, &phrase_id) ||
                !dictionary_->ranges_->GetValuesInRange(v.range, &value_run))) {
    return false;
  }
  RangeTable* ranges = dictionary_->ranges_.get();
  if (!ranges->Remove(static_cast<int32_t>(key_position), &k.range)) return false;
  if (!same && !ranges->Remove(static_cast<int32_t>(value_position), &v.range)) {
    // Put back at its old position, so the order by count is kept without sorting.
    ranges->Insert(key_run[key_position], static_cast<int32_t>(key_position), &k.range);
    return false;
  }
  // A run going from 3 entries to 2 is stored; one going from 1 to 0 takes its string out of the
  // trie. Both calls go by text, so they do not depend on the node ids read above.
  auto store = [this](Node* node) {
    return node->range.length > 0 ? StoreRange(node) : editor_->Remove(node->text);
  };
  if (!store(&k) || (!same && !store(&v))) {
    LOG(ERROR) << "Failed to store a node while removing an entry; the entry is kept.";
    // An emptied run has lost its place in the table and needs a new one; otherwise the id returns
    // to its old position. A failure here can just be logged.
    auto restore = [this, ranges](Node* node, int32_t id, uint32_t position) {
      const bool ok = node->range.length == 0
                          ? ranges->Insert(id, &node->range)
                          : ranges->Insert(id, static_cast<int32_t>(position), &node->range);
      if (!ok || !StoreRange(node)) LOG(ERROR) << "Failed to restore a node after a failed removal.";
    };
    restore(&k, key_run[key_position], key_position);
    if (!same) restore(&v, value_run[value_position], value_position);
    return false;
  }
  // The maximum keeps the count from going below 0 if the loaded metadata gave too small a size.
  dictionary_->metadata_.set_size(std::max(0, dictionary_->metadata_.size() - 1));
  return true;
}

// The editor keeps a plain pointer to this dictionary and so must be destroyed before it. Null
// when nothing is loaded or the trie cannot be edited.
DictionaryInterface::Editor* SingleTrieMutableDictionary::Edit() {
  if (!loaded_) return nullptr;
  TrieInterface::Editor* editor = trie_->Edit();
  if (editor == nullptr) return nullptr;
  return new EditorImpl(this, editor);
}

REGISTER_DATA_MODEL(SingleTrieMutableDictionary, "SingleTrieMutableDictionary",
                    "SingleTrieMutableDictionary");

}  // namespace i18n_input::engine::hmm
