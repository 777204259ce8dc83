// TokenDictionary: the token dictionary whose tokens are arbitrary strings
// (registered as "TokenDictionary", alias "TrieTokenDictionary"; its class
// name is "TrieTokenDictionary").
//
// A read-only MarisaTrie maps each token text to its 64-bit token id (an
// 8-byte little-endian value); two bit-packed tables map ids back to trie
// keys: the token-id table holds the ids' low 21 bits in ascending order and
// the node-id table, parallel to it, each token's trie key id. Besides the
// trie tokens, any single character pushed as a target is a token with the
// id code point | bit 24 | category << 29.
//
// Encoded string of a token: one base-128 varint of (id & 0x1FFFFF) * 2 +
// bit 24 of id; the empty token (the trie key "%") has the empty string.
// Token texts are kept reversed (IsTokenStringReversed: true); there is no
// breadth-first iterator.
//
// Image (little-endian, records of buffer_utils.h):
//   the trie as an aligned model record (alignment 8),
//   the token-id table (FlatVector<64>) and the node-id table
//   (FlatVector<32>), aligned model records,
//   category, language, case-sensitive flag: three int32, no fill.
// Load refuses an image whose three tables differ in length.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_DICTIONARY_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_DICTIONARY_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary_interface.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"

namespace i18n_input::engine::hmm {

// The text of the empty token.
inline constexpr char kEmptyToken[] = "%";

class TokenDictionary : public TokenDictionaryInterface {
 public:
  class Iterator;

  // Unloaded, category 0, case-sensitive.
  TokenDictionary();
  // Takes the three tables; loaded when their lengths agree.
  TokenDictionary(int category, bool case_sensitive, int language,
                  std::unique_ptr<TrieInterface> trie, std::unique_ptr<FlatVector<64>> token_ids,
                  std::unique_ptr<FlatVector<32>> node_ids);
  ~TokenDictionary() override;

  absl::StatusOr<uint64_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                               const std::string& load_option) override;
  std::string GetClassName() const override { return "TrieTokenDictionary"; }
  // False for a null persister or an unloaded dictionary.
  bool Persist(StoragePersisterInterface* persister) const override;
  uint64_t GetSerializedSizeInBytes() const override;

  int GetCategory() const override;
  int GetLanguage() const override;
  // Null when not loaded.
  TokenDictionaryIterator* GetIterator() const override;
  // Always true.
  bool UpdateEncodedString(TokenValue* value) const override;
  bool GetToken(const TokenValue& value, std::string* text) const override;
  // The category argument is not used.
  bool GetTokenStringsFromEncodedString(int32_t category, const std::string& encoded,
                                        int32_t* position, std::vector<std::string>* texts,
                                        std::vector<int32_t>* languages) const override;

  // The trie key id of a token id; false when the id is not in the table.
  bool GetNodeIdByTokenId(uint64_t id, uint32_t* node_id) const;
  // The position of the id's low 21 bits in the token-id table, or -1.
  int GetPosByTokenId(uint64_t id) const;
  // The id of the token "%", 0 when the trie has none.
  uint64_t empty_token_id() const { return empty_token_id_; }

 private:
  void InitializeEmptyTokenId();

  bool loaded_ = false;
  int32_t category_ = 0;
  int32_t case_sensitive_ = 1;
  int32_t language_ = kWildcardLanguage;
  std::unique_ptr<TrieInterface> trie_;
  std::unique_ptr<FlatVector<64>> token_ids_;
  std::unique_ptr<FlatVector<32>> node_ids_;
  uint64_t empty_token_id_ = 0;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_DICTIONARY_H_
