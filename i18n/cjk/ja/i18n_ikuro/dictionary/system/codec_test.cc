/*
 * Pins the exact bytes that both forward codecs produce for keys, values and tokens, then decodes
 * them again to show what survives the trip. The fixed hex strings matter because an encoder and a
 * decoder that changed together would still pass a plain round trip. The later tests cover the
 * token lists that the encoder turns down, and the shared codec that the factory hands out and
 * lets callers replace.
 */
#include "i18n/cjk/ja/i18n_ikuro/dictionary/system/codec.h"

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tools/ja_tokenizer_data/image_bytes.h"

namespace i18n_ikuro {
namespace dictionary {
namespace {

using ::testing::HasSubstr;
using tools::ja_tokenizer_data::HexBytes;

// Each kana becomes one byte: あ U+3042 gives 02, ゕ U+3095 gives 75, ー U+30FC gives 77 and ・ U+30FB
// gives 76. The letter x, 78, lies one past the swapped ASCII range 40-77 and stays as it is. Both
// length functions must match the real sizes, 5 bytes encoded and 13 decoded.
TEST(ForwardCodecTest, KeysSwapReadings) {
  const InternalSystemDictionaryCodec codec;
  std::string encoded;
  codec.EncodeKey("あゕー・x", &encoded);
  EXPECT_EQ(HexBytes(encoded), "02 75 77 76 78");
  EXPECT_EQ(codec.GetEncodedKeyLength("あゕー・x"), encoded.size());
  std::string decoded;
  codec.DecodeKey(encoded, &decoded);
  EXPECT_EQ(decoded, "あゕー・x");
  EXPECT_EQ(codec.GetDecodedKeyLength(encoded), decoded.size());
}

// In the first layout あ U+3042 becomes 42 + 0A = 4C, ア U+30A2 becomes A2 - 02 = A0, and 漢 U+6F22
// becomes 6F - 4D = 22 followed by its low byte 22. U+4E00 ends in a zero byte, so it takes the FD
// escape although it lies in the kanji range. The escapes FC and FD are the same in both layouts.
TEST(ForwardCodecTest, ValuesInEachWrittenForm) {
  const struct {
    std::unique_ptr<SystemDictionaryCodecInterface> codec;
    const char* hex;
  } kCases[] = {
      // あ ア 漢 U+4E00 é
      {std::make_unique<SystemDictionaryCodec>(), "4C A0 22 22 FD 4E FC E9"},
      {std::make_unique<InternalSystemDictionaryCodec>(), "02 56 D2 22 FD 4E FC E9"},
  };
  for (const auto& c : kCases) {
    std::string encoded;
    c.codec->EncodeValue("あア漢一é", &encoded);
    EXPECT_EQ(HexBytes(encoded), c.hex);
    std::string decoded;
    c.codec->DecodeValue(encoded, &decoded);
    EXPECT_EQ(decoded, "あア漢一é");
  }
}

TEST(ForwardCodecTest, SectionNames) {
  EXPECT_EQ(SystemDictionaryCodec().GetSectionNameForKey(), "k");
  EXPECT_EQ(SystemDictionaryCodec().GetSectionNameForPos(), "p");
  EXPECT_EQ(InternalSystemDictionaryCodec().GetSectionNameForTokens(), "tokens");
  EXPECT_EQ(InternalSystemDictionaryCodec().GetSectionNameForValue(), "value");
}

// An index or id of -1 marks a field that the row's form does not store. The two hex strings of a
// row hold the same bytes, with POS and cost in opposite order.
struct TokenCase {
  TokenInfo::PosType pos_type;
  TokenInfo::ValueType value_type;
  int lid, rid, cost, frequent_index, value_id;
  uint8_t attributes;
  TokenInfo::CostType cost_encoding;
  const char* system_hex;    // flags, POS, cost, value
  const char* internal_hex;  // flags, cost, POS, value
};

TEST(ForwardCodecTest, TokensRoundTrip) {
  // In the first row 0x2A1234 splits into 2A, carried by the low six bits of EA, and 1234, stored
  // as 34 12. In the second, lid 0x123 and rid 0x456 pack into 23 61 45. The third has equal ids,
  // so one id is stored in two bytes, and its katakana value takes no value bytes.
  const TokenCase kCases[] = {
      // Crammed: frequent POS, value in the trie, no attribute; id bits 16-21 in the flags.
      {TokenInfo::POS_FREQUENT, TokenInfo::VALUE_IN_TRIE, 0, 0, 300, 5, 0x2A1234, 0,
       TokenInfo::COST_TWO_BYTES, "EA 05 01 2C 34 12", "EA 01 2C 05 34 12"},
      {TokenInfo::POS_EXPLICIT, TokenInfo::VALUE_IN_TRIE, 0x123, 0x456, 300, -1, 7, 1,
       TokenInfo::COST_ONE_BYTE_ALLOWED, "94 23 61 45 81 07 00 00", "94 81 23 61 45 07 00 00"},
      {TokenInfo::POS_EXPLICIT, TokenInfo::VALUE_AS_IS_KATAKANA, 9, 9, 10, -1, -1, 0,
       TokenInfo::COST_TWO_BYTES, "8A 09 00 00 0A", "8A 00 0A 09 00"},
  };
  for (const TokenCase& c : kCases) {
    Token token;
    token.lid = c.lid;
    token.rid = c.rid;
    token.cost = c.cost;
    token.attributes = c.attributes;
    TokenInfo info(&token);
    info.pos_type = c.pos_type;
    info.value_type = c.value_type;
    info.frequent_pos_index = c.frequent_index;
    info.value_id = c.value_id;
    info.cost_encoding = c.cost_encoding;
    const SystemDictionaryCodec system;
    const InternalSystemDictionaryCodec internal;
    for (const ForwardSystemDictionaryCodec* codec :
         {static_cast<const ForwardSystemDictionaryCodec*>(&system),
          static_cast<const ForwardSystemDictionaryCodec*>(&internal)}) {
      std::string bytes;
      ASSERT_TRUE(codec->EncodeTokens({info}, &bytes).ok());
      EXPECT_EQ(HexBytes(bytes), codec == &system ? c.system_hex : c.internal_hex);
      Token decoded;
      TokenInfo out(&decoded);
      int read = 0;
      EXPECT_FALSE(codec->DecodeToken(reinterpret_cast<const uint8_t*>(bytes.data()), &out, &read));
      EXPECT_EQ(read, static_cast<int>(bytes.size()));
      EXPECT_EQ(out.value_type, c.value_type);
      EXPECT_EQ(decoded.attributes, c.attributes);
      // The one-byte form drops the low eight bits: 300 is 0x12C, stored as 81 and read back as
      // 0x100, which is 256.
      EXPECT_EQ(decoded.cost, c.cost_encoding == TokenInfo::COST_ONE_BYTE_ALLOWED ? 256 : c.cost);
      // A frequent POS decodes to its table index alone; turning that into lid and rid takes the
      // table, which a codec does not have.
      if (c.pos_type == TokenInfo::POS_FREQUENT) {
        EXPECT_EQ(out.frequent_pos_index, c.frequent_index);
      } else {
        EXPECT_EQ(decoded.lid, c.lid);
        EXPECT_EQ(decoded.rid, c.rid);
      }
      // Starting from 0 means that the -1 expected for the katakana row has to be written by the
      // call.
      int value_id = 0;
      codec->ReadTokenForReverseLookup(reinterpret_cast<const uint8_t*>(bytes.data()), &value_id,
                                       &read);
      EXPECT_EQ(value_id, c.value_type == TokenInfo::VALUE_IN_TRIE ? c.value_id : -1);
    }
  }
}

TEST(ForwardCodecTest, EncoderRejectsWhatTheFormatCannotHold) {
  const InternalSystemDictionaryCodec codec;
  // Builds two valid tokens and applies one change, so that an error can be traced to that change.
  auto encode = [&](auto change) {
    Token first, second;
    std::vector<TokenInfo> infos = {TokenInfo(&first), TokenInfo(&second)};
    infos[0].value_id = infos[1].value_id = 1;
    change(&infos);
    // Old content shows that a failed call empties the output instead of leaving it alone.
    std::string out = "stale";
    absl::Status status = codec.EncodeTokens(infos, &out);
    if (!status.ok()) {
      EXPECT_EQ(out, "");
    }
    return status;
  };
  EXPECT_TRUE(encode([](std::vector<TokenInfo>*) {}).ok());
  EXPECT_THAT(
      encode([](auto* t) { (*t)[0].value_type = TokenInfo::VALUE_SAME_AS_PREVIOUS; }).message(),
      HasSubstr("First token cannot become the SameAsPrevValue."));
  EXPECT_THAT(encode([](auto* t) { (*t)[0].pos_type = TokenInfo::POS_SAME_AS_PREVIOUS; }).message(),
              HasSubstr("First token cannot become the SameAsPrevPos."));
  // 2^22 is the first id that needs a 23rd bit; 4194303 is the largest that fits.
  EXPECT_THAT(encode([](auto* t) { (*t)[1].value_id = 1 << 22; }).message(),
              HasSubstr("Too large word trie (should be less than 2^22)\t4194304"));
  EXPECT_THAT(encode([](auto* t) { (*t)[1].token->lid = 4096; }).message(),
              HasSubstr("Too large pos id: lid 4096, rid 0"));
  // One above kCostMax. The match stops before the file and line in the message, so moving code
  // does not break it.
  EXPECT_THAT(encode([](auto* t) { (*t)[0].token->cost = 0x8000; }).message(),
              HasSubstr("RET_CHECK failure ("));
  // Later tokens may repeat what came before.
  EXPECT_TRUE(encode([](auto* t) {
                (*t)[1].value_type = TokenInfo::VALUE_SAME_AS_PREVIOUS;
                (*t)[1].pos_type = TokenInfo::POS_SAME_AS_PREVIOUS;
              }).ok());
}

TEST(SystemDictionaryCodecFactoryTest, DefaultsToTheInternalCodec) {
  SystemDictionaryCodecInterface* codec = SystemDictionaryCodecFactory::GetCodec();
  // This section name identifies the codec, as SystemDictionaryCodec answers "p" here.
  EXPECT_EQ(codec->GetSectionNameForPos(), "freq_pos");
  EXPECT_EQ(SystemDictionaryCodecFactory::GetCodec(), codec);
  SystemDictionaryCodec system;
  // The factory keeps the pointer, not a copy, so it has to be reset before the local codec goes
  // out of scope.
  SystemDictionaryCodecFactory::SetCodec(&system);
  EXPECT_EQ(SystemDictionaryCodecFactory::GetCodec(), &system);
  SystemDictionaryCodecFactory::SetCodec(nullptr);
  EXPECT_EQ(SystemDictionaryCodecFactory::GetCodec(), codec);
}

}  // namespace
}  // namespace dictionary
}  // namespace i18n_ikuro
