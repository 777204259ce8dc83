// DirectTokenDictionary: the token dictionary without a token list
// (registered and named "DirectTokenDictionary"). Every character whose code
// point lies in one of its ranges is a token whose code is the code point; a
// source text of several valid characters is one token with a generated
// code (0xF0000 upwards, new on every lookup); a target text is taken
// unchecked.
//
// Token ids: code | flag | category << 29, the flag being bit 24 for a
// target text and bit 23 for a source text. The encoded string of a token is
// the UTF-8 of its code (empty for code 0).
//
// Image (little-endian, records of buffer_utils.h):
//   metadata: category, language, case_sensitive, token_string_reversed,
//   four int32 (16 bytes);
//   range starts, range lengths: aligned FlatVector<32> records; range i is
//   [start i, start i + length i), the starts strictly ascending.
// Load refuses tables of different lengths.
//
// The breadth-first iterator reads every lattice edge as one token; an
// epsilon edge (empty key) starting at s > 0 carries, at its end, the token
// of each edge ending at s. Its status ids pack position << 18 | prior << 9
// | input, so it refuses edges ending at position 16384 or later and keeps
// at most 512 edges per position; an epsilon edge carries at most the first
// 512 edges of its start.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DIRECT_TOKEN_DICTIONARY_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DIRECT_TOKEN_DICTIONARY_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary_interface.h"

namespace i18n_input::engine::hmm {

class DirectTokenDictionary : public TokenDictionaryInterface {
 public:
  class Iterator;
  class BFSIterator;

  struct MetaData {
    int32_t category = 0;
    int32_t language = kWildcardLanguage;
    int32_t case_sensitive = 1;
    int32_t token_string_reversed = 1;

    // 16 on success, 0 for fewer than 16 bytes.
    uint64_t Load(const MemoryChunk& chunk);
    bool Persist(StoragePersisterInterface* persister) const;
    uint64_t GetSerializedSizeInBytes() const { return 16; }
  };

  // Unloaded.
  DirectTokenDictionary();
  // Takes both tables; loaded when they are equally long.
  DirectTokenDictionary(const MetaData& meta_data, std::unique_ptr<FlatVector<32>> range_starts,
                        std::unique_ptr<FlatVector<32>> range_lengths);
  ~DirectTokenDictionary() override;

  absl::StatusOr<uint64_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                               const std::string& load_option) override;
  std::string GetClassName() const override { return "DirectTokenDictionary"; }
  bool Persist(StoragePersisterInterface* persister) const override;
  uint64_t GetSerializedSizeInBytes() const override;

  int GetCategory() const override;
  int GetLanguage() const override;
  TokenDictionaryIterator* GetIterator() const override;
  TokenDictionaryBFSIterator* GetBFSIterator() const override;
  // The options are not used.
  TokenDictionaryBFSIterator* GetBFSIterator(
      const DictionaryIteratorOptions& options) const override;
  bool UpdateEncodedString(TokenValue* value) const override;
  bool GetToken(const TokenValue& value, std::string* text) const override;
  bool GetTokenStringsFromEncodedString(int32_t category, const std::string& encoded,
                                        int32_t* position, std::vector<std::string>* texts,
                                        std::vector<int32_t>* languages) const override;
  bool IsTokenStringReversed() const override { return meta_data_.token_string_reversed != 0; }

  // The id of `text` as a target (`is_target`) or source token; false for a
  // source text with a character outside the ranges.
  bool GetTokenIdByString(absl::string_view text, bool is_target, uint64_t* token_id) const;
  bool IsValidCodepoint(uint32_t code_point) const;
  // Whether every code point of the text (read through UnicodeText) is
  // valid; true for "".
  bool IsValidString(absl::string_view text) const;

 private:
  // The text a source lookup uses: lower-cased (ASCII) when the dictionary
  // is case-insensitive.
  std::string SourceText(absl::string_view text) const;

  bool loaded_ = false;
  MetaData meta_data_;
  std::unique_ptr<FlatVector<32>> range_starts_;
  std::unique_ptr<FlatVector<32>> range_lengths_;
  mutable std::atomic<uint32_t> generated_codes_{0};
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DIRECT_TOKEN_DICTIONARY_H_
