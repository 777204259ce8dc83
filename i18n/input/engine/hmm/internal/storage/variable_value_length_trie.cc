/*
 * Stores variable-length values behind a trie that can only hold small ones: the inner trie maps a
 * key to a 4-byte phrase id, and a phrase table maps the id to bytes. Reads ask the inner trie
 * first and pass what it returns through GetValueByInternalTrieValue, whether they start from a
 * node id, a key iterator or a breadth-first search. Writes go the other way, with the phrase
 * added first and its id then stored under the key. Both parts must be present before anything
 * works, which loaded_ records. Iterators and editors keep a bare pointer to the trie, so they
 * must not outlive it.
 */
#include "i18n/input/engine/hmm/internal/storage/variable_value_length_trie.h"

#include <cstring>
#include <utility>

#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/record_sizes.h"
#include "i18n/input/engine/hmm/internal/storage/trie_factory.h"
#include "i18n/input/engine/lib/internal/fixed_phrase_table.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"

namespace i18n_input::engine::hmm {
namespace {

// The phrase id an inner value holds; false unless it is 4 bytes.
bool PhraseIdOf(const MemoryChunk& inner_value, uint32_t* id) {
  // The size test comes first because the copy below reads exactly four bytes. A chunk of another
  // length leaves id unset, so callers may use id only after a true result.
  if (inner_value.GetSize() != sizeof(*id)) return false;
  // Copied rather than read through a cast pointer, since nothing here promises that the chunk's
  // bytes are aligned for a uint32_t.
  std::memcpy(id, inner_value.GetConstBasePointer(), sizeof(*id));
  return true;
}

// How deep the loads of this kind on this thread are nested.
thread_local int vvl_load_depth = 0;

}  // namespace

// ---------------------------------------------------------------- iterators

class VariableValueLengthTrie::KeyIterator : public TrieInterface::Iterator {
 public:
  // Takes ownership of inner and borrows trie. Key movement is forwarded untouched; only GetValue
  // differs from the inner iterator.
  KeyIterator(const VariableValueLengthTrie* trie, TrieInterface::Iterator* inner)
      : trie_(trie), inner_(inner) {}

  bool Push(absl::string_view segment) override { return inner_->Push(segment); }
  bool Pop() override { return inner_->Pop(); }
  size_t GetNumQuerySegments() const override { return inner_->GetNumQuerySegments(); }
  bool GetKey(std::string* key) const override { return inner_->GetKey(key); }
  bool GetValue(MemoryChunk* value) const override {
    // A null value is refused before the inner iterator is asked. Otherwise the phrase id lands in
    // scratch_ and the caller's chunk receives the phrase, never the id.
    return value != nullptr && inner_->GetValue(&scratch_) &&
           trie_->GetValueByInternalTrieValue(scratch_, value);
  }
  bool GetValueIndex(uint64_t* value_index) const override {
    return inner_->GetValueIndex(value_index);
  }
  bool GetNodeId(uint32_t* node_id) const override { return inner_->GetNodeId(node_id); }
  bool Done() const override { return inner_->Done(); }
  void Next() override { inner_->Next(); }
  void Reset() override { inner_->Reset(); }
  void Destroy() override { delete this; }

 private:
  const VariableValueLengthTrie* trie_;
  scoped_destroyable_ptr<TrieInterface::Iterator> inner_;
  // Holds the inner value between the two steps of GetValue. It is mutable because GetValue is
  // const, so even const calls on one iterator write shared state and must not run at the same
  // time.
  mutable MemoryChunk scratch_;
};

// Does for breadth-first search what KeyIterator does for key lookup. Positions, status ids, paths
// and weights are the inner search's own, so they can be passed back to it unchanged; a value
// alone needs translating.
class VariableValueLengthTrie::BFSKeyIterator : public TrieInterface::BFSIterator {
 public:
  BFSKeyIterator(const VariableValueLengthTrie* trie, TrieInterface::BFSIterator* inner)
      : trie_(trie), inner_(inner) {}

