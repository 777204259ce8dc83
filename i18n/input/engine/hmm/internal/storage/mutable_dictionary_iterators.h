// The iterator state the mutable dictionaries share: a trie iterator (key
// search or breadth-first search) whose matches are nodes, each with a run
// of entries; the iterator visits, match by match, the entries of the run
// that the dictionary accepts for the node in the iterator's role.
//
// A Dictionary offers, to these templates (as friends):
//   bool RolePhraseAt(bool key_role, const RangeTable::Range& run, uint32_t position,
//                     uint32_t node, const char** phrase, uint32_t* length) const;
// which answers the phrase at a position of a node's run when the entry
// belongs to the node in that role. The dictionaries add the accessors of
// their entries (KeyIteratorImpl, ValueIteratorImpl).
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MUTABLE_DICTIONARY_ITERATORS_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MUTABLE_DICTIONARY_ITERATORS_H_

#include <cstdint>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_interface.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_utils.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary_interface.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/range_table.h"

namespace i18n_input::engine::hmm::mutable_dictionary_internal {

template <typename Dictionary, typename TrieIterator>
class RunIterator : public MutableDictionaryInterface::IteratorBase {
 public:
  // Owns `iterator` (released by its Destroy).
  RunIterator(const Dictionary* dictionary, TrieIterator* iterator, bool key_role)
      : dictionary_(dictionary), iterator_(iterator), key_role_(key_role) {}
  ~RunIterator() override { iterator_->Destroy(); }

  uint32_t GetCorrespondingIndex() const override { return position_; }
  uint32_t GetCorrespondingSize() const override {
    return has_entry_ ? static_cast<uint32_t>(range_.length) : 0;
  }

 protected:
  void ClearRange() {
    has_entry_ = false;
    range_ = RangeTable::Range();
    position_ = 0;
    node_ = 0;
    phrase_ = nullptr;
    phrase_length_ = 0;
  }

  // From the trie iterator's current match on, the first match with an
  // entry; the trie iterator is Done when there is none.
  void SeekMatch() {
    ClearRange();
    for (; !iterator_->Done(); iterator_->Next()) {
      MemoryChunk value;
      uint32_t word = 0;
      if (!iterator_->GetNodeId(&node_) || !iterator_->GetValue(&value) ||
          !ReadRangeWord(value, &word)) {
        continue;
      }
      range_ = UnpackRangeWord(word);
      if (SeekPhrase(0)) return;
    }
    ClearRange();
  }

  // The first position from `from` with an entry of the current match.
  bool SeekPhrase(uint32_t from) {
    for (uint32_t p = from; p < static_cast<uint32_t>(range_.length); ++p) {
      if (dictionary_->RolePhraseAt(key_role_, range_, p, node_, &phrase_, &phrase_length_)) {
        position_ = p;
        has_entry_ = true;
        return true;
      }
    }
    has_entry_ = false;
    return false;
  }

  void Advance() {
    if (has_entry_ && SeekPhrase(position_ + 1)) return;
    if (iterator_->Done()) return;
    iterator_->Next();
    SeekMatch();
  }

  bool HasEntry() const { return has_entry_ && !iterator_->Done(); }

  bool EntryId(uint64_t* entry_id) const {
    if (!HasEntry()) return false;
    if (entry_id != nullptr) {
      *entry_id = (key_role_ ? dictionary_utils::kKeyBasedEntryIdBit : 0) |
                  (uint64_t{position_ & 511u} << 32) | node_;
    }
    return true;
  }

  // The u32 at `offset` of the current phrase (a node id).
  bool PhraseNode(uint32_t offset, uint32_t* node) const {
    return HasEntry() && ReadU32(phrase_, phrase_length_, offset, node);
  }

  // The current phrase from `offset` on (the key-value payload).
  bool PhraseBytes(uint32_t offset, MemoryChunk* out) const {
    return HasEntry() && phrase_length_ >= offset &&
           CopyBytes(phrase_ + offset, phrase_length_ - offset, out);
  }

  const Dictionary* dictionary_;
  TrieIterator* iterator_;
  const bool key_role_;
  bool has_entry_ = false;
  RangeTable::Range range_;
  uint32_t position_ = 0;
  uint32_t node_ = 0;
  const char* phrase_ = nullptr;
  uint32_t phrase_length_ = 0;
};

// Depth-first: the pushed query's matches in the trie's order.
template <typename Dictionary>
class DFSRunIterator : public DictionaryInterface::Iterator,
                       public RunIterator<Dictionary, TrieInterface::Iterator> {
 public:
  using Base = RunIterator<Dictionary, TrieInterface::Iterator>;
  using Base::Base;

  bool Push(absl::string_view segment) override {
    this->ClearRange();
    const bool pushed = this->iterator_->Push(segment);
    if (pushed) this->SeekMatch();
    return pushed;
  }
  bool Pop() override {
    this->ClearRange();
    return this->iterator_->Pop();
  }
  int32_t GetNumQuerySegments() const override {
    return static_cast<int32_t>(this->iterator_->GetNumQuerySegments());
  }
  bool GetEntryId(uint64_t* entry_id) const override { return this->EntryId(entry_id); }
  bool Done() const override { return !this->HasEntry(); }
  void Next() override { this->Advance(); }
  void Reset() override {
    this->ClearRange();
    this->iterator_->Reset();
  }
  void Destroy() override { delete this; }
};

// Breadth-first over an input lattice: the matches ending at the position
// of the last PrepareEntries. An input or reset at or before that position
// drops the current entry.
template <typename Dictionary>
class BFSRunIterator : public DictionaryInterface::BFSIterator,
                       public RunIterator<Dictionary, TrieInterface::BFSIterator> {
 public:
  using Base = RunIterator<Dictionary, TrieInterface::BFSIterator>;
  using Base::Base;

  void Add(const BFSIteratorInput& input) override {
    if (input.end <= prepared_position_) this->ClearRange();
    this->iterator_->Add(input);
  }
  bool PrepareEntries(int32_t position) override {
    this->ClearRange();
    prepared_position_ = position;
    this->iterator_->PrepareEntries(position);
    this->SeekMatch();
    return this->HasEntry();
  }
  void ResetFrom(int32_t position) override {
    if (prepared_position_ >= position) this->ClearRange();
    this->iterator_->ResetFrom(position);
  }
  bool GetStatusId(uint32_t* status_id) const override {
    return this->HasEntry() && this->iterator_->GetStatusId(status_id);
  }
  bool GetReversedLatticeEdgePath(uint32_t status_id,
                                  std::vector<lib::lattice::EdgeStub>* path) const override {
    return this->iterator_->GetReversedLatticeEdgePath(status_id, path);
  }
  bool GetPathRange(uint32_t status_id, lib::lattice::Range* range) const override {
    return this->iterator_->GetPathRange(status_id, range);
  }
  bool GetPathWeight(uint32_t status_id, float* weight) const override {
    return this->iterator_->GetPathWeight(status_id, weight);
  }
  bool GetEntryId(uint64_t* entry_id) const override { return this->EntryId(entry_id); }
  bool IsKeyExactMatch() const override {
    return this->HasEntry() && this->iterator_->IsKeyExactMatch();
  }
  void Next() override { this->Advance(); }
  bool Done() const override { return !this->HasEntry(); }
  void SetPruner(BFSPrunerInterface* pruner) override { this->iterator_->SetPruner(pruner); }
  void Destroy() override { delete this; }

 private:
  int32_t prepared_position_ = 0;
};

}  // namespace i18n_input::engine::hmm::mutable_dictionary_internal

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MUTABLE_DICTIONARY_ITERATORS_H_
