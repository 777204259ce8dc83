/*
 * Pins down the bytes that the codec writes by encoding known input, comparing the result in hex
 * and decoding it again. Keys and values are text with separate encodings, while a token puts its
 * cost, part-of-speech ids, value id and accent behind a flag byte. A token list carries its own
 * end mark, so it is decoded without a length.
 */
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/reverse_codec.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tools/ja_tokenizer_data/image_bytes.h"

namespace i18n_ikuro {
namespace tokenizer {
namespace {

using dictionary::Token;
using dictionary::TokenInfo;
using ::testing::HasSubstr;
using tools::ja_tokenizer_data::HexBytes;

TEST(ReverseDictionaryCodecTest, KeysRoundTrip) {
  const ReverseDictionaryCodec codec;
  // In these cases あ and ア take one byte and 漢 (U+6F22) two. Markers introduce the rest: FD a code
  // whose low byte is 0, FC one below U+0100, FE a full two-byte code, FF one above U+FFFF. After
  // FF, 40 or 80 is added to the top byte when the low or middle byte is 0 and left out, so
  // U+1F600 (01 F6 00) becomes FF 41 F6.
  const struct {
    const char* key;
    const char* hex;
  } kCases[] = {
      {"あア漢", "02 56 D2 22"},
      {"一", "FD 4E"},  // low byte 0, not the kanji row
      {"é", "FC E9"},
      {"\xF0\x9F\x98\x80", "FF 41 F6"},  // U+1F600: low byte omitted
      {"\xF0\x90\x80\x81", "FF 81 01"},  // U+10001: middle byte omitted
      {"ー〜", "B0 FE 30 1C"},
  };
  for (const auto& c : kCases) {
    std::string encoded;
    codec.EncodeKey(c.key, &encoded);
    EXPECT_EQ(HexBytes(encoded), c.hex) << c.key;
    EXPECT_EQ(codec.GetEncodedKeyLength(c.key), encoded.size()) << c.key;
    std::string decoded;
    codec.DecodeKey(encoded, &decoded);
    EXPECT_EQ(decoded, c.key);
    EXPECT_EQ(codec.GetDecodedKeyLength(encoded), decoded.size()) << c.key;
  }
  // Encoding stops at the first invalid sequence; decoding a cut sequence
  // stops without reading past it, and a 0x00 lead is skipped.
  std::string encoded;
  codec.EncodeKey(
      "あ\xFF"
      "い",
      &encoded);
  EXPECT_EQ(HexBytes(encoded), "02");
  std::string decoded;
  codec.DecodeKey(std::string("\x02\xD2", 2), &decoded);
  EXPECT_EQ(decoded, "あ");
  // The next call expects the same text, so a leftover result would hide a decoder that writes
  // nothing.
  decoded.clear();
  codec.DecodeKey(std::string("\x00\x02", 2), &decoded);
  EXPECT_EQ(decoded, "あ");
}

TEST(ReverseDictionaryCodecTest, ValuesSwapKanaAndAscii) {
  const ReverseDictionaryCodec codec;
  std::string encoded;
  // These kana trade places with one-byte code points, so かな takes two bytes instead of six. The
  // displaced ASCII moves to the kana side, which keeps the mapping reversible: A becomes U+3061.
  codec.EncodeValue("かな", &encoded);
  EXPECT_EQ(HexBytes(encoded), "0B 4A");
  std::string decoded;
  codec.DecodeValue(encoded, &decoded);
  EXPECT_EQ(decoded, "かな");
  encoded.clear();
  codec.EncodeValue("A", &encoded);
  EXPECT_EQ(encoded, "ち");  // U+3061
  encoded.clear();
  codec.EncodeValue("ゔー～", &encoded);
  EXPECT_EQ(HexBytes(encoded), "54 24 25");
}

TEST(ReverseDictionaryCodecTest, TokenBytes) {
  // 300 is cut to 300 >> 8 = 1, stored as 81, and comes back as 256; its ids pack twelve bits
  // apiece into 23 61 45. 200 would be cut to 0, so it keeps two bytes, 00 C8; its equal ids are
  // stored once as 07 00. Accent 2 sits in the low bits of C2 and adds no byte.
  const struct {
    int cost;
    TokenInfo::CostType cost_encoding;
    TokenInfo::PosType pos_type;
    int lid, rid, frequent_index;
    int value_id;
    int accent;  // -1: none
    const char* hex;
    int decoded_cost;
  } kCases[] = {
      {300, TokenInfo::COST_ONE_BYTE_ALLOWED, TokenInfo::POS_EXPLICIT, 0x123, 0x456, -1, 5, -1,
       "D8 81 23 61 45 05 00", 256},
      {200, TokenInfo::COST_ONE_BYTE_ALLOWED, TokenInfo::POS_EXPLICIT, 7, 7, -1, 0x10000, -1,
       "A8 00 C8 07 00 00 00 01", 200},
      {0x7FFF, TokenInfo::COST_TWO_BYTES, TokenInfo::POS_FREQUENT, 0, 0, 3, 0xFFFF, 2,
       "C2 7F FF 03 FF FF", 0x7FFF},
  };
  const ReverseDictionaryCodec codec;
  for (const auto& c : kCases) {
    Token token;
    token.cost = c.cost;
    token.lid = c.lid;
    token.rid = c.rid;
    TokenInfo info(&token);
    info.cost_encoding = c.cost_encoding;
    info.pos_type = c.pos_type;
    info.frequent_pos_index = c.frequent_index;
    info.value_id = c.value_id;
    if (c.accent >= 0) {
      info.accent_encoding = TokenInfo::ACCENT_IN_TOKEN;
      info.accent_type = c.accent;
    }
    std::string bytes;
    ASSERT_TRUE(codec.EncodeTokens({info}, &bytes).ok());
    EXPECT_EQ(HexBytes(bytes), c.hex);

    Token decoded;
    TokenInfo out(&decoded);
    int read = 0;
    // False says that no token follows, and read tells a caller how many bytes to step over.
    EXPECT_FALSE(codec.DecodeToken(reinterpret_cast<const uint8_t*>(bytes.data()), &out, &read));
    EXPECT_EQ(read, static_cast<int>(bytes.size()));
    EXPECT_EQ(decoded.cost, c.decoded_cost);
    EXPECT_EQ(out.value_id, c.value_id);
    EXPECT_EQ(out.accent_type, c.accent);
    if (c.pos_type == TokenInfo::POS_FREQUENT) {
      EXPECT_EQ(out.pos_type, TokenInfo::POS_FREQUENT);
      EXPECT_EQ(out.frequent_pos_index, c.frequent_index);
    } else {
      EXPECT_EQ(decoded.lid, c.lid);
      EXPECT_EQ(decoded.rid, c.rid);
    }
  }
}

TEST(ReverseDictionaryCodecTest, TokenListsEndAtTheLastFlag) {
  const ReverseDictionaryCodec codec;
  Token a, b;
  a.cost = 1;
  b.cost = 2;
  std::vector<TokenInfo> infos = {TokenInfo(&a), TokenInfo(&b)};
  infos[0].value_id = 1;
  infos[1].value_id = 2;
  infos[1].pos_type = TokenInfo::POS_SAME_AS_PREVIOUS;
  std::string bytes;
  ASSERT_TRUE(codec.EncodeTokens(infos, &bytes).ok());
  std::vector<TokenInfo> decoded;
  codec.DecodeTokens(reinterpret_cast<const uint8_t*>(bytes.data()), &decoded);
  ASSERT_EQ(decoded.size(), 2u);
  EXPECT_EQ(decoded[0].token->cost, 1);
  EXPECT_EQ(decoded[1].value_id, 2);
  EXPECT_EQ(decoded[1].pos_type, TokenInfo::POS_SAME_AS_PREVIOUS);
  // DecodeTokens allocates the tokens and leaves them to the caller, unlike a and b, which live on
  // the stack.
  for (auto& info : decoded) delete info.token;
}

TEST(ReverseDictionaryCodecTest, EncoderRejectsWhatTheFormatCannotHold) {
  const ReverseDictionaryCodec codec;
  Token token;
  TokenInfo info(&token);
  // 2^24 is one more than three bytes can hold. The output is emptied although encoding fails, so
  // old bytes cannot pass for a result.
  info.value_id = 16777216;
  std::string bytes = "stale";
  EXPECT_THAT(codec.EncodeTokens({info}, &bytes).message(),
              HasSubstr("Too large word trie: ID = 16777216, limit = 16777215"));
  EXPECT_EQ(bytes, "");
  // The previous bad field is reset before the next one is set, so that a single rule is broken at
  // a time.
  info.value_id = 0;
  info.accent_encoding = TokenInfo::ACCENT_IN_TOKEN;
  info.accent_type = 8;
  EXPECT_THAT(codec.EncodeTokens({info}, &bytes).message(),
              HasSubstr("token_info.accent_type <= kCrammedAccentMax"));
  info.accent_encoding = TokenInfo::ACCENT_NONE;
  info.pos_type = TokenInfo::POS_SAME_AS_PREVIOUS;
  EXPECT_THAT(codec.EncodeTokens({info}, &bytes).message(),
              HasSubstr("First token cannot become the SameAsPrevPos."));
  info.pos_type = TokenInfo::POS_FREQUENT;
  EXPECT_THAT(codec.EncodeTokens({info}, &bytes).message(), HasSubstr("id >= 0"));
  EXPECT_EQ(codec.GetCrammedAccentMax(), 7);
}

}  // namespace
}  // namespace tokenizer
}  // namespace i18n_ikuro
