/*
 * Checks, packs and unpacks the token fields that do not depend on a codec's flag layout. For
 * encoding, a token first passes CheckToken, then ChoosePosForm picks how its ids are stored, and
 * the cost and POS writers append bytes; the writers rely on the ranges checked before. The
 * readers take the form from the caller, who gets it from the flag byte, and return how many bytes
 * they used so that the caller can advance.
 */
#include "i18n/cjk/ja/i18n_ikuro/dictionary/system/token_codec_util.h"

#include "absl/strings/str_cat.h"

namespace i18n_ikuro {
namespace dictionary {
namespace token_codec_util {

absl::Status CheckFailure(const char* file, int line, absl::string_view condition,
                          absl::string_view explanation) {
  std::string message = absl::StrCat("RET_CHECK failure (", file, ":", line, ") ", condition);
  if (!explanation.empty()) absl::StrAppend(&message, " ", explanation);
  return absl::InternalError(message);
}

absl::Status CheckToken(const std::vector<TokenInfo>& tokens, size_t index) {
  // The index and the pointer are checked first because the lines below read through both.
  if (index >= tokens.size()) return IKURO_TOKEN_CHECK_FAILURE("index < tokens.size()", "");
  const Token* token = tokens[index].token;
  if (token == nullptr) return IKURO_TOKEN_CHECK_FAILURE("token", "");
  // A negative id is caught as well: -1 reads as 65535, which is above kPosIdMax.
  const int lid = token->lid & 0xFFFF, rid = token->rid & 0xFFFF;
  if (lid > kPosIdMax || rid > kPosIdMax) {
    return absl::InvalidArgumentError(absl::StrCat("Too large pos id: lid ", lid, ", rid ", rid));
  }
  // Costs stop at 15 bits because the top bit of the first cost byte marks the one-byte form.
  if (token->cost > kCostMax || token->cost < 0) {
    return IKURO_TOKEN_CHECK_FAILURE("token->cost <= kCostMax", "Assuming cost is within 15bits.");
  }
  return absl::OkStatus();
}

// The frequent form wins even when both ids are equal. Mono is not requested by the caller but
// derived: an explicit token with lid equal to rid needs its id stored once, two bytes instead of
// three.
absl::Status ChoosePosForm(const TokenInfo& info, size_t index, PosForm* form) {
  if (info.pos_type == TokenInfo::POS_FREQUENT) {
    *form = PosForm::kFrequent;
  } else if (info.pos_type == TokenInfo::POS_SAME_AS_PREVIOUS) {
    if (index == 0) {
      return IKURO_TOKEN_CHECK_FAILURE("flags & kPosTypeFlagMask != kSameAsPrevPosFlag",
                                       "First token cannot become the SameAsPrevPos.");
    }
    *form = PosForm::kSameAsPrevious;
  } else {
    *form = (info.token->lid & 0xFFFF) == (info.token->rid & 0xFFFF) ? PosForm::kMono
                                                                     : PosForm::kExplicit;
  }
  return absl::OkStatus();
}

// Expects a cost that passed CheckToken. A cost of 5000, 0x1388, is written as 13 88, or as 93 in
// one byte, which DecodeCost reads back as 0x1300, 4864.
void EncodeCost(int32_t cost, bool one_byte, std::string* output) {
  if (one_byte) {
    output->push_back(static_cast<char>((cost >> 8) | 0x80));
  } else {
    output->push_back(static_cast<char>(cost >> 8));
    output->push_back(static_cast<char>(cost & 0xFF));
  }
}

int DecodeCost(const uint8_t* ptr, int32_t* cost) {
  if (ptr[0] & 0x80) {
    *cost = (ptr[0] & 0x7F) << 8;
    return 1;
  }
  *cost = (ptr[0] << 8) + ptr[1];
  return 2;
}

absl::Status EncodePos(const TokenInfo& info, PosForm form, std::string* output) {
  const int lid = info.token->lid & 0xFFF, rid = info.token->rid & 0xFFF;
  switch (form) {
    case PosForm::kFrequent:
      if (info.frequent_pos_index < 0) return IKURO_TOKEN_CHECK_FAILURE("id >= 0", "");
      output->push_back(static_cast<char>(info.frequent_pos_index & 0xFF));
      break;
    case PosForm::kExplicit:
      // Two 12-bit ids share three bytes, the middle one split between them: lid 0xABC and rid
      // 0x789 give BC 9A 78.
      output->push_back(static_cast<char>(lid & 0xFF));
      output->push_back(static_cast<char>((lid >> 8) | ((rid & 0x0F) << 4)));
      output->push_back(static_cast<char>(rid >> 4));
      break;
    case PosForm::kMono:
      output->push_back(static_cast<char>(lid & 0xFF));
      output->push_back(static_cast<char>(lid >> 8));
      break;
    case PosForm::kSameAsPrevious:
      break;
  }
  return absl::OkStatus();
}

// Explicit and mono leave pos_type alone, so `info` should arrive freshly cleared, with
// POS_EXPLICIT as its default. The frequent form leaves lid and rid for the caller to look up.
int DecodePos(const uint8_t* ptr, PosForm form, TokenInfo* info) {
  switch (form) {
    case PosForm::kFrequent:
      info->frequent_pos_index = ptr[0];
      info->pos_type = TokenInfo::POS_FREQUENT;
      return 1;
    case PosForm::kExplicit:
      info->token->lid = ptr[0] | (ptr[1] & 0x0F) << 8;
      info->token->rid = ptr[1] >> 4 | ptr[2] << 4;
      return 3;
    case PosForm::kMono:
      info->token->lid = info->token->rid = ptr[0] | ptr[1] << 8;
      return 2;
    // No bytes are stored and the Token is not touched, so a caller that reuses one Token keeps
    // the previous ids in it.
    case PosForm::kSameAsPrevious:
      info->pos_type = TokenInfo::POS_SAME_AS_PREVIOUS;
      return 0;
  }
  return 0;
}

void DecodeTokenList(const SystemDictionaryCodecInterface& codec, const uint8_t* ptr,
                     std::vector<TokenInfo>* tokens) {
  // The end comes from DecodeToken's result alone, so the bytes must hold at least one token and a
  // correct last one.
  for (;;) {
    // Copying `info` into the list copies the pointer, not the Token, and nothing here deletes it.
    TokenInfo info(new Token);
    int read_bytes = 0;
    const bool more = codec.DecodeToken(ptr, &info, &read_bytes);
    tokens->push_back(info);
    if (!more) return;
    ptr += read_bytes;
  }
}

}  // namespace token_codec_util
}  // namespace dictionary
}  // namespace i18n_ikuro
