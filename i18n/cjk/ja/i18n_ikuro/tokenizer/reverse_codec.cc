/*
 * Converts the keys, values and token lists of the reverse dictionary to and from bytes. Text
 * conversion is passed on to the shared codec functions, while the token layout is decided here.
 * EncodeToken and DecodeToken share the flag constants and must handle cost, POS and value id in
 * the same order, because the flag byte is what tells the decoder the form of the fields after it.
 * The shared list functions walk the tokens and use this codec for each one.
 */
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/reverse_codec.h"

#include <glog/logging.h>

#include "absl/strings/str_cat.h"
#include "i18n/cjk/ja/i18n_ikuro/dictionary/system/codec_util.h"
#include "i18n/cjk/ja/i18n_ikuro/dictionary/system/token_codec_util.h"

namespace i18n_ikuro {
namespace tokenizer {
namespace {

using dictionary::Token;
using dictionary::TokenInfo;
using dictionary::codec_util::WrittenForm;
using dictionary::token_codec_util::PosForm;

constexpr uint8_t kLastTokenFlag = 0x80;
constexpr uint8_t kValueId16BitFlag = 0x40;
constexpr uint8_t kPosTypeFlagMask = 0x30;
// In PosForm order: frequent, explicit, lid equal to rid, same as previous.
constexpr dictionary::token_codec_util::PosFlags kPosFlags = {0x00, 0x10, 0x20, 0x30};
// Set only while the accent bits are zero, so a flag byte never has all of its low four bits set.
constexpr uint8_t kNoAccentFlag = 0x08;
constexpr uint8_t kAccentMask = 0x07;
constexpr int kCrammedAccentMax = 7;
// The largest number that fits in the three bytes a value id may take.
constexpr int32_t kValueIdMax = 16777215;

}  // namespace

void ReverseDictionaryCodec::EncodeValue(absl::string_view src, std::string* dst) const {
  dictionary::codec_util::SwapReadingForValue(src, dst);
}

void ReverseDictionaryCodec::DecodeValue(absl::string_view src, std::string* dst) const {
  dictionary::codec_util::SwapReadingForValue(src, dst);
}

// The key functions, including the two length functions, must all name the same written form, or
// lengths and bytes would disagree.
void ReverseDictionaryCodec::EncodeKey(absl::string_view src, std::string* dst) const {
  dictionary::codec_util::EncodeWrittenForm(WrittenForm::kReverseKey, src, dst);
}

void ReverseDictionaryCodec::DecodeKey(absl::string_view src, std::string* dst) const {
  dictionary::codec_util::DecodeWrittenForm(WrittenForm::kReverseKey, src, dst);
}

size_t ReverseDictionaryCodec::GetEncodedKeyLength(absl::string_view src) const {
  return dictionary::codec_util::WrittenFormEncodedLength(WrittenForm::kReverseKey, src);
}

size_t ReverseDictionaryCodec::GetDecodedKeyLength(absl::string_view src) const {
  return dictionary::codec_util::WrittenFormDecodedLength(WrittenForm::kReverseKey, src);
}

absl::Status ReverseDictionaryCodec::EncodeTokens(const std::vector<TokenInfo>& tokens,
                                                  std::string* output) const {
  return dictionary::token_codec_util::EncodeTokenList(
      tokens, GetTokensTerminationFlag(), output,
      [this](const std::vector<TokenInfo>& all, size_t index, std::string* out) {
        return EncodeToken(all, index, out);
      });
}

absl::Status ReverseDictionaryCodec::EncodeToken(const std::vector<TokenInfo>& tokens, size_t index,
                                                 std::string* output) const {
  absl::Status status = dictionary::token_codec_util::CheckToken(tokens, index);
  PosForm form;
  // The token is looked at only after CheckToken has passed; `info.token` is dereferenced below on
  // the strength of that.
  if (status.ok())
    status = dictionary::token_codec_util::ChoosePosForm(tokens[index], index, &form);
  if (!status.ok()) return status;
  const TokenInfo& info = tokens[index];
  const Token& token = *info.token;

  uint8_t flags = dictionary::token_codec_util::PosFlag(form, kPosFlags);
  if (info.accent_encoding != TokenInfo::ACCENT_NONE) {
    // Only three bits are free: an accent type of 8 would set the bit that means no accent.
    if (info.accent_type < 0 || info.accent_type > kCrammedAccentMax) {
      return IKURO_TOKEN_CHECK_FAILURE("token_info.accent_type <= kCrammedAccentMax", "");
    }
    flags |= info.accent_type & kAccentMask;
  } else {
    flags |= kNoAccentFlag;
  }
  if (index + 1 == tokens.size()) flags |= kLastTokenFlag;
  if (info.value_id < 0 || info.value_id > kValueIdMax) {
    return absl::InvalidArgumentError(
        absl::StrCat("Too large word trie: ID = ", info.value_id, ", limit = ", kValueIdMax));
  }
  // Id 0x1234 sets the flag and is written as 34 12; id 70000, which is 0x11170, leaves it clear
  // and is written as 70 11 01.
  if (info.value_id < 0x10000) flags |= kValueId16BitFlag;

  std::string bytes(1, static_cast<char>(flags));
  // The one-byte form keeps only cost >> 8, so a cost below 256 would be stored as 0; such costs
  // take two bytes even when one is allowed.
  dictionary::token_codec_util::EncodeCost(
      token.cost, token.cost >= 256 && info.cost_encoding == TokenInfo::COST_ONE_BYTE_ALLOWED,
      &bytes);
  status = dictionary::token_codec_util::EncodePos(info, form, &bytes);
  if (!status.ok()) return status;
  bytes.push_back(static_cast<char>(info.value_id & 0xFF));
  bytes.push_back(static_cast<char>((info.value_id >> 8) & 0xFF));
  if (!(flags & kValueId16BitFlag)) bytes.push_back(static_cast<char>(info.value_id >> 16));
  // Bytes are gathered locally and appended last, so a token that fails a check adds nothing to
  // `output`.
  output->append(bytes);
  return absl::OkStatus();
}

void ReverseDictionaryCodec::DecodeTokens(const uint8_t* ptr,
                                          std::vector<TokenInfo>* tokens) const {
  dictionary::token_codec_util::DecodeTokenList(*this, ptr, tokens);
}

// Returns true while more tokens follow. `info->token` must point to a token, since the cost is
// written through it, and `ptr` must start a whole token, as no length is passed.
bool ReverseDictionaryCodec::DecodeToken(const uint8_t* ptr, TokenInfo* info,
                                         int* read_bytes) const {
  const uint8_t flags = ptr[0];
  if (flags & kNoAccentFlag) {
    // `accent_type` is left as it was; it has a meaning only with ACCENT_IN_TOKEN.
    info->accent_encoding = TokenInfo::ACCENT_NONE;
  } else {
    info->accent_encoding = TokenInfo::ACCENT_IN_TOKEN;
    info->accent_type = flags & kAccentMask;
  }
  int offset = 1;
  // Each field's start depends on the size of those before it, so the reads cannot be reordered.
  offset += dictionary::token_codec_util::DecodeCost(ptr + offset, &info->token->cost);
  offset += dictionary::token_codec_util::DecodePos(
      ptr + offset, dictionary::token_codec_util::PosFormOf(flags & kPosTypeFlagMask, kPosFlags),
      info);
  info->value_type = TokenInfo::VALUE_IN_TRIE;
  info->value_id = ptr[offset] | ptr[offset + 1] << 8;
  offset += 2;
  // The third byte exists only when the 16-bit flag is clear; reading it otherwise would take in
  // the next token's flags.
  if (!(flags & kValueId16BitFlag)) info->value_id |= ptr[offset++] << 16;
  *read_bytes = offset;
  return !(flags & kLastTokenFlag);
}

bool ReverseDictionaryCodec::ReadTokenForReverseLookup(const uint8_t*, int*, int*) const {
  // DFATAL ends the program in debug builds; in release builds it logs an error and the call
  // returns false with its outputs untouched.
  LOG(DFATAL) << "ReadTokenForReverseLookup() is not supported.";
  return false;
}

}  // namespace tokenizer
}  // namespace i18n_ikuro
