// KoreanTokenDictionary (data model "KoreanTokenDictionary"): a trie-backed
// token dictionary whose keys are Korean tokens spelled in compatibility
// jamo. A query in Hangul is first split into compatibility jamo (compound
// vowels and finals split; initials and the finals U+3132 and U+3146 kept
// whole) and then matched in a MarisaTrie whose values begin with the 8-byte
// token id. Any single character pushed or added as a target is a character
// token (token_utils::MakeCharacterTokenId).
//
// Two tables map token ids back to trie keys: the token-id table holds the
// ids' low 21 bits in ascending order and the node-id table, parallel to it,
// each token's trie key id. The encoded string of a token is " " followed by
// its key (a character token's is its character alone); the key "%", when
// there is one, names the empty token.
//
// With flags bit 0 the trie holds every key with its characters reversed;
// every query is reversed before it reaches the trie (depth-first segments
// and breadth-first inputs alike, each on its own) and every key read back
// is put in reading order again, so tokens and encoded strings are always in
// reading order.
//
// Image (little-endian, records of buffer_utils.h):
//   the trie as an aligned model record (alignment 8),
//   the token-id table (FlatVector<64>) and the node-id table
//   (FlatVector<32>), aligned model records (each with its 8-byte header),
//   category, language, flags: three int32, no fill.
// Load refuses an image whose three tables differ in length.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KOREAN_TOKEN_DICTIONARY_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KOREAN_TOKEN_DICTIONARY_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary_interface.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"

namespace i18n_input::engine::hmm {

class KoreanTokenDictionary : public TokenDictionaryInterface {
 public:
  class Iterator;
  class BFSIterator;

  // Flags bit 0: the trie keys are stored reversed.
  static constexpr int32_t kReversedKeysFlag = 1;
  static constexpr char kTokenSeparator[] = " ";

  // Unloaded.
  KoreanTokenDictionary();
  // Takes the trie and both tables; loaded when the three have one length.
  KoreanTokenDictionary(int category, int language, bool reversed_keys,
                        std::unique_ptr<TrieInterface> trie,
                        std::unique_ptr<FlatVector<64>> token_ids,
                        std::unique_ptr<FlatVector<32>> node_ids);
  ~KoreanTokenDictionary() override;

  absl::StatusOr<uint64_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                               const std::string& load_option) override;
  std::string GetClassName() const override { return "KoreanTokenDictionary"; }
  // False for a null persister or an unloaded dictionary.
  bool Persist(StoragePersisterInterface* persister) const override;
  uint64_t GetSerializedSizeInBytes() const override;

  int GetCategory() const override;
  int GetLanguage() const override;
  TokenDictionaryIterator* GetIterator() const override;
  TokenDictionaryBFSIterator* GetBFSIterator() const override;
  using TokenDictionaryInterface::GetBFSIterator;
  bool UpdateEncodedString(TokenValue* value) const override;
  bool GetToken(const TokenValue& value, std::string* text) const override;
  // Splits the whole encoded string at " "; the category and the incoming
  // position are not used.
  bool GetTokenStringsFromEncodedString(int32_t category, const std::string& encoded,
                                        int32_t* position, std::vector<std::string>* texts,
                                        std::vector<int32_t>* languages) const override;
  bool IsTokenStringReversed() const override { return false; }

  // The position of the id's low 21 bits in the token-id table, or -1.
  int32_t GetPosByTokenId(uint64_t id) const;
  bool GetNodeIdByTokenId(uint64_t id, uint32_t* node_id) const;
  // The key of a token id, in reading order.
  bool GetTokenByTokenId(uint64_t id, std::string* key) const;
  // The value's encoded string from its key.
  static void UpdateEncodedStringFromToken(absl::string_view key, TokenValue* value);
  // Clears `out` and appends the compatibility jamo of each syllable; false
  // at the first character that is no syllable (what was appended stays).
  static bool GetJamoFromHangul(absl::string_view text, std::string* out);

  uint64_t empty_token_id() const { return empty_token_id_; }

 private:
  bool reversed_keys() const { return (flags_ & kReversedKeysFlag) != 0; }
  // The trie form of a query text: jamo when it is Hangul, reversed when the
  // keys are.
  std::string QueryKey(absl::string_view text) const;
  // A key read from the trie, in reading order.
  std::string ReadingOrder(std::string key) const;
  // The token of a trie iterator's current entry; false when its value holds
  // no token id or its key cannot be read.
  template <typename TrieIterator>
  bool ReadTrieEntry(const TrieIterator& iterator, TokenValue* value) const;
  void InitializeEmptyTokenId();

  bool valid_ = false;
  int32_t category_ = 0;
  int32_t language_ = kWildcardLanguage;
  int32_t flags_ = 0;
  std::unique_ptr<TrieInterface> trie_;
  std::unique_ptr<FlatVector<64>> token_ids_;
  std::unique_ptr<FlatVector<32>> node_ids_;
  uint64_t empty_token_id_ = 0;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KOREAN_TOKEN_DICTIONARY_H_
