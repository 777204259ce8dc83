// BasePolyphoneWordDictionary: the polyphone word dictionary read in place.
//
// Tables (little-endian): characters, 12-byte records (code point, index of
// its first word, byte offset of its source tokens); words, 20-byte records
// (source-token number in 8-byte slots from the character's offset, three
// context values, probability x 10000); source tokens, 8 bytes each,
// NUL-padded. A character's words run up to the next character's first
// word (the last one's up to num_words).
//
// Image: the metadata message as a string record, then the three tables as
// 8-byte-length-prefixed records, each padded to 8. A load checks the tables
// against the metadata (record counts, first-word indexes in order and
// within the word table, token offsets within the token table) and changes
// nothing when they do not fit; token reads are bounded by the token table.
// A character is found in constant time: loading (or constructing) indexes
// the character records by code point, the first record winning where a
// damaged table repeats one. Where every character's words stand in the
// order of their context values (as the project's data tool writes them),
// a context's words are found by halves; otherwise, or in a damaged table,
// each character's words are read in turn. Either way the answer is the
// same: the first word of the context with the token.
// Registered as "BasePolyphoneWordDictionary".
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_BASE_POLYPHONE_WORD_DICTIONARY_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_BASE_POLYPHONE_WORD_DICTIONARY_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/status/statusor.h"
#include "i18n/input/engine/hmm/internal/storage/polyphone_word_dictionary.pb.h"
#include "i18n/input/engine/hmm/internal/storage/polyphone_word_dictionary_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input::engine::hmm {

class BasePolyphoneWordDictionary : public PolyphoneWordDictionaryInterface {
 public:
  static constexpr uint64_t kCharacterRecordSize = 12;
  static constexpr uint64_t kWordRecordSize = 20;
  static constexpr uint64_t kSrcTokenSize = 8;

  // Empty, with fallback factor 0.3.
  BasePolyphoneWordDictionary();
  // Copies the metadata and shares the chunks; the tables are not checked
  // (Persist then LoadFromMemoryChunk checks them).
  BasePolyphoneWordDictionary(const ::i18n::input::engine::hmm::proto::PolyphoneWordDictionaryMetaData& metadata,
                              const MemoryChunk& characters, const MemoryChunk& words,
                              const MemoryChunk& src_tokens);
  ~BasePolyphoneWordDictionary() override;

  // Errors are internal errors whose message begins
  // "[BasePolyphoneWordDictionary] ".
  absl::StatusOr<uint64_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                               const std::string& load_option) override;
  std::string GetClassName() const override { return "BasePolyphoneWordDictionary"; }
  bool IsPolyphoneCharacter(int32_t code_point) const override;
  absl::optional<float> GetGenerationScore(int32_t code_point, absl::string_view src_token,
                                           int32_t index, float base_score,
                                           const std::vector<int32_t>& context) const override;
  void SetFallbackFactor(float factor) override { fallback_factor_ = factor; }
  bool Persist(StoragePersisterInterface* persister) const override;
  uint64_t GetSerializedSizeInBytes() const override;
  int32_t GetNgramOrder() const override { return 3; }
  int32_t BeginOfSentence() const override { return 1; }
  int32_t GetSentenceBegineID() const { return 1; }

  // The index of the character's record, -1 when absent.
  int32_t GetPolyphoneCharacterIndex(int32_t code_point) const;

 private:
  struct Character {
    int32_t code_point;
    int32_t first_word;
    int32_t token_offset;
  };
  Character CharacterAt(uint64_t index) const;
  // The number of character records the tables hold (num_characters when
  // they fit it).
  uint64_t NumCharacters() const;
  // The character record's words: [first, end), end bounded by the word
  // table (first may lie outside it in a table that was not checked).
  std::pair<int64_t, int64_t> WordRange(uint64_t index) const;
  // Fills character_index_ from the character records and tells whether
  // each character's words stand in the order of their context values.
  void IndexCharacters();

  ::i18n::input::engine::hmm::proto::PolyphoneWordDictionaryMetaData metadata_;
  MemoryChunk characters_chunk_;
  const char* characters_ = nullptr;
  MemoryChunk words_chunk_;
  const char* words_ = nullptr;
  MemoryChunk src_tokens_chunk_;
  // Code point -> index of its first character record.
  absl::flat_hash_map<int32_t, int32_t> character_index_;
  bool words_in_context_order_ = false;
  float fallback_factor_ = 0.3f;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_BASE_POLYPHONE_WORD_DICTIONARY_H_
