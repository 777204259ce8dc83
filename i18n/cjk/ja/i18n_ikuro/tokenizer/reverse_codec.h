// The system dictionary codec of the Japanese reader: keys are written forms
// (mostly kanji and kana), values their hiragana readings.
//
// Keys: hiragana U+3041-U+3094 and katakana U+30A1-U+30FC take one byte,
// U+4E00-U+97FF two (lead 0xB1-0xFA), other code points two to four bytes
// after a lead of 0xFC to 0xFF. Values: one byte per kana through a swap
// with ASCII code points (its own inverse). Token of a key, at most 9
// bytes, the last one flagged 0x80:
//   flags  0x80 last; 0x40 value id in 16 bits; 0x30 POS form (0x00
//          frequent, 0x10 explicit, 0x20 lid equal to rid, 0x30 same as
//          previous); 0x08 no accent, else bits 0-2 the accent type
//   cost   one byte (cost >> 8) | 0x80 when the cost is at least 256 and one
//          byte is allowed, else two
//   POS    frequent index (1), lid and rid (3), the id (2), or nothing
//   value  the id's bits 0-15 little-endian, then bits 16-23 unless 0x40
#ifndef I18N_CJK_JA_I18N_IKURO_TOKENIZER_REVERSE_CODEC_H_
#define I18N_CJK_JA_I18N_IKURO_TOKENIZER_REVERSE_CODEC_H_

#include <string>
#include <vector>

#include "i18n/cjk/ja/i18n_ikuro/dictionary/system/codec_interface.h"

namespace i18n_ikuro {
namespace tokenizer {

class ReverseDictionaryCodec : public dictionary::SystemDictionaryCodecInterface {
 public:
  ReverseDictionaryCodec() = default;

  const std::string GetSectionNameForKey() const override { return "key"; }
  const std::string GetSectionNameForValue() const override { return "value"; }
  const std::string GetSectionNameForTokens() const override { return "tokens"; }
  const std::string GetSectionNameForPos() const override { return "freq_pos"; }

  void EncodeValue(absl::string_view src, std::string* dst) const override;
  void DecodeValue(absl::string_view src, std::string* dst) const override;
  void EncodeKey(absl::string_view src, std::string* dst) const override;
  void DecodeKey(absl::string_view src, std::string* dst) const override;
  size_t GetEncodedKeyLength(absl::string_view src) const override;
  size_t GetDecodedKeyLength(absl::string_view src) const override;

  absl::Status EncodeTokens(const std::vector<dictionary::TokenInfo>& tokens,
                            std::string* output) const override;
  void DecodeTokens(const uint8_t* ptr, std::vector<dictionary::TokenInfo>* tokens) const override;
  bool DecodeToken(const uint8_t* ptr, dictionary::TokenInfo* token_info,
                   int* read_bytes) const override;
  // Not supported by this codec: a call is a programming error.
  bool ReadTokenForReverseLookup(const uint8_t* ptr, int* value_id, int* read_bytes) const override;
  uint8_t GetTokensTerminationFlag() const override { return 0xFF; }

  int GetCrammedAccentMax() const { return 7; }

 private:
  absl::Status EncodeToken(const std::vector<dictionary::TokenInfo>& tokens, size_t index,
                           std::string* output) const;
};

}  // namespace tokenizer
}  // namespace i18n_ikuro

#endif  // I18N_CJK_JA_I18N_IKURO_TOKENIZER_REVERSE_CODEC_H_
