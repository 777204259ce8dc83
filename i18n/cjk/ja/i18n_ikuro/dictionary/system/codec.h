// The forward system dictionary codecs, whose keys are readings and values
// written forms, and the factory of the process-wide codec.
//
// Token of a forward codec (at most 9 bytes), in the field order of the
// codec: flags; POS; cost; value info (SystemDictionaryCodec), or flags;
// cost; POS; value info (InternalSystemDictionaryCodec).
//   flags  0x80 last token of the key; 0x40 crammed value id (set exactly
//          when bits 0x1F are clear: value in the trie, frequent POS, no
//          attribute; bits 16 to 21 of the id then sit in the low 6 bits);
//          0x10 attribute; 0x0C POS form (0x00 frequent, 0x04 explicit,
//          0x08 lid equal to rid, 0x0C same as previous); 0x03 value form
//          (0x00 id follows, 0x01 the key, 0x02 the key in katakana, 0x03
//          same as previous)
//   cost   one byte (cost >> 8) | 0x80 when one byte is allowed, else two
//   POS    frequent index (1), lid and rid in 12 bits each (3), the id (2)
//   value  the id: 2 bytes when crammed, else 3 (little-endian)
#ifndef I18N_CJK_JA_I18N_IKURO_DICTIONARY_SYSTEM_CODEC_H_
#define I18N_CJK_JA_I18N_IKURO_DICTIONARY_SYSTEM_CODEC_H_

#include <string>
#include <vector>

#include "i18n/cjk/ja/i18n_ikuro/dictionary/system/codec_interface.h"
#include "i18n/cjk/ja/i18n_ikuro/dictionary/system/codec_util.h"

namespace i18n_ikuro {
namespace dictionary {

// What the two forward codecs share.
class ForwardSystemDictionaryCodec : public SystemDictionaryCodecInterface {
 public:
  void EncodeValue(absl::string_view src, std::string* dst) const override;
  void DecodeValue(absl::string_view src, std::string* dst) const override;
  void EncodeKey(absl::string_view src, std::string* dst) const override;
  void DecodeKey(absl::string_view src, std::string* dst) const override;
  size_t GetEncodedKeyLength(absl::string_view src) const override;
  size_t GetDecodedKeyLength(absl::string_view src) const override;
  absl::Status EncodeTokens(const std::vector<TokenInfo>& tokens,
                            std::string* output) const override;
  void DecodeTokens(const uint8_t* ptr, std::vector<TokenInfo>* tokens) const override;
  bool DecodeToken(const uint8_t* ptr, TokenInfo* token_info, int* read_bytes) const override;
  bool ReadTokenForReverseLookup(const uint8_t* ptr, int* value_id, int* read_bytes) const override;
  uint8_t GetTokensTerminationFlag() const override { return 0xFF; }

 protected:
  ForwardSystemDictionaryCodec(codec_util::WrittenForm value_form, bool pos_before_cost)
      : value_form_(value_form), pos_before_cost_(pos_before_cost) {}

 private:
  absl::Status EncodeToken(const std::vector<TokenInfo>& tokens, size_t index,
                           std::string* output) const;

  codec_util::WrittenForm value_form_;
  bool pos_before_cost_;
};

// Section names "k", "v", "t", "p"; values in the forward written form.
class SystemDictionaryCodec : public ForwardSystemDictionaryCodec {
 public:
  SystemDictionaryCodec()
      : ForwardSystemDictionaryCodec(codec_util::WrittenForm::kForwardValue, true) {}
  const std::string GetSectionNameForKey() const override { return "k"; }
  const std::string GetSectionNameForValue() const override { return "v"; }
  const std::string GetSectionNameForTokens() const override { return "t"; }
  const std::string GetSectionNameForPos() const override { return "p"; }
};

// Section names "key", "value", "tokens", "freq_pos"; values in the reverse
// codec's key encoding.
class InternalSystemDictionaryCodec : public ForwardSystemDictionaryCodec {
 public:
  InternalSystemDictionaryCodec()
      : ForwardSystemDictionaryCodec(codec_util::WrittenForm::kReverseKey, false) {}
  const std::string GetSectionNameForKey() const override { return "key"; }
  const std::string GetSectionNameForValue() const override { return "value"; }
  const std::string GetSectionNameForTokens() const override { return "tokens"; }
  const std::string GetSectionNameForPos() const override { return "freq_pos"; }
};

class SystemDictionaryCodecFactory {
 public:
  // The codec set by SetCodec, or else a process-wide
  // InternalSystemDictionaryCodec made on first use.
  static SystemDictionaryCodecInterface* GetCodec();
  // Installs a codec (not owned); call before concurrent use begins.
  static void SetCodec(SystemDictionaryCodecInterface* codec);
};

}  // namespace dictionary
}  // namespace i18n_ikuro

#endif  // I18N_CJK_JA_I18N_IKURO_DICTIONARY_SYSTEM_CODEC_H_
