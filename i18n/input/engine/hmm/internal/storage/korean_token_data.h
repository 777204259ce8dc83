// KoreanTokenData: the syllable under construction while Korean is typed jamo
// by jamo (compatibility letters, conjoining jamo or whole syllables, one
// input at a time). It holds the initial, medial and final of the current
// syllable, an old-Hangul jamo when one stands alone, and a tentative next
// syllable that a final consonant may open if a vowel follows, together with
// the inputs (input-lattice edges) that make up each, so that a token built
// from it can report its lattice path, range and weight.
//
// Token id of a Korean syllable token (bits from 0):
//   0       1 when the token is a single old-Hangul jamo
//   1-5     tail index, 6-10 vowel index, 11-15 lead index (bit 0 clear)
//   1-16    single index (bit 0 set)
//   21      every token that is not a syllable with initial and medial
//   23      instead of 21: initial and medial, no single jamo
//   29-31   category
// The encoded string of a token is " " followed by its jamo in conjoining
// form, so that the encoded strings of consecutive tokens concatenate into
// one separator-delimited key.
//
// Indexes that the combiners produce beyond the tables (a final above 27)
// never index a table: they give no string and count as no double final.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KOREAN_TOKEN_DATA_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KOREAN_TOKEN_DATA_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/korean_data_utils.h"
#include "i18n/input/engine/hmm/internal/storage/korean_jamo_combiner.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary.pb.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary_interface.h"
#include "i18n/input/engine/lib/lattice/range.h"

namespace i18n_input::engine::hmm {

class KoreanTokenData {
 public:
  using KoreanInputMode = proto::KoreanSMTokenDictionaryMetaData::KoreanInputMode;

  static constexpr char kTokenSeparator[] = " ";
  static constexpr int kTokenSeparatorSize = 1;
  static constexpr uint16_t kEmptyJamoIndex = 0;
  // The silent initial U+110B and the vowel U+1173.
  static constexpr uint16_t kSpecialLeadJamo = 12;
  static constexpr uint16_t kSpecialVowelIndex = 19;
  static constexpr int kSingleBits = 1;
  static constexpr int kTailIndexOffset = 1;
  static constexpr int kVowelIndexOffset = 6;
  static constexpr int kLeadIndexOffset = 11;
  static constexpr int kTailIndexBits = 5;
  static constexpr int kVowelIndexBits = 5;
  static constexpr int kLeadIndexBits = 5;
  static constexpr uint64_t kTailIndexMast = 31;
  static constexpr uint64_t kVowelIndexMast = 31;
  static constexpr uint64_t kLeadIndexMast = 31;

  // Empty, mode GENERAL, no combiners.
  explicit KoreanTokenData(int32_t category);
  // Combiners not owned; any may be null (nothing combines then).
  KoreanTokenData(const KoreanJamoCombiner* lead_combiner, const KoreanJamoCombiner* vowel_combiner,
                  const KoreanJamoCombiner* tail_combiner, int32_t category, KoreanInputMode mode);
  KoreanTokenData(int32_t category, uint16_t lead, uint16_t vowel, uint16_t tail,
                  uint16_t next_lead, uint16_t single);

  // Feeds one input: its text, then the input joins the current syllable
  // and, when a next initial is set, the tentative next one.
  void PushInput(const TokenDictBFSIteratorInput& input);
  // A syllable replaces everything; anything else is a jamo.
  void PushInputString(const std::string& text);
  // Replaces everything by the syllable; false when `text` is none.
  bool PushInputHangul(absl::string_view text);
  bool PushInputJamo(const std::string& text);
  bool PushInputCompatConsonantJamo(absl::string_view letter, bool* keep_next);
  bool PushInputLeadJamo(absl::string_view text);
  bool PushInputTailJamo(absl::string_view text);
  bool PushInputVowelJamo(absl::string_view text);
  bool SetSingleJamo(absl::string_view text, bool keep);
  bool CombineTailJamoWithPreviousSingleJamo(absl::string_view text);
  bool PushJamoString(absl::string_view text, KoreanDataUtils::JamoType type);
  bool PushJamo(uint16_t index, KoreanDataUtils::JamoType type);
  void MoveToken2ToToken1();
  // Indexes, single jamo and its flag to 0.
  void ResetState();
  // Also both input lists.
  void Reset();
  void Reset2ndToken();

  // `which`: 0 the current syllable, 1 the tentative next one.
  uint64_t GetTokenID(int which) const;
  std::string GetEncodedString(int which) const;
  std::string GetInternalEncodedString(int which) const;
  bool GetHangulString(int which, std::string* out) const;
  bool GetReversedLatticeEdgePath(int which, std::vector<lib::lattice::EdgeStub>* path) const;
  bool GetPathRange(int which, lib::lattice::Range* range) const;
  // Adds the inputs' weights to `*weight`.
  bool GetPathWeight(int which, float* weight) const;
  // The final splits into more than one jamo; false for a final outside the
  // table.
  bool IsTailJamoDoubleConsonant() const;

  static KoreanTokenData GetTokenDataFromTokenID(uint64_t id);
  static std::string GetEncodedString(uint16_t lead, uint16_t vowel, uint16_t tail);
  static std::string GetEncodedStringFromTokenID(uint64_t id);
  static std::string GetTokenStringFromTokenID(uint64_t id);
  // A lead and nothing else.
  static bool IsLeadJamo(uint64_t id);
  // Lead and vowel, no single jamo.
  static bool IsHangul(uint64_t id);
  // Gives the token the vowel U+1173 (index 19). Always true.
  static bool AddSpecialVowel(TokenValue* value);
  // Whether `first` (a token edge's first token value) is `second` (its
  // second) with U+1173 added.
  static bool HasSpecialVowel(const TokenValue& first, const TokenValue& second);
  // Takes the vowel off `first` again when HasSpecialVowel; whether it did.
  static bool DeleteSpecialVowel(TokenValue* first, const TokenValue& second);

  uint16_t lead_index() const { return lead_index_; }
  uint16_t vowel_index() const { return vowel_index_; }
  uint16_t tail_index() const { return tail_index_; }
  uint16_t next_lead_index() const { return next_lead_index_; }
  uint16_t single_index() const { return single_index_; }
  bool single_from_tail() const { return single_from_tail_; }
  int32_t category() const { return category_; }
  const std::vector<TokenDictBFSIteratorInput>& inputs() const { return inputs_; }
  const std::vector<TokenDictBFSIteratorInput>& next_inputs() const { return next_inputs_; }

 private:
  // The inputs of `which` and the first of them on the token's path; false
  // for `which` above 1 or no input.
  bool PathInputs(int which, const std::vector<TokenDictBFSIteratorInput>** inputs,
                  size_t* start) const;

  uint16_t lead_index_ = 0;
  uint16_t vowel_index_ = 0;
  uint16_t tail_index_ = 0;
  uint16_t next_lead_index_ = 0;
  uint16_t single_index_ = 0;
  bool single_from_tail_ = false;
  std::vector<TokenDictBFSIteratorInput> inputs_;
  std::vector<TokenDictBFSIteratorInput> next_inputs_;
  const KoreanJamoCombiner* lead_combiner_ = nullptr;
  const KoreanJamoCombiner* vowel_combiner_ = nullptr;
  const KoreanJamoCombiner* tail_combiner_ = nullptr;
  int32_t category_ = 0;
  KoreanInputMode input_mode_ = proto::KoreanSMTokenDictionaryMetaData::GENERAL;
  KoreanDataUtils::JamoType last_jamo_type_ = KoreanDataUtils::kNotJamo;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KOREAN_TOKEN_DATA_H_
