// EncodedSingleTrieStaticDictionary: a SingleTrieStaticDictionary whose
// values are stored through a token encoding (registered as the data model
// "EncodedSingleTrieStaticDictionary"). Values come out decoded and searched
// values go in encoded; keys are not encoded. Fingerprints and payloads are
// the inner dictionary's, as stored.
//
// Image: the inner dictionary's image, then a named model record (type-name
// record of the encoding's registered name, the encoding's image) at
// alignment 8.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_ENCODED_SINGLE_TRIE_STATIC_DICTIONARY_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_ENCODED_SINGLE_TRIE_STATIC_DICTIONARY_H_

#include <cstdint>
#include <memory>
#include <string>

#include "absl/status/statusor.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_interface.h"
#include "i18n/input/engine/hmm/internal/storage/single_trie_static_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/token_encoding_interface.h"

namespace i18n_input::engine::hmm {

class EncodedSingleTrieStaticDictionary : public DictionaryInterface {
 public:
  // Nothing loaded.
  EncodedSingleTrieStaticDictionary();
  ~EncodedSingleTrieStaticDictionary() override;

  // Takes both (the old ones are destroyed), without testing them; both
  // must be given.
  void LoadFromDictionaryAndEncoding(std::unique_ptr<SingleTrieStaticDictionary> dictionary,
                                     std::unique_ptr<TokenEncodingInterface> encoding);

  // A failure leaves the dictionary as it was: the inner dictionary's error,
  // or "[EncodedSingleTrieStaticDictionary] Unable to create value
  // encoding." when the encoding's record is missing or unreadable.
  absl::StatusOr<uint64_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                               const std::string& load_option) override;
  bool Persist(StoragePersisterInterface* persister) const override;
  uint64_t GetSerializedSizeInBytes() const override;
  uint32_t Size() const override { return loaded() ? dictionary_->Size() : 0; }
  int32_t GetSupportedTokenCategory() const override {
    return loaded() ? dictionary_->GetSupportedTokenCategory() : 0;
  }
  bool ValuesAreFullWords() const override {
    return !loaded() || dictionary_->ValuesAreFullWords();
  }

  Iterator* GetKeyIterator(LookupType type) const override;
  Iterator* GetValueIterator(LookupType type) const override;
  BFSIterator* GetBFSKeyIterator(const BFSIteratorOptions& options) const override;
  BFSIterator* GetBFSValueIterator(const BFSIteratorOptions& options) const override;

  bool GetKey(uint64_t entry_id, std::string* key) const override {
    return loaded() && dictionary_->GetKey(entry_id, key);
  }
  // The decoded value.
  bool GetValue(uint64_t entry_id, std::string* value) const override;
  bool GetKeyValuePayload(uint64_t entry_id, MemoryChunk* payload) const override {
    return loaded() && dictionary_->GetKeyValuePayload(entry_id, payload);
  }
  bool GetValuePayload(uint64_t entry_id, MemoryChunk* payload) const override {
    return loaded() && dictionary_->GetValuePayload(entry_id, payload);
  }
  bool GetValueFingerprint(uint64_t entry_id, uint16_t* fingerprint) const override {
    return loaded() && dictionary_->GetValueFingerprint(entry_id, fingerprint);
  }
  Editor* Edit() override { return nullptr; }

  bool loaded() const { return dictionary_ != nullptr && encoding_ != nullptr; }

 private:
  std::unique_ptr<SingleTrieStaticDictionary> dictionary_;
  std::unique_ptr<TokenEncodingInterface> encoding_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_ENCODED_SINGLE_TRIE_STATIC_DICTIONARY_H_
