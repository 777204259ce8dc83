// Tokens as dictionary lookups deliver them, and the interface of the codecs
// that fix how a system dictionary stores its keys, values and tokens.
#ifndef I18N_CJK_JA_I18N_IKURO_DICTIONARY_SYSTEM_CODEC_INTERFACE_H_
#define I18N_CJK_JA_I18N_IKURO_DICTIONARY_SYSTEM_CODEC_INTERFACE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"

namespace i18n_ikuro {
namespace dictionary {

// One dictionary entry.
struct Token {
  std::string key;
  std::string value;
  int32_t cost = 0;
  int32_t lid = 0;  // left and right part-of-speech ids, up to 4095
  int32_t rid = 0;
  uint8_t attributes = 0;  // 1 for tokens with the attribute flag (forward codecs)
};

// The decoder's view of one token.
struct TokenInfo {
  enum PosType { POS_EXPLICIT = 0, POS_FREQUENT = 1, POS_SAME_AS_PREVIOUS = 2 };
  enum ValueType {
    VALUE_IN_TRIE = 0,
    VALUE_SAME_AS_PREVIOUS = 1,
    VALUE_AS_IS_HIRAGANA = 2,
    VALUE_AS_IS_KATAKANA = 3,
  };
  enum CostType { COST_TWO_BYTES = 0, COST_ONE_BYTE_ALLOWED = 1 };
  enum AccentEncodingType { ACCENT_NONE = 0, ACCENT_IN_TOKEN = 1 };

  TokenInfo() = default;
  explicit TokenInfo(Token* token) : token(token) {}
  void Clear() { *this = TokenInfo(token); }

  Token* token = nullptr;  // not owned
  int32_t value_id = -1;
  int32_t frequent_pos_index = -1;
  PosType pos_type = POS_EXPLICIT;
  ValueType value_type = VALUE_IN_TRIE;
  CostType cost_encoding = COST_TWO_BYTES;
  AccentEncodingType accent_encoding = ACCENT_NONE;
  int32_t accent_type = -1;
};

// The longest token any codec writes.
inline constexpr int kMaxTokenLength = 9;

class SystemDictionaryCodecInterface {
 public:
  virtual ~SystemDictionaryCodecInterface() = default;

  virtual const std::string GetSectionNameForKey() const = 0;
  virtual const std::string GetSectionNameForValue() const = 0;
  virtual const std::string GetSectionNameForTokens() const = 0;
  virtual const std::string GetSectionNameForPos() const = 0;

  // Each appends the encoded or decoded form to `dst`.
  virtual void EncodeValue(absl::string_view src, std::string* dst) const = 0;
  virtual void DecodeValue(absl::string_view src, std::string* dst) const = 0;
  virtual void EncodeKey(absl::string_view src, std::string* dst) const = 0;
  virtual void DecodeKey(absl::string_view src, std::string* dst) const = 0;
  virtual size_t GetEncodedKeyLength(absl::string_view src) const = 0;
  virtual size_t GetDecodedKeyLength(absl::string_view src) const = 0;

  // The token bytes of one key, replacing `output`; an error (and no
  // output) for tokens the format cannot hold.
  virtual absl::Status EncodeTokens(const std::vector<TokenInfo>& tokens,
                                    std::string* output) const = 0;
  // Appends a TokenInfo per token of one key, each pointing at a new Token
  // the caller owns. For bytes made by EncodeTokens.
  virtual void DecodeTokens(const uint8_t* ptr, std::vector<TokenInfo>* tokens) const = 0;
  // Decodes one token (at most kMaxTokenLength bytes) into `token_info` and
  // its Token; true when another token of the same key follows.
  virtual bool DecodeToken(const uint8_t* ptr, TokenInfo* token_info, int* read_bytes) const = 0;
  // The value id of one token (-1 when its value is not in the value trie),
  // its length, and whether another follows.
  virtual bool ReadTokenForReverseLookup(const uint8_t* ptr, int* value_id,
                                         int* read_bytes) const = 0;
  // A first token byte that never occurs.
  virtual uint8_t GetTokensTerminationFlag() const = 0;
};

}  // namespace dictionary
}  // namespace i18n_ikuro

#endif  // I18N_CJK_JA_I18N_IKURO_DICTIONARY_SYSTEM_CODEC_INTERFACE_H_
