// Token fields that the forward and reverse codecs store alike: checks of a
// token list, costs and part-of-speech ids.
#ifndef I18N_CJK_JA_I18N_IKURO_DICTIONARY_SYSTEM_TOKEN_CODEC_UTIL_H_
#define I18N_CJK_JA_I18N_IKURO_DICTIONARY_SYSTEM_TOKEN_CODEC_UTIL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "i18n/cjk/ja/i18n_ikuro/dictionary/system/codec_interface.h"

namespace i18n_ikuro {
namespace dictionary {
namespace token_codec_util {

inline constexpr int32_t kCostMax = 0x7FFF;
inline constexpr int32_t kPosIdMax = 4095;

// How a token's part-of-speech ids are stored.
enum class PosForm { kFrequent, kExplicit, kMono, kSameAsPrevious };

// The flag bits of each form in a codec's flag byte, in PosForm order.
using PosFlags = uint8_t[4];
inline uint8_t PosFlag(PosForm form, const PosFlags& flags) {
  return flags[static_cast<int>(form)];
}
// The form whose flag bits `bits` are (already masked).
inline PosForm PosFormOf(uint8_t bits, const PosFlags& flags) {
  for (int i = 0; i < 4; ++i) {
    if (flags[i] == bits) return static_cast<PosForm>(i);
  }
  return PosForm::kSameAsPrevious;
}

// "RET_CHECK failure (file:line) condition explanation" as an internal error.
absl::Status CheckFailure(const char* file, int line, absl::string_view condition,
                          absl::string_view explanation);
#define IKURO_TOKEN_CHECK_FAILURE(condition, explanation)                                 \
  ::i18n_ikuro::dictionary::token_codec_util::CheckFailure(__FILE__, __LINE__, condition, \
                                                           explanation)

// The checks every codec makes on token `index` of a key: the index, the
// token, its ids and its cost.
absl::Status CheckToken(const std::vector<TokenInfo>& tokens, size_t index);
// The form for the token's pos_type and ids; an error for a first token
// that refers to the previous one.
absl::Status ChoosePosForm(const TokenInfo& info, size_t index, PosForm* form);

// One byte (cost >> 8) | 0x80, or two bytes cost >> 8, cost & 0xFF.
void EncodeCost(int32_t cost, bool one_byte, std::string* output);
// Bytes read.
int DecodeCost(const uint8_t* ptr, int32_t* cost);

// Frequent: the index (1 byte); explicit: lid bits 0-7, lid bits 8-11 with
// rid bits 0-3, rid bits 4-11 (3 bytes); mono: the id little-endian (2).
absl::Status EncodePos(const TokenInfo& info, PosForm form, std::string* output);
// Sets the token's lid and rid, or the frequent index with pos_type
// POS_FREQUENT, or pos_type POS_SAME_AS_PREVIOUS; returns the bytes read.
int DecodePos(const uint8_t* ptr, PosForm form, TokenInfo* info);

// Encodes every token with `encode_one(tokens, index, output)` and replaces
// `output` when all succeed and the first byte is not the termination flag.
template <typename EncodeOne>
absl::Status EncodeTokenList(const std::vector<TokenInfo>& tokens, uint8_t termination_flag,
                             std::string* output, EncodeOne encode_one) {
  output->clear();
  std::string encoded;
  for (size_t i = 0; i < tokens.size(); ++i) {
    absl::Status status = encode_one(tokens, i, &encoded);
    if (!status.ok()) return status;
  }
  if (!encoded.empty() && static_cast<uint8_t>(encoded[0]) == termination_flag) {
    return absl::InternalError("the first token byte is the termination flag");
  }
  *output = std::move(encoded);
  return absl::OkStatus();
}

// Appends a TokenInfo with a new Token per token of one key.
void DecodeTokenList(const SystemDictionaryCodecInterface& codec, const uint8_t* ptr,
                     std::vector<TokenInfo>* tokens);

}  // namespace token_codec_util
}  // namespace dictionary
}  // namespace i18n_ikuro

#endif  // I18N_CJK_JA_I18N_IKURO_DICTIONARY_SYSTEM_TOKEN_CODEC_UTIL_H_
