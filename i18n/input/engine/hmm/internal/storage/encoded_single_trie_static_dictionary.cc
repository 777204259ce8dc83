/*
 * Wraps a trie dictionary whose values are stored in encoded form: values are decoded on the way
 * out, value queries are encoded on the way in, and keys pass through unchanged. Direct reads and
 * both kinds of iterator share one decoding helper. A load reads the dictionary first and the
 * named encoding right after it, and saving writes them in the same order. The iterators borrow
 * the encoding from the dictionary object, so they must not outlive it or be used after another
 * load replaces the encoding.
 */
#include "i18n/input/engine/hmm/internal/storage/encoded_single_trie_static_dictionary.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"

namespace i18n_input::engine::hmm {
namespace {

// Decodes the stored value that `get` reads into `value` (cleared first).
template <typename Get>
bool DecodedValue(const TokenEncodingInterface& encoding, Get get, std::string* value) {
  // A null target fails before anything is read.
  if (value == nullptr) return false;
  value->clear();
  std::string stored;
  // Decoding runs only if the read succeeded, so after a failed read the cleared `value` stays
  // empty.
  return get(&stored) && encoding.Decode(stored, value);
}

// Forwards to the inner depth-first iterator; values come out decoded, and
// for a value iterator pushed segments go in encoded.
class EncodedIterator : public DictionaryInterface::Iterator {
 public:
  // `encoding` is borrowed and must stay alive as long as this iterator. `encodes_segments` is
  // true for value iterators and false for key iterators.
  EncodedIterator(DictionaryInterface::Iterator* inner, const TokenEncodingInterface* encoding,
                  bool encodes_segments)
      : inner_(inner), encoding_(encoding), encodes_segments_(encodes_segments) {}

  bool Push(absl::string_view segment) override {
    if (!encodes_segments_) return inner_->Push(segment);
    std::string encoded;
    // If encoding fails, nothing reaches the inner iterator, so its segment count is unchanged and
    // there is no segment to pop. Segments are encoded one at a time: pushing `a` and then `b`
    // sends two encoded pieces, not the encoding of `ab`.
    return encoding_->Encode(segment, &encoded) && inner_->Push(encoded);
  }
  bool Pop() override { return inner_->Pop(); }
  int32_t GetNumQuerySegments() const override { return inner_->GetNumQuerySegments(); }
  // Keys are stored as they are, so they need no decoding.
  bool GetKey(std::string* key) const override { return inner_->GetKey(key); }
  bool GetValue(std::string* value) const override {
    return DecodedValue(
        *encoding_, [this](std::string* stored) { return inner_->GetValue(stored); }, value);
  }
  bool GetKeyValuePayload(MemoryChunk* payload) const override {
    return inner_->GetKeyValuePayload(payload);
  }
  bool GetValuePayload(MemoryChunk* payload) const override {
    return inner_->GetValuePayload(payload);
  }
  bool GetEntryId(uint64_t* entry_id) const override { return inner_->GetEntryId(entry_id); }
  // The fingerprint is passed on as the inner iterator gives it; no decoding takes part.
  bool GetValueFingerprint(uint16_t* fingerprint) const override {
    return inner_->GetValueFingerprint(fingerprint);
  }
  bool Done() const override { return inner_->Done(); }
  void Next() override { inner_->Next(); }
  void Reset() override { inner_->Reset(); }
  // The object deletes itself, so it must have been made with new and must not be touched after
  // this call. The private destructor keeps callers from deleting it directly or placing it on the
  // stack.
  void Destroy() override { delete this; }

 private:
  ~EncodedIterator() override = default;

  scoped_destroyable_ptr<DictionaryInterface::Iterator> inner_;
  const TokenEncodingInterface* encoding_;
  const bool encodes_segments_;
};

// Forwards to the inner breadth-first iterator; values come out decoded, for
// a value iterator input keys go in encoded, and the ranking score is 0.
class EncodedBFSIterator : public DictionaryInterface::BFSIterator {
 public:
  EncodedBFSIterator(DictionaryInterface::BFSIterator* inner,
                     const TokenEncodingInterface* encoding, bool encodes_inputs)
      : inner_(inner), encoding_(encoding), encodes_inputs_(encodes_inputs) {}