  void Add(const BFSIteratorInput& input) override { inner_->Add(input); }
  void SetSeparator(int32_t position) override { inner_->SetSeparator(position); }
  void ResetFrom(int32_t position) override { inner_->ResetFrom(position); }
  bool PrepareEntries(int32_t position) override { return inner_->PrepareEntries(position); }
  void Next() override { inner_->Next(); }
  bool Done() const override { return inner_->Done(); }
  bool GetReversedLatticeEdgePath(uint32_t status_id,
                                  std::vector<lib::lattice::EdgeStub>* path) const override {
    return inner_->GetReversedLatticeEdgePath(status_id, path);
  }
  bool GetPathRange(uint32_t status_id, lib::lattice::Range* range) const override {
    return inner_->GetPathRange(status_id, range);
  }
  bool GetPathWeight(uint32_t status_id, float* weight) const override {
    return inner_->GetPathWeight(status_id, weight);
  }
  bool GetStatusId(uint32_t* status_id) const override { return inner_->GetStatusId(status_id); }
  bool GetNodeId(uint32_t* node_id) const override { return inner_->GetNodeId(node_id); }
  bool GetValue(MemoryChunk* value) const override {
    // The inner value belongs to the search's current entry, so the phrase returned changes as
    // Next moves on.
    return value != nullptr && inner_->GetValue(&scratch_) &&
           trie_->GetValueByInternalTrieValue(scratch_, value);
  }
  bool GetValueIndex(uint64_t* value_index) const override {
    return inner_->GetValueIndex(value_index);
  }
  bool GetKey(std::string* key) const override { return inner_->GetKey(key); }
  bool IsKeyExactMatch() const override { return inner_->IsKeyExactMatch(); }
  void SetPruner(BFSPrunerInterface* pruner) override { inner_->SetPruner(pruner); }
  void Destroy() override { delete this; }

 private:
  const VariableValueLengthTrie* trie_;
  scoped_destroyable_ptr<TrieInterface::BFSIterator> inner_;
  mutable MemoryChunk scratch_;
};

// Keeps an exact-match iterator beside the inner editor, because overwriting a phrase needs the id
// stored now, which is read through the iterator. Phrase bytes are changed directly in the trie's
// table, while key changes go through the inner editor.
class VariableValueLengthTrie::EditorImpl : public TrieInterface::Editor {
 public:
  EditorImpl(VariableValueLengthTrie* trie, TrieInterface::Editor* inner_editor,
             TrieInterface::Iterator* inner_iterator)
      : trie_(trie), inner_editor_(inner_editor), inner_iterator_(inner_iterator) {}

  // Updates the phrase of a stored key in place, or adds a phrase and points
  // the key at it.
  bool Add(absl::string_view key, const MemoryChunk& value, uint32_t* node_id,
           Callback2<uint32_t, uint32_t>* moved) override {
    // Trying the update first avoids growing the table when the new value fits the old phrase.
    // False covers both an absent key and a different length, and both continue to the adding
    // path.
    if (Update(key, value)) {
      // Update has just left the iterator on this key, so its node id can be read without a second
      // lookup. The key does not move on this path, and moved is not used.
      if (node_id != nullptr) inner_iterator_->GetNodeId(node_id);
      return true;
    }
    MemoryChunk inner_value;
    // The phrase must exist before the key can point at it. If the table refuses the value, the
    // inner editor is never called and the key keeps its old phrase: 7 bytes offered to a table of
    // 4-byte records stop here.
    return AddValue(value, &inner_value) &&
           inner_editor_->Add(key, inner_value, node_id, moved);
  }
  bool Update(absl::string_view key, const MemoryChunk& value) override {
    // The iterator is reused between calls, and without the reset this key would be appended to
    // the segments pushed last time.
    inner_iterator_->Reset();
    uint32_t id;
    char* phrase = nullptr;
    uint32_t length = 0;
    // Each test guards the next: the key must be stored, its inner value must be a 4-byte id, and
    // the id must name a phrase before length means anything. Equal lengths are required because
    // the write below goes straight over the old bytes and cannot resize them.
    if (!inner_iterator_->Push(key) || inner_iterator_->Done() ||
        !inner_iterator_->GetValue(&scratch_) || !PhraseIdOf(scratch_, &id) ||
        !trie_->phrases_->GetMutablePhrase(id, &phrase, &length) || value.GetSize() != length) {
      return false;
    }
    // An empty value may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (length != 0) std::memcpy(phrase, value.GetConstBasePointer(), length);
    return true;
  }
  bool Remove(absl::string_view key) override { return inner_editor_->Remove(key); }
  void Destroy() override { delete this; }

 private:
  // Adds the value as a new phrase; its id becomes the inner value.
  bool AddValue(const MemoryChunk& value, MemoryChunk* inner_value) {
    uint32_t id = 0;
    if (!trie_->phrases_->AddPhrase(value.GetConstBasePointer(),
                                    static_cast<uint32_t>(value.GetSize()), &id)) {
      return false;
    }
    *inner_value = memory_chunk_utils::ToMemoryChunk(id);
    // An inner value of any other size would be rejected by PhraseIdOf on each later read, so it
    // is reported as a failure before it reaches the inner trie.
    return inner_value->GetSize() == sizeof(id);
  }

