// SimpleMappingTokenDictionary: a token dictionary of single characters
// (registered and named "SimpleMappingTokenDictionary"). A flat table gives
// each mapped code point a token id; a source text of several characters is
// one token with a generated id (code 0xF0000 upwards, bit 23) whose encoded
// string is the concatenation of its characters' encoded strings, so that it
// is spelled back from that string alone. A target text of one character is
// the token code point | bit 24 | category << 29.
//
// Encoded string of a token id: the base-128 varint of (id & 0x1FFFFF) * 2
// + bit 24 of id.
//
// Image (little-endian, records of buffer_utils.h):
//   metadata: category, language, case-sensitive, token-string-reversed,
//   four int32 (16 bytes);
//   code-point table (FlatVector<32>) and token-id table (FlatVector<64>):
//   aligned records, parallel.
// Load refuses tables that are empty, of different lengths or longer than
// the number of code points. The maps of
// both directions are built at load; when a code point or a reduced id
// occurs twice, the later pair wins.
//
// The breadth-first iterator reads each lattice edge as one token; its
// status ids pack index << 16 | position, so it refuses edges ending at
// position 65536 or later and keeps at most 65536 edges per position.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SIMPLE_MAPPING_TOKEN_DICTIONARY_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SIMPLE_MAPPING_TOKEN_DICTIONARY_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary_interface.h"

namespace i18n_input::engine::hmm {

class SimpleMappingTokenDictionary : public TokenDictionaryInterface {
 public:
  class Iterator;
  class BFSIterator;

  struct MetaData {
    int32_t category = 0;
    int32_t language = kWildcardLanguage;
    int32_t case_sensitive = 1;
    int32_t token_string_reversed = 1;
  };

  // Unloaded.
  SimpleMappingTokenDictionary();
  // Takes both tables and counts as loaded without building the maps: such
  // a dictionary persists its image but finds no token until an image is
  // loaded.
  SimpleMappingTokenDictionary(const MetaData& meta_data,
                               std::unique_ptr<FlatVector<32>> code_points,
                               std::unique_ptr<FlatVector<64>> token_ids);
  ~SimpleMappingTokenDictionary() override;

  absl::StatusOr<uint64_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                               const std::string& load_option) override;
  std::string GetClassName() const override { return "SimpleMappingTokenDictionary"; }
  bool Persist(StoragePersisterInterface* persister) const override;
  uint64_t GetSerializedSizeInBytes() const override;

  int GetCategory() const override;
  int GetLanguage() const override;
  TokenDictionaryIterator* GetIterator() const override;
  using TokenDictionaryInterface::GetBFSIterator;
  TokenDictionaryBFSIterator* GetBFSIterator() const override;
  bool UpdateEncodedString(TokenValue* value) const override;
  bool GetToken(const TokenValue& value, std::string* text) const override;
  bool GetTokenStringsFromEncodedString(int32_t category, const std::string& encoded,
                                        int32_t* position, std::vector<std::string>* texts,
                                        std::vector<int32_t>* languages) const override;
  bool IsTokenStringReversed() const override { return meta_data_.token_string_reversed != 0; }

  // Builds the maps from the tables; loaded when both are present, not
  // empty and equally long.
  void Initialize();
  // The text of one character token: from an encoded value (code >> 1, the
  // target mark in bit 0) or from a token id (code & 0x1FFFFF, the mark in
  // bit 24). A marked code is spelled as its code point; any other is looked
  // up in the reverse map.
  bool DecodeSingleCharTokenString(uint64_t code, bool from_encoded_string, std::string* out) const;
  // The text of a whole encoded string; false (and `out` empty) when an
  // item does not decode.
  bool GetTokenStringFromEncodedString(const std::string& encoded, std::string* out) const;

 private:
  // Looks the characters of `text` up (lower-cased first when the
  // dictionary is case-insensitive), sets `encoded` to their encoded
  // strings and `token_id` to the token they make: the mapped id of a
  // single character, else a new generated id. False for a character that
  // is not mapped.
  bool EncodeSource(absl::string_view text, uint64_t* token_id, std::string* encoded) const;
  // Whether every character of `text` is mapped.
  bool IsMapped(absl::string_view text) const;
  uint64_t CategoryBits() const;

  bool loaded_ = false;
  MetaData meta_data_;
  std::unique_ptr<FlatVector<32>> code_points_;
  std::unique_ptr<FlatVector<64>> token_ids_;
  absl::flat_hash_map<uint32_t, uint64_t> forward_;
  absl::flat_hash_map<uint32_t, std::string> reverse_;
  mutable std::atomic<uint32_t> generated_codes_{0};
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SIMPLE_MAPPING_TOKEN_DICTIONARY_H_