  // Key iterators hand the input on untouched; value iterators replace its key with the encoded
  // form.
  void Add(const BFSIteratorInput& input) override {
    if (!encodes_inputs_) {
      inner_->Add(input);
      return;
    }
    std::string encoded;
    // An input that can't be encoded is skipped without a signal, as Add has no result; it simply
    // contributes no entries.
    if (!encoding_->Encode(input.key, &encoded)) return;
    // The copy keeps the other fields of the input, and `encoded` stays alive until the inner Add
    // has returned.
    BFSIteratorInput copy = input;
    copy.key = encoded;
    inner_->Add(copy);
  }
  bool PrepareEntries(int32_t position) override { return inner_->PrepareEntries(position); }
  void ResetFrom(int32_t position) override { inner_->ResetFrom(position); }
  bool GetStatusId(uint32_t* status_id) const override { return inner_->GetStatusId(status_id); }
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
  bool GetKey(std::string* key) const override { return inner_->GetKey(key); }
  bool GetValue(std::string* value) const override {
    return DecodedValue(
        *encoding_, [this](std::string* stored) { return inner_->GetValue(stored); }, value);
  }
  bool GetKeyValuePayload(MemoryChunk* payload) const override {
    return inner_->GetKeyValuePayload(payload);
  }
  bool GetValuePayload(MemoryChunk* payload) const override {
    return inner_->GetValuePayload(payload);
  }
  bool GetEntryId(uint64_t* entry_id) const override { return inner_->GetEntryId(entry_id); }
  bool GetValueFingerprint(uint16_t* fingerprint) const override {
    return inner_->GetValueFingerprint(fingerprint);
  }
  bool IsKeyExactMatch() const override { return inner_->IsKeyExactMatch(); }
  void Next() override { inner_->Next(); }
  bool Done() const override { return inner_->Done(); }
  void SetPruner(BFSPrunerInterface* pruner) override { inner_->SetPruner(pruner); }
  // Same ownership rule as in EncodedIterator: made with new, ended by this call.
  void Destroy() override { delete this; }

 private:
  ~EncodedBFSIterator() override = default;