  VariableValueLengthTrie* trie_;
  scoped_destroyable_ptr<TrieInterface::Editor> inner_editor_;
  scoped_destroyable_ptr<TrieInterface::Iterator> inner_iterator_;
  MemoryChunk scratch_;
};

// ---------------------------------------------------------------- the trie

VariableValueLengthTrie::VariableValueLengthTrie(std::unique_ptr<TrieInterface> inner,
                                                 std::unique_ptr<PhraseTableInterface> phrases)
    : inner_(std::move(inner)), phrases_(std::move(phrases)) {
  // One missing part leaves the trie unloaded. The other methods test this flag before
  // dereferencing either pointer.
  loaded_ = inner_ != nullptr && phrases_ != nullptr;
}

VariableValueLengthTrie::~VariableValueLengthTrie() = default;

uint64_t VariableValueLengthTrie::Load(const MemoryChunk& chunk) { return InternalLoad(chunk); }

uint64_t VariableValueLengthTrie::InternalLoad(const MemoryChunk& chunk) {
  // The depth counts loads in progress on this thread. With a limit of 4, the outermost load
  // enters at 0 and the fourth nested one at 3; a fifth sees 4 and returns 0, which makes each
  // enclosing load fail in turn.
  if (vvl_load_depth >= kMaxNesting) return 0;
  ++vvl_load_depth;
  uint64_t cursor = 0;
  // The factory may create another trie of this kind here, which re-enters this method. The cursor
  // is left at the end of the record, where the phrase table starts.
  std::unique_ptr<TrieInterface> inner =
      storage_utils::CreateModelWithNameHeaderAligned<TrieInterface, TrieFactory>(chunk, 8,
                                                                                  &cursor);
  // Lowered before the null test, so that a failed load also restores the depth; otherwise later
  // loads on this thread would be refused too early.
  --vvl_load_depth;
  if (inner == nullptr) return 0;
  std::unique_ptr<PhraseTableInterface> phrases =
      storage_utils::CreateModelWithNameHeaderAligned<PhraseTableInterface, PhraseTableFactory>(
          chunk, 8, &cursor);
  if (phrases == nullptr) return 0;
  // Both parts are held in locals until this point, so a failure in the second one cannot leave a
  // new inner trie paired with old phrases.
  inner_ = std::move(inner);
  phrases_ = std::move(phrases);
  loaded_ = true;
  // The cursor has passed both records, so it equals the bytes consumed and tells an enclosing
  // record where to continue.
  return cursor;
}

bool VariableValueLengthTrie::Persist(StoragePersisterInterface* persister) const {
  // InternalLoad reads in this same order, so the two writes must not be swapped. A failure in the
  // first skips the second, and an unloaded trie writes nothing.
  return persister != nullptr && loaded_ &&
         storage_utils::PersistModelWithNameHeader8BytesAligned(*inner_, persister) &&
         storage_utils::PersistModelWithNameHeader8BytesAligned(*phrases_, persister);
}

uint64_t VariableValueLengthTrie::GetSerializedSizeInBytes() const {
  // Must count the same two named records that Persist writes.
  return loaded_ ? NamedRecordSize(*inner_) + NamedRecordSize(*phrases_) : 0;
}

TrieInterface::Iterator* VariableValueLengthTrie::GetKeyIterator(LookupType type) const {
  if (!loaded_) return nullptr;
  TrieInterface::Iterator* inner = inner_->GetKeyIterator(type);
  // A null from the inner trie is passed on, not wrapped, so callers can test the result before
  // use.
  return inner == nullptr ? nullptr : new KeyIterator(this, inner);
}

TrieInterface::BFSIterator* VariableValueLengthTrie::GetBFSIterator(
    const BFSIteratorOptions& options) const {
  if (!loaded_) return nullptr;
  TrieInterface::BFSIterator* inner = inner_->GetBFSIterator(options);
  return inner == nullptr ? nullptr : new BFSKeyIterator(this, inner);
}

bool VariableValueLengthTrie::GetKey(uint32_t node_id, std::string* key) const {
  return loaded_ && inner_->GetKey(node_id, key);
}

bool VariableValueLengthTrie::GetValue(uint32_t node_id, uint64_t value_index,
                                       MemoryChunk* value) const {
  MemoryChunk inner_value;
  // The index selects among the inner trie's values, and the chosen one is then resolved as a
  // phrase id. A local chunk is used, so concurrent calls share no scratch space here.
  return loaded_ && value != nullptr && inner_->GetValue(node_id, value_index, &inner_value) &&
         GetValueByInternalTrieValue(inner_value, value);
}

bool VariableValueLengthTrie::GetNodeId(absl::string_view key, uint32_t* node_id) const {
  return loaded_ && inner_->GetNodeId(key, node_id);
}

bool VariableValueLengthTrie::IsValidKey(absl::string_view key) const {
  return loaded_ && inner_->IsValidKey(key);
}

bool VariableValueLengthTrie::IsValidWildCardKey(absl::string_view key) const {
  return loaded_ && inner_->IsValidWildCardKey(key);
}

TrieInterface::Editor* VariableValueLengthTrie::Edit() {
  if (!loaded_) return nullptr;
  // Both objects are held by scoped pointers until both are known to exist; if one is null, the
  // other is destroyed on return. Release then hands them to EditorImpl.
  scoped_destroyable_ptr<TrieInterface::Editor> editor(inner_->Edit());
  scoped_destroyable_ptr<TrieInterface::Iterator> iterator(inner_->GetKeyIterator(kExactMatch));
  if (editor == nullptr || iterator == nullptr) return nullptr;
  return new EditorImpl(this, editor.release(), iterator.release());
}

bool VariableValueLengthTrie::GetValueByInternalTrieValue(const MemoryChunk& inner_value,
                                                          MemoryChunk* value) const {
  uint32_t id;
  const char* phrase = nullptr;
  uint32_t length = 0;
  // The order matters: id is set only once PhraseIdOf succeeds, and phrase and length only once
  // GetPhrase does. The bytes are copied out, so a later edit of the phrase does not alter what
  // the caller holds.
  return loaded_ && value != nullptr && PhraseIdOf(inner_value, &id) &&
         phrases_->GetPhrase(id, &phrase, &length) &&
         memory_chunk_utils::ResizeAndCopy(phrase, length, 0, value);
}

// ---------------------------------------------------------------- builder

std::unique_ptr<TrieInterface> VariableValueLengthTrieBuilder::Build(
    const Options& options, std::vector<Entry>* entries) {
  // The negative test must precede the unsigned cast below, where -1 would become 4294967295.
  if (entries == nullptr || options.value_size < 0) return nullptr;
  auto phrases = std::make_unique<FixedPhraseTable>(static_cast<uint32_t>(options.value_size));
  if (!phrases->Initialize()) return nullptr;
  std::vector<Entry> inner_entries;
  inner_entries.reserve(entries->size());
  for (const Entry& entry : *entries) {
    uint32_t id = 0;
    // The count is tested first so that values[0] is not read from an empty list. The table itself
    // refuses a value whose length is not value_size.
    if (entry.values.size() != 1 ||
        !phrases->AddPhrase(entry.values[0].GetConstBasePointer(),
                            static_cast<uint32_t>(entry.values[0].GetSize()), &id)) {
      return nullptr;
    }
    Entry inner;
    // The key is copied because the caller's entries stay in use: their node ids are filled in at
    // the end.
    inner.key = entry.key;
    inner.values.push_back(memory_chunk_utils::ToMemoryChunk(id));
    inner_entries.push_back(std::move(inner));
  }
  Options inner_options;
  inner_options.allowed_key_bytes = options.allowed_key_bytes;
  inner_options.wildcard = options.wildcard;
  inner_options.key_order = options.key_order;
  // The inner values are phrase ids, so their size is 4 whatever size the outer values have.
  inner_options.value_size = 4;
  std::unique_ptr<TrieBuilderInterface> builder =
      TrieBuilderFactory::CreateBuilderByTrieName(options.inner_trie_name);
  if (builder == nullptr) return nullptr;
  std::unique_ptr<TrieInterface> inner = builder->Build(inner_options, &inner_entries);
  // The equal count keeps the next loop's indexes in range. Node ids are paired by position, so
  // the inner builder must also leave the entries in order.
  if (inner == nullptr || inner_entries.size() != entries->size()) return nullptr;
  for (size_t i = 0; i < entries->size(); ++i) (*entries)[i].node_id = inner_entries[i].node_id;
  return std::make_unique<VariableValueLengthTrie>(std::move(inner), std::move(phrases));
}

}  // namespace i18n_input::engine::hmm
