// The iterators that the two static dictionaries share (StaticDictionary,
// SingleTrieStaticDictionary). Each wraps a trie iterator of the dictionary
// and owns it; a dictionary type D supplies, for its iterators:
//
//   const TrieInterface& key_trie() const;    // keys are searched here
//   const TrieInterface& value_trie() const;  // values are searched here
//   // The run of a key node that its entries are read from; false when the
//   // node has none that lies inside the table. `first` is the position of
//   // its first entry (0, or the self-value position of a run of length 0).
//   bool EntryRun(uint32_t key_node, uint32_t* begin, uint32_t* count,
//                 uint32_t* first) const;
//   // The value node and the payload byte of the entry at `position` of a
//   // run, false when the entry has none.
//   bool EntryValueNode(uint32_t key_node, uint32_t begin, uint32_t position,
//                       uint32_t* value_node) const;
//   bool EntryPayloadByte(uint32_t begin, uint32_t position, MemoryChunk* out) const;
//   // By value node: the value string, payload and fingerprint, and whether
//   // the node is a value at all.
//   bool ValueByNode(uint32_t node, std::string* value) const;
//   bool ValuePayloadByNode(uint32_t node, MemoryChunk* payload) const;
//   bool FingerprintByNode(uint32_t node, uint16_t* fingerprint) const;
//   bool IsValueNode(uint32_t node) const;
//   // Whether the breadth-first key iterator limits the results of matches
//   // whose path took input property bit 0 over several edges.
//   static constexpr bool kLimitsPropertyMatches;
//
// Entries of one key come in table order. Positions run from 0 to count - 1;
// a run of length 0 yields one entry at the self-value position.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_STATIC_DICTIONARY_ITERATORS_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_STATIC_DICTIONARY_ITERATORS_H_

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_interface.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_utils.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input::engine::hmm::static_dictionary_internal {

// Depth-first key iterator: the entries of every key the trie iterator
// reaches, key by key.
template <typename D>
class KeyIterator : public DictionaryInterface::Iterator {
 public:
  KeyIterator(const D* dictionary, TrieInterface::Iterator* trie_iterator)
      : dictionary_(dictionary), it_(trie_iterator) {}

  bool Push(absl::string_view segment) override {
    ClearRun();
    if (!it_->Push(segment)) return false;
    FindRun();
    return true;
  }
  bool Pop() override {
    ClearRun();
    return it_->Pop();
  }
  int32_t GetNumQuerySegments() const override {
    return static_cast<int32_t>(it_->GetNumQuerySegments());
  }
  bool GetKey(std::string* key) const override { return !Done() && it_->GetKey(key); }
  bool GetValue(std::string* value) const override {
    uint32_t node = 0;
    return ValueNode(&node) && dictionary_->ValueByNode(node, value);
  }
  bool GetKeyValuePayload(MemoryChunk* payload) const override {
    return has_run_ && !it_->Done() && dictionary_->EntryPayloadByte(begin_, position_, payload);
  }
  bool GetValuePayload(MemoryChunk* payload) const override {
    uint32_t node = 0;
    return ValueNode(&node) && dictionary_->ValuePayloadByNode(node, payload);
  }
  bool GetEntryId(uint64_t* entry_id) const override {
    uint32_t node = 0;
    if (Done() || !it_->GetNodeId(&node)) return false;
    if (entry_id != nullptr) *entry_id = dictionary_utils::KeyBasedEntryId(node, position_);
    return true;
  }
  bool GetValueFingerprint(uint16_t* fingerprint) const override {
    uint32_t node = 0;
    return ValueNode(&node) && dictionary_->FingerprintByNode(node, fingerprint);
  }
  bool Done() const override { return !has_run_ || it_->Done(); }
  void Next() override {
    if (Done()) return;
    if (++position_ < count_) return;
    it_->Next();
    FindRun();
  }
  void Reset() override {
    ClearRun();
    it_->Reset();
  }
  void Destroy() override { delete this; }

 private:
  ~KeyIterator() override = default;

  void ClearRun() {
    has_run_ = false;
    begin_ = count_ = position_ = 0;
  }
  // Moves the trie iterator to the first key with a run, from where it is.
  void FindRun() {
    ClearRun();
    for (; !it_->Done(); it_->Next()) {
      uint32_t node = 0;
      if (it_->GetNodeId(&node) && dictionary_->EntryRun(node, &begin_, &count_, &position_)) {
        has_run_ = true;
        return;
      }
    }
  }
  bool ValueNode(uint32_t* value_node) const {
    uint32_t node = 0;
    return !Done() && it_->GetNodeId(&node) &&
           dictionary_->EntryValueNode(node, begin_, position_, value_node);
  }

  const D* dictionary_;
  scoped_destroyable_ptr<TrieInterface::Iterator> it_;
  bool has_run_ = false;
  uint32_t begin_ = 0;
  uint32_t count_ = 0;
  uint32_t position_ = 0;
};

// Depth-first value iterator: the value nodes the trie iterator reaches.
template <typename D>
class ValueIterator : public DictionaryInterface::Iterator {
 public:
  ValueIterator(const D* dictionary, TrieInterface::Iterator* trie_iterator)
      : dictionary_(dictionary), it_(trie_iterator) {}

  bool Push(absl::string_view segment) override {
    if (!it_->Push(segment)) return false;
    SkipNonValues();
    return true;
  }
  bool Pop() override { return it_->Pop(); }
  int32_t GetNumQuerySegments() const override {
    return static_cast<int32_t>(it_->GetNumQuerySegments());
  }
  bool GetKey(std::string*) const override { return false; }
  bool GetValue(std::string* value) const override { return !Done() && it_->GetKey(value); }
  bool GetKeyValuePayload(MemoryChunk*) const override { return false; }
  bool GetValuePayload(MemoryChunk* payload) const override {
    uint32_t node = 0;
    return Node(&node) && dictionary_->ValuePayloadByNode(node, payload);
  }
  bool GetEntryId(uint64_t* entry_id) const override {
    uint32_t node = 0;
    if (!Node(&node)) return false;
    if (entry_id != nullptr) *entry_id = dictionary_utils::ValueBasedEntryId(node);
    return true;
  }
  bool GetValueFingerprint(uint16_t* fingerprint) const override {
    uint32_t node = 0;
    return Node(&node) && dictionary_->FingerprintByNode(node, fingerprint);
  }
  bool Done() const override { return it_->Done(); }
  void Next() override {
    if (Done()) return;
    it_->Next();
    SkipNonValues();
  }
  void Reset() override { it_->Reset(); }
  void Destroy() override { delete this; }

 private:
  ~ValueIterator() override = default;

  void SkipNonValues() {
    uint32_t node = 0;
    while (!it_->Done() && !(it_->GetNodeId(&node) && dictionary_->IsValueNode(node))) {
      it_->Next();
    }
  }
  bool Node(uint32_t* node) const { return !Done() && it_->GetNodeId(node); }

  const D* dictionary_;
  scoped_destroyable_ptr<TrieInterface::Iterator> it_;
};

// Breadth-first key iterator: the entries of the keys whose paths end at a
// position, best ranking score first. Each match keeps its key's run and
// the position of its current entry; a max-heap of match indexes, ordered
// by the ranking score of each match's current entry, gives the next entry.
// So the entries of one key come in table order and the keys' runs are
// merged by the score of each run's current entry.
template <typename D>
class BFSKeyIterator : public DictionaryInterface::BFSIterator {
 public:
  BFSKeyIterator(const D* dictionary, TrieInterface::BFSIterator* trie_iterator,
                 const DictionaryInterface::BFSIteratorOptions& options)
      : dictionary_(dictionary), it_(trie_iterator), options_(options) {}

  void Add(const BFSIteratorInput& input) override { it_->Add(input); }
  bool PrepareEntries(int32_t position) override {
    const bool prepared = it_->PrepareEntries(position);
    matches_.clear();
    heap_.clear();
    property_results_ = 0;
    for (; !it_->Done(); it_->Next()) {
      Match match;
      if (!it_->GetNodeId(&match.key_node) ||
          !dictionary_->EntryRun(match.key_node, &match.begin, &match.count, &match.position) ||
          !it_->GetStatusId(&match.status_id)) {
        continue;
      }
      it_->GetKey(&match.key);
      it_->GetPathWeight(match.status_id, &match.path_weight);
      if (options_.best_path_recorder != nullptr) {
        lib::lattice::Range range;
        if (it_->GetPathRange(match.status_id, &range)) {
          match.path_weight += options_.best_path_recorder->GetBestScoreFromStart(range.start);
        }
      }
      match.exact = it_->IsKeyExactMatch();
      if (!match.exact) match.path_weight += options_.non_exact_match_penalty;
      if constexpr (D::kLimitsPropertyMatches) {
        match.property = (it_->GetBitwiseProperty(match.status_id) & 1) != 0 &&
                         it_->GetInputEdgeCount(match.status_id) > 1;
      }
      Update(&match);
      heap_.push_back(static_cast<int32_t>(matches_.size()));
      matches_.push_back(std::move(match));
    }
    MakeHeap();
    return prepared && !heap_.empty();
  }
  void ResetFrom(int32_t position) override {
    it_->ResetFrom(position);
    matches_.clear();
    heap_.clear();
  }
  bool GetStatusId(uint32_t* status_id) const override {
    if (Done()) return false;
    if (status_id != nullptr) *status_id = Top().status_id;
    return true;
  }
  bool GetReversedLatticeEdgePath(uint32_t status_id,
                                  std::vector<lib::lattice::EdgeStub>* path) const override {
    return it_->GetReversedLatticeEdgePath(status_id, path);
  }
  bool GetPathRange(uint32_t status_id, lib::lattice::Range* range) const override {
    return it_->GetPathRange(status_id, range);
  }
  bool GetPathWeight(uint32_t status_id, float* weight) const override {
    return it_->GetPathWeight(status_id, weight);
  }
  bool GetKey(std::string* key) const override {
    if (Done() || key == nullptr) return false;
    *key = Top().key;
    return true;
  }
  bool GetValue(std::string* value) const override {
    return !Done() && Top().has_value && dictionary_->ValueByNode(Top().value_node, value);
  }
  bool GetKeyValuePayload(MemoryChunk* payload) const override {
    return !Done() && dictionary_->EntryPayloadByte(Top().begin, Top().position, payload);
  }
  bool GetValuePayload(MemoryChunk* payload) const override {
    return !Done() && Top().has_value &&
           dictionary_->ValuePayloadByNode(Top().value_node, payload);
  }
  bool GetEntryId(uint64_t* entry_id) const override {
    if (Done()) return false;
    if (entry_id != nullptr) {
      *entry_id = dictionary_utils::KeyBasedEntryId(Top().key_node, Top().position);
    }
    return true;
  }
  bool GetValueFingerprint(uint16_t* fingerprint) const override {
    return !Done() && Top().has_value &&
           dictionary_->FingerprintByNode(Top().value_node, fingerprint);
  }
  float GetRankingScore() const override { return Done() ? 0.0f : Top().ranking_score; }
  bool IsKeyExactMatch() const override { return !Done() && Top().exact; }
  void Next() override {
    if (Done()) return;
    Match& top = matches_[heap_.front()];
    if constexpr (D::kLimitsPropertyMatches) {
      if (top.property && ++property_results_ >= options_.max_property_match_results &&
          options_.max_property_match_results > 0) {
        // Enough results from such matches: drop every one of them.
        heap_.erase(std::remove_if(heap_.begin(), heap_.end(),
                                   [this](int32_t i) { return matches_[i].property; }),
                    heap_.end());
        MakeHeap();
        return;
      }
    }
    if (++top.position < top.count) {
      Update(&top);
    } else {
      heap_.front() = heap_.back();
      heap_.pop_back();
    }
    dictionary_utils::AdjustHeap(&heap_, [this](int32_t a, int32_t b) { return Less(a, b); });
  }
  bool Done() const override { return heap_.empty(); }
  void SetPruner(BFSPrunerInterface* pruner) override { it_->SetPruner(pruner); }
  void Destroy() override { delete this; }

 private:
  struct Match {
    uint32_t begin = 0;
    uint32_t count = 0;
    uint32_t position = 0;
    uint32_t status_id = 0;
    uint32_t key_node = 0;
    std::string key;
    bool exact = false;
    bool property = false;
    bool has_value = false;
    float path_weight = 0.0f;
    float ranking_score = 0.0f;
    uint32_t value_node = 0;
  };

  ~BFSKeyIterator() override = default;

  const Match& Top() const { return matches_[heap_.front()]; }
  bool Less(int32_t a, int32_t b) const {
    return matches_[a].ranking_score < matches_[b].ranking_score;
  }
  void MakeHeap() {
    std::make_heap(heap_.begin(), heap_.end(),
                   [this](int32_t a, int32_t b) { return Less(a, b); });
  }
  // The value node and ranking score of the match's current entry.
  void Update(Match* match) const {
    match->has_value =
        dictionary_->EntryValueNode(match->key_node, match->begin, match->position,
                                    &match->value_node);
    match->ranking_score = match->path_weight;
    if (options_.ranking_score_function) {
      MemoryChunk payload_byte;
      MemoryChunk value_payload;
      dictionary_->EntryPayloadByte(match->begin, match->position, &payload_byte);
      if (match->has_value) dictionary_->ValuePayloadByNode(match->value_node, &value_payload);
      match->ranking_score += options_.ranking_score_function(payload_byte, value_payload);
    }
  }

  const D* dictionary_;
  scoped_destroyable_ptr<TrieInterface::BFSIterator> it_;
  const DictionaryInterface::BFSIteratorOptions options_;
  // The matches of the prepared position; reused, so that preparing a
  // position allocates only when it has more matches than any before.
  std::vector<Match> matches_;
  std::vector<int32_t> heap_;
  int32_t property_results_ = 0;
};

// Breadth-first value iterator: the value nodes whose paths end at a
// position, in the trie search's order.
template <typename D>
class BFSValueIterator : public DictionaryInterface::BFSIterator {
 public:
  BFSValueIterator(const D* dictionary, TrieInterface::BFSIterator* trie_iterator)
      : dictionary_(dictionary), it_(trie_iterator) {}

  void Add(const BFSIteratorInput& input) override { it_->Add(input); }
  bool PrepareEntries(int32_t position) override {
    it_->PrepareEntries(position);
    SkipNonValues();
    return !Done();
  }
  void ResetFrom(int32_t position) override { it_->ResetFrom(position); }
  bool GetStatusId(uint32_t* status_id) const override { return it_->GetStatusId(status_id); }
  bool GetReversedLatticeEdgePath(uint32_t status_id,
                                  std::vector<lib::lattice::EdgeStub>* path) const override {
    return it_->GetReversedLatticeEdgePath(status_id, path);
  }
  bool GetPathRange(uint32_t status_id, lib::lattice::Range* range) const override {
    return it_->GetPathRange(status_id, range);
  }
  bool GetPathWeight(uint32_t status_id, float* weight) const override {
    return it_->GetPathWeight(status_id, weight);
  }
  bool GetKey(std::string*) const override { return false; }
  bool GetValue(std::string* value) const override { return !Done() && it_->GetKey(value); }
  bool GetKeyValuePayload(MemoryChunk*) const override { return false; }
  bool GetValuePayload(MemoryChunk* payload) const override {
    uint32_t node = 0;
    return Node(&node) && dictionary_->ValuePayloadByNode(node, payload);
  }
  bool GetEntryId(uint64_t* entry_id) const override {
    uint32_t node = 0;
    if (!Node(&node)) return false;
    if (entry_id != nullptr) *entry_id = dictionary_utils::ValueBasedEntryId(node);
    return true;
  }
  bool GetValueFingerprint(uint16_t* fingerprint) const override {
    uint32_t node = 0;
    return Node(&node) && dictionary_->FingerprintByNode(node, fingerprint);
  }
  bool IsKeyExactMatch() const override { return it_->IsKeyExactMatch(); }
  void Next() override {
    if (Done()) return;
    it_->Next();
    SkipNonValues();
  }
  bool Done() const override { return it_->Done(); }
  void SetPruner(BFSPrunerInterface* pruner) override { it_->SetPruner(pruner); }
  void Destroy() override { delete this; }

 private:
  ~BFSValueIterator() override = default;

  void SkipNonValues() {
    uint32_t node = 0;
    while (!it_->Done() && !(it_->GetNodeId(&node) && dictionary_->IsValueNode(node))) {
      it_->Next();
    }
  }
  bool Node(uint32_t* node) const { return !Done() && it_->GetNodeId(node); }

  const D* dictionary_;
  scoped_destroyable_ptr<TrieInterface::BFSIterator> it_;
};

// A new depth-first iterator over `trie` (key or value iterator), or null
// for a null trie (a dictionary not loaded, or without keys) or a lookup type
// other than exact and prefix match.
template <typename D>
DictionaryInterface::Iterator* NewIterator(const D* dictionary, const TrieInterface* trie,
                                           DictionaryInterface::LookupType type, bool values) {
  if (trie == nullptr ||
      (type != DictionaryInterface::kExactMatch && type != DictionaryInterface::kPrefixMatch)) {
    return nullptr;
  }
  TrieInterface::Iterator* it = dictionary_utils::GetTrieIterator(*trie, type);
  if (it == nullptr) return nullptr;
  if (values) return new ValueIterator<D>(dictionary, it);
  return new KeyIterator<D>(dictionary, it);
}

// A new breadth-first iterator over `trie`, or null (as above).
template <typename D>
DictionaryInterface::BFSIterator* NewBFSIterator(
    const D* dictionary, const TrieInterface* trie,
    const DictionaryInterface::BFSIteratorOptions& options, bool values) {
  if (trie == nullptr) return nullptr;
  TrieInterface::BFSIterator* it = trie->GetBFSIterator(ToTrieBFSIteratorOptions(options));
  if (it == nullptr) return nullptr;
  if (values) return new BFSValueIterator<D>(dictionary, it);
  return new BFSKeyIterator<D>(dictionary, it, options);
}

}  // namespace i18n_input::engine::hmm::static_dictionary_internal

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_STATIC_DICTIONARY_ITERATORS_H_