  scoped_destroyable_ptr<DictionaryInterface::BFSIterator> inner_;
  const TokenEncodingInterface* encoding_;
  const bool encodes_inputs_;
};

}  // namespace

EncodedSingleTrieStaticDictionary::EncodedSingleTrieStaticDictionary() = default;
EncodedSingleTrieStaticDictionary::~EncodedSingleTrieStaticDictionary() = default;

// Takes ownership of both parts and destroys the ones held before, so iterators made earlier are
// left with a dangling encoding pointer.
void EncodedSingleTrieStaticDictionary::LoadFromDictionaryAndEncoding(
    std::unique_ptr<SingleTrieStaticDictionary> dictionary,
    std::unique_ptr<TokenEncodingInterface> encoding) {
  dictionary_ = std::move(dictionary);
  encoding_ = std::move(encoding);
}

absl::StatusOr<uint64_t> EncodedSingleTrieStaticDictionary::LoadFromMemoryChunk(
    const MemoryChunk& chunk, const std::string& load_option) {
  // Both parts are built in locals, so a failure in either one leaves the current dictionary and
  // encoding in place.
  auto dictionary = std::make_unique<SingleTrieStaticDictionary>();
  const absl::StatusOr<uint64_t> used = dictionary->LoadFromMemoryChunk(chunk, load_option);
  if (!used.ok()) return used.status();
  // The encoding's record starts where the dictionary's data ended.
  uint64_t cursor = *used;
  std::unique_ptr<TokenEncodingInterface> encoding =
      storage_utils::CreateModelWithNameHeaderAligned<TokenEncodingInterface,
                                                      TokenEncodingFactory>(chunk, 8, &cursor);
  if (encoding == nullptr) {
    return absl::InternalError(
        "[EncodedSingleTrieStaticDictionary] Unable to create value encoding.");
  }
  dictionary_ = std::move(dictionary);
  encoding_ = std::move(encoding);
  // Alignment may round the cursor past the end of the chunk, so the result is capped: with a
  // chunk of 61 bytes and a cursor of 64, it is 61.
  return std::min(cursor, chunk.GetSize());
}

// The order must match LoadFromMemoryChunk, which expects the dictionary first. A failure in the
// second step returns false after the dictionary has already been written.
bool EncodedSingleTrieStaticDictionary::Persist(StoragePersisterInterface* persister) const {
  return loaded() && dictionary_->Persist(persister) &&
         storage_utils::PersistModelWithNameHeader8BytesAligned(*encoding_, persister);
}

uint64_t EncodedSingleTrieStaticDictionary::GetSerializedSizeInBytes() const {
  if (!loaded()) return 0;
  // The name record is a 4-byte length and the class name. A name of 13 characters takes 17 bytes
  // and 7 of fill, 24 in all; an image of 30 bytes takes 2 of fill, 32 in all. This sum has to
  // stay in step with what Persist writes.
  const uint64_t name = 4 + encoding_->GetClassName().size();
  const uint64_t image = encoding_->GetSerializedSizeInBytes();
  return dictionary_->GetSerializedSizeInBytes() + name + buffer_utils::FillSize(name, 8) + image +
         buffer_utils::FillSize(image, 8);
}

// Without a loaded dictionary this returns false before the helper runs, so `value` is not even
// cleared.
bool EncodedSingleTrieStaticDictionary::GetValue(uint64_t entry_id, std::string* value) const {
  return loaded() && DecodedValue(
                         *encoding_,
                         [this, entry_id](std::string* stored) {
                           return dictionary_->GetValue(entry_id, stored);
                         },
                         value);
}

DictionaryInterface::Iterator* EncodedSingleTrieStaticDictionary::GetKeyIterator(
    LookupType type) const {
  // Null covers both an unloaded dictionary and an inner dictionary that offers no iterator for
  // this type, so a wrapper never holds a null inner iterator.
  Iterator* inner = loaded() ? dictionary_->GetKeyIterator(type) : nullptr;
  return inner == nullptr ? nullptr : new EncodedIterator(inner, encoding_.get(), false);
}

DictionaryInterface::Iterator* EncodedSingleTrieStaticDictionary::GetValueIterator(
    LookupType type) const {
  Iterator* inner = loaded() ? dictionary_->GetValueIterator(type) : nullptr;
  // True makes the pushed segments go in encoded, since this iterator matches against stored
  // values.
  return inner == nullptr ? nullptr : new EncodedIterator(inner, encoding_.get(), true);
}

DictionaryInterface::BFSIterator* EncodedSingleTrieStaticDictionary::GetBFSKeyIterator(
    const BFSIteratorOptions& options) const {
  BFSIterator* inner = loaded() ? dictionary_->GetBFSKeyIterator(options) : nullptr;
  // False leaves the input keys as they are, because the trie holds plain keys.
  return inner == nullptr ? nullptr : new EncodedBFSIterator(inner, encoding_.get(), false);
}

DictionaryInterface::BFSIterator* EncodedSingleTrieStaticDictionary::GetBFSValueIterator(
    const BFSIteratorOptions& options) const {
  BFSIterator* inner = loaded() ? dictionary_->GetBFSValueIterator(options) : nullptr;
  // True encodes the input keys, which are matched against stored values here.
  return inner == nullptr ? nullptr : new EncodedBFSIterator(inner, encoding_.get(), true);
}

REGISTER_DATA_MODEL(EncodedSingleTrieStaticDictionary, "EncodedSingleTrieStaticDictionary",
                    "EncodedSingleTrieStaticDictionary");

}  // namespace i18n_input::engine::hmm
