/*
 * Packs the tokens of a key into bytes and unpacks them for the two forward codecs, which differ
 * here in the written form of values and in whether POS or cost comes first. The list helpers of
 * token_codec_util drive the work: encoding hands them EncodeToken as a callback, decoding hands
 * them the codec itself. EncodeToken and DecodeToken must stay mirror images, because the flags
 * byte alone tells the reader which fields follow. The factory at the end keeps one codec pointer
 * for the whole process.
 */
#include "i18n/cjk/ja/i18n_ikuro/dictionary/system/codec.h"

#include <memory>

#include "absl/strings/str_cat.h"
#include "i18n/cjk/ja/i18n_ikuro/dictionary/system/token_codec_util.h"

namespace i18n_ikuro {
namespace dictionary {
namespace {

constexpr uint8_t kLastTokenFlag = 0x80;
constexpr uint8_t kCrammedIdFlag = 0x40;
constexpr uint8_t kAttributeFlag = 0x10;
constexpr uint8_t kPosTypeFlagMask = 0x0C;
// In PosForm order: frequent, explicit, lid equal to rid, same as previous.
constexpr token_codec_util::PosFlags kPosFlags = {0x00, 0x04, 0x08, 0x0C};
constexpr uint8_t kValueTypeFlagMask = 0x03;
constexpr uint8_t kNormalValueFlag = 0x00;
constexpr uint8_t kAsIsHiraganaValueFlag = 0x01;
constexpr uint8_t kAsIsKatakanaValueFlag = 0x02;
constexpr uint8_t kSameAsPrevValueFlag = 0x03;
constexpr int32_t kValueIdLimit = 1 << 22;

}  // namespace

void ForwardSystemDictionaryCodec::EncodeValue(absl::string_view src, std::string* dst) const {
  codec_util::EncodeWrittenForm(value_form_, src, dst);
}

void ForwardSystemDictionaryCodec::DecodeValue(absl::string_view src, std::string* dst) const {
  codec_util::DecodeWrittenForm(value_form_, src, dst);
}

// Encoding and decoding run the same swap, so the swap has to undo itself; changing just one
// direction would break lookups in stored keys.
void ForwardSystemDictionaryCodec::EncodeKey(absl::string_view src, std::string* dst) const {
  codec_util::SwapReadingForKey(src, dst);
}

void ForwardSystemDictionaryCodec::DecodeKey(absl::string_view src, std::string* dst) const {
  codec_util::SwapReadingForKey(src, dst);
}

size_t ForwardSystemDictionaryCodec::GetEncodedKeyLength(absl::string_view src) const {
  return codec_util::SwappedKeyLength(src);
}

size_t ForwardSystemDictionaryCodec::GetDecodedKeyLength(absl::string_view src) const {
  return codec_util::SwappedKeyLength(src);
}

absl::Status ForwardSystemDictionaryCodec::EncodeTokens(const std::vector<TokenInfo>& tokens,
                                                        std::string* output) const {
  return token_codec_util::EncodeTokenList(
      tokens, GetTokensTerminationFlag(), output,
      [this](const std::vector<TokenInfo>& all, size_t index, std::string* out) {
        return EncodeToken(all, index, out);
      });
}

// Settles the flags byte first, since it fixes the form of the fields after it, then builds the
// token in a local string. Output is appended to only at the very end, so a failed token leaves no
// partial bytes behind.
absl::Status ForwardSystemDictionaryCodec::EncodeToken(const std::vector<TokenInfo>& tokens,
                                                       size_t index, std::string* output) const {
  using token_codec_util::PosForm;
  absl::Status status = token_codec_util::CheckToken(tokens, index);
  PosForm form;
  if (status.ok()) status = token_codec_util::ChoosePosForm(tokens[index], index, &form);
  if (!status.ok()) return status;
  const TokenInfo& info = tokens[index];
  const Token& token = *info.token;

  uint8_t flags = token_codec_util::PosFlag(form, kPosFlags);
  switch (info.value_type) {
    // Nothing precedes the first token of a key, so the reader would have no value to repeat.
    case TokenInfo::VALUE_SAME_AS_PREVIOUS:
      if (index == 0) {
        return IKURO_TOKEN_CHECK_FAILURE("flags & kValueTypeFlagMask != kSameAsPrevValueFlag",
                                         "First token cannot become the SameAsPrevValue.");
      }
      flags |= kSameAsPrevValueFlag;
      break;
    case TokenInfo::VALUE_AS_IS_HIRAGANA:
      flags |= kAsIsHiraganaValueFlag;
      break;
    case TokenInfo::VALUE_AS_IS_KATAKANA:
      flags |= kAsIsKatakanaValueFlag;
      break;
    default:
      flags |= kNormalValueFlag;
      break;
  }
  if (token.attributes & 1) flags |= kAttributeFlag;
  if (index + 1 == tokens.size()) flags |= kLastTokenFlag;
  // The mask leaves out the last-token bit, so a last token can be crammed too. An attribute,
  // another POS form or another value form rules cramming out.
  const bool crammed = (flags & 0x1F) == 0;
  // Must be worked out before the crammed id bits go into flags: they overlap the value form bits,
  // and an id of 0x12345 would put a 1 there, which reads as the hiragana form.
  const bool has_id = (flags & kValueTypeFlagMask) == kNormalValueFlag;
  // Crammed ids have 6 bits in the flags and 16 in the two bytes after, 22 in all. The same limit
  // holds for ids written in three bytes.
  if (has_id && (info.value_id < 0 || info.value_id >= kValueIdLimit)) {
    return absl::InvalidArgumentError(
        absl::StrCat("Too large word trie (should be less than 2^22)\t", info.value_id));
  }
  // For id 0x12345 the flags become 0x41, or 0xC1 on the last token, and the value bytes are 0x45
  // 0x23.
  if (crammed) flags |= kCrammedIdFlag | ((info.value_id >> 16) & 0x3F);

  std::string cost, pos;
  token_codec_util::EncodeCost(token.cost, info.cost_encoding == TokenInfo::COST_ONE_BYTE_ALLOWED,
                               &cost);
  status = token_codec_util::EncodePos(info, form, &pos);
  if (!status.ok()) return status;
  std::string bytes(1, static_cast<char>(flags));
  bytes += pos_before_cost_ ? pos + cost : cost + pos;
  if (has_id) {
    bytes.push_back(static_cast<char>(info.value_id & 0xFF));
    bytes.push_back(static_cast<char>((info.value_id >> 8) & 0xFF));
    if (!crammed) bytes.push_back(static_cast<char>((info.value_id >> 16) & 0xFF));
  }
  // The longest layout is 1 flags byte, 3 for an explicit POS, 2 for the cost and 3 for the id,
  // which makes 9.
  if (bytes.size() > static_cast<size_t>(kMaxTokenLength)) {
    return IKURO_TOKEN_CHECK_FAILURE("offset <= 9", "");
  }
  output->append(bytes);
  return absl::OkStatus();
}

void ForwardSystemDictionaryCodec::DecodeTokens(const uint8_t* ptr,
                                                std::vector<TokenInfo>* tokens) const {
  token_codec_util::DecodeTokenList(*this, ptr, tokens);
}

// Reads one token into info and the Token it points to, which the caller must supply. Returns true
// while more tokens of the key follow, and read_bytes tells where the next one starts.
bool ForwardSystemDictionaryCodec::DecodeToken(const uint8_t* ptr, TokenInfo* info,
                                               int* read_bytes) const {
  uint8_t flags = ptr[0];
  int32_t id_high = 0;
  if (flags & kCrammedIdFlag) {
    id_high = flags & 0x3F;
    // The low six bits were id bits, not flags. Clearing them yields what cramming implies:
    // frequent POS, id in the trie, no attribute.
    flags &= 0xC0;
  }
  int offset = 1;
  info->accent_encoding = TokenInfo::ACCENT_NONE;
  Token* token = info->token;
  // Both lambdas advance the shared offset, so the order of the calls is the field order and must
  // match the one EncodeToken used.
  auto read_pos = [&] {
    offset += token_codec_util::DecodePos(
        ptr + offset, token_codec_util::PosFormOf(flags & kPosTypeFlagMask, kPosFlags), info);
  };
  auto read_cost = [&] { offset += token_codec_util::DecodeCost(ptr + offset, &token->cost); };
  if (pos_before_cost_) {
    read_pos();
    read_cost();
  } else {
    read_cost();
    read_pos();
  }
  switch (flags & kValueTypeFlagMask) {
    case kNormalValueFlag:
      info->value_type = TokenInfo::VALUE_IN_TRIE;
      if (flags & kCrammedIdFlag) {
        // With flags 0x41 and bytes 0x45 0x23 this gives 0x10000 | 0x45 | 0x2300, which is 0x12345
        // again.
        info->value_id = id_high << 16 | ptr[offset] | ptr[offset + 1] << 8;
        offset += 2;
      } else {
        info->value_id = ptr[offset] | ptr[offset + 1] << 8 | ptr[offset + 2] << 16;
        offset += 3;
      }
      break;
    case kAsIsHiraganaValueFlag:
      info->value_type = TokenInfo::VALUE_AS_IS_HIRAGANA;
      break;
    case kAsIsKatakanaValueFlag:
      info->value_type = TokenInfo::VALUE_AS_IS_KATAKANA;
      break;
    default:
      info->value_type = TokenInfo::VALUE_SAME_AS_PREVIOUS;
      break;
  }
  // Attributes are written only when the flag is set; otherwise the caller's value stays as it
  // was.
  if (flags & kAttributeFlag) token->attributes = 1;
  *read_bytes = offset;
  return !(flags & kLastTokenFlag);
}

bool ForwardSystemDictionaryCodec::ReadTokenForReverseLookup(const uint8_t* ptr, int* value_id,
                                                             int* read_bytes) const {
  // The whole token is decoded into throwaway objects, because its length is known only once every
  // field has been read. Tokens without an id of their own report -1.
  Token token;
  TokenInfo info(&token);
  const bool more = DecodeToken(ptr, &info, read_bytes);
  *value_id = info.value_type == TokenInfo::VALUE_IN_TRIE ? info.value_id : -1;
  return more;
}

namespace {

SystemDictionaryCodecInterface* g_codec = nullptr;

}  // namespace

SystemDictionaryCodecInterface* SystemDictionaryCodecFactory::GetCodec() {
  if (g_codec != nullptr) return g_codec;
  // Initialization of a function-local static is thread-safe, and the object is never deleted, so
  // it stays usable during shutdown.
  static SystemDictionaryCodecInterface* const kDefault = new InternalSystemDictionaryCodec;
  return kDefault;
}

// A plain pointer write without locking. Passing null brings back the default codec; any other
// codec must outlive its use.
void SystemDictionaryCodecFactory::SetCodec(SystemDictionaryCodecInterface* codec) {
  g_codec = codec;
}

}  // namespace dictionary
}  // namespace i18n_ikuro
