// ForwardTokenDictionary: the token dictionary of many multi-character
// tokens with scores (registered and named "ForwardTokenDictionary").
//
// Token texts are keys of a read-only MarisaTrie, which may also hold keys
// that begin token texts, so that part of a token already finds the tokens
// it can become. The first 4 bytes of a key's value name token positions
// [low 16 bits, high 16 bits); a key without a value stands for the single
// position equal to its key id. Per position the tables give the token id,
// a quantized score level and the byte length of its full key; a sorted
// code table and a parallel node table map token codes back to trie keys.
// A lookup yields at most max_num_tokens entries (when there are more, the
// best by score, best first), each marked as a prefix match when its key is
// shorter than the token's. Target input (a character to produce) is
// answered without the trie.
//
// Image (little-endian, records of buffer_utils.h, alignment 8):
//   the trie (aligned model record), the metadata (aligned string record of
//   a serialized ForwardTokenDictionaryMetaData), the token-id table
//   (FlatVector<64>), the score, length, code and node tables
//   (FlatVector<32>), with CUSTOM encoding a named model record of the
//   encoding, then the prefix scores (u64 length, one level per traversable
//   trie node, fill).
// Load checks that the score and length tables are as long as the token-id
// table and the node table as long as the code table; the positions a key
// names are clamped to the token tables and prefix scores are read only
// for node ids inside their table, so lookups never read outside a table.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_FORWARD_TOKEN_DICTIONARY_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_FORWARD_TOKEN_DICTIONARY_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/internal/storage/forward_token_dictionary.pb.h"
#include "i18n/input/engine/hmm/internal/storage/quantizer.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary_interface.h"
#include "i18n/input/engine/hmm/internal/storage/token_encoding_interface.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"

namespace i18n_input::engine::hmm {

class ForwardTokenDictionary : public TokenDictionaryInterface {
 public:
  template <typename T>
  class IteratorBase;
  class DFSIterator;
  class BFSIterator;
  class TraversableLexiconImpl;

  // ln 0.9, ln 0.1 and 0 (bits 0xBDD7C741, 0xC0135D8E).
  static const float kFullMatchGenerationLogProb;
  static const float kPrefixMatchGenerationLogProb;
  static const float kDefaultGenerationLogProb;

  // Unloaded, default metadata, max_num_tokens 128.
  ForwardTokenDictionary();
  // Takes the trie, tables and encoding (may be null) and shares the prefix
  // scores; loaded when the parts agree (see above).
  ForwardTokenDictionary(
      const proto::ForwardTokenDictionaryMetaData& meta_data, std::unique_ptr<TrieInterface> trie,
      std::unique_ptr<FlatVector<64>> token_ids, std::unique_ptr<FlatVector<32>> token_scores,
      std::unique_ptr<FlatVector<32>> token_lengths, std::unique_ptr<FlatVector<32>> token_codes,
      std::unique_ptr<FlatVector<32>> token_nodes, const MemoryChunk& prefix_scores,
      std::unique_ptr<TokenEncodingInterface> encoding);
  ~ForwardTokenDictionary() override;

  absl::StatusOr<uint64_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                               const std::string& load_option) override;
  std::string GetClassName() const override { return "ForwardTokenDictionary"; }
  bool Persist(StoragePersisterInterface* persister) const override;
  uint64_t GetSerializedSizeInBytes() const override;

  int GetCategory() const override;
  int GetLanguage() const override;
  // Null when not loaded or the trie keys are block-encoded.
  TokenDictionaryIterator* GetIterator() const override;
  using TokenDictionaryInterface::GetBFSIterator;
  TokenDictionaryBFSIterator* GetBFSIterator(
      const DictionaryIteratorOptions& options) const override;
  bool UpdateEncodedString(TokenValue* value) const override;
  bool GetToken(const TokenValue& value, std::string* text) const override;
  bool GetTokenStringsFromEncodedString(int32_t category, const std::string& encoded,
                                        int32_t* position, std::vector<std::string>* texts,
                                        std::vector<int32_t>* languages) const override;
  bool IsTokenStringReversed() const override { return false; }
  keyboard::decoder::LexiconInterface* GetTraversableLexiconInterface(
      const std::string& config) const override;

  void SetMaxNumTokens(int8_t max_num_tokens) { max_num_tokens_ = max_num_tokens; }
  bool IsCompatible(int32_t category, int32_t language) const;
  bool GetSourceTokenFromTokenCode(uint32_t code, std::string* text) const;
  bool GetNodeIdByTokenCode(uint32_t code, uint32_t* node_id) const;
  int GetPosByTokenCode(uint32_t code) const;
  // The token positions [first, end) of a key, clamped to the token tables.
  void GetPosRange(int32_t node_id, const MemoryChunk& value, uint32_t* first, uint32_t* end) const;

  const proto::ForwardTokenDictionaryMetaData& meta_data() const { return meta_data_; }
  uint64_t empty_token_id() const { return empty_token_id_; }

 private:
  struct SortEntry {
    uint16_t position;
    uint16_t key_length;
    float sort_score;
    uint32_t status_id;
  };
  static bool CompByScore(const SortEntry& a, const SortEntry& b);

  // Whether the parts agree (see the header comment).
  bool Consistent() const;
  void InitializeEmptyTokenId();
  float TokenScore(uint32_t position) const;
  float GenerationScore(uint32_t key_length, uint32_t position) const;
  bool GetTargetTokenValue(absl::string_view text, int32_t category, int32_t language,
                           TokenValue* value) const;

  bool loaded_ = false;
  int32_t max_num_tokens_ = 128;
  proto::ForwardTokenDictionaryMetaData meta_data_;
  std::unique_ptr<TrieInterface> trie_;
  std::unique_ptr<FlatVector<64>> token_ids_;
  std::unique_ptr<FlatVector<32>> token_scores_;
  std::unique_ptr<FlatVector<32>> token_lengths_;
  std::unique_ptr<FlatVector<32>> token_codes_;
  std::unique_ptr<FlatVector<32>> token_nodes_;
  MemoryChunk prefix_scores_;
  std::unique_ptr<TokenEncodingInterface> encoding_;
  uint64_t empty_token_id_ = 0;
  Quantizer quantizer_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_FORWARD_TOKEN_DICTIONARY_H_
