// The token encodings: the language table, both byte forms, their images and
// their registrations.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/token_encoding_interface.h"
#include "i18n/input/engine/hmm/internal/storage/unicode_block_encoding.h"
#include "i18n/input/engine/hmm/internal/storage/unicode_block_size256_encoding.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"
#include "tools/testing/log_capture.h"
#include "util/utf8/unilib.h"

namespace i18n_input::engine::hmm {
namespace token_encoding_test {
namespace {

using chunk_bytes::ChunkOf;
using chunk_bytes::Le32;
using chunk_bytes::PersistedBytes;

std::string U(char32 code_point) {
  char buffer[4];
  return std::string(buffer, UniLib::EncodeUTF8Char(code_point, buffer));
}

// Folds a false answer into a marker string, so one comparison checks both success and bytes;
// output appended before a failure is dropped.
std::string Encoded(const TokenEncodingInterface& encoding, const std::string& text) {
  std::string out;
  return encoding.Encode(text, &out) ? out : "<failed>";
}

// Uses EXPECT_TRUE because gtest's fatal assertions need a function that returns void.
UnicodeBlockEncoding Block(int32_t language, bool separated = true) {
  UnicodeBlockEncoding encoding(separated);
  EXPECT_TRUE(encoding.SetLanguage(language));
  return encoding;
}

// A block letter becomes 0x80 plus its offset from `first`, so 128 code points fill the bytes 0x80
// to 0xff: for language 35, U+0900 gives 0x80 and U+097F gives 0xff. The code points just outside
// either end must fail.
TEST(UnicodeBlockEncodingTest, LanguageTable) {
  // The first and last block characters, and the individual bytes.
  const struct {
    int32_t language;
    char32 first;
    std::vector<std::pair<char32, char>> individual;
  } cases[] = {
      {9, 0x3130, {}},
      {35, 0x0900, {}},
      {37, 0x0980, {{0x200C, 1}, {0x200D, 2}}},
      {41, 0x0D00, {{0x200C, 1}, {0x200D, 2}}},
      {43, 0x0900, {}},
      {44, 0x0C00, {{0x200C, 1}, {0x200D, 2}}},
      {46, 0x0B80, {}},
      {52, 0x0A80, {}},
      {59, 0x0C80, {{0x200C, 1}, {0x200D, 2}}},
      {60, 0x0A00, {}},
      {64, 0x0900, {}},
      {69, 0x3105, {{0x02C9, 1}, {0x02CA, 2}, {0x02C7, 3}, {0x02CB, 4}, {0x02D9, 5}}},
      {110, 0x0B01, {}},
      {111, 0x0980, {{0x200C, 1}, {0x200D, 2}}},
      {150, 0x0900, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    const UnicodeBlockEncoding encoding = Block(c.language, false);
    EXPECT_EQ(Encoded(encoding, U(c.first)), "\x80");
    EXPECT_EQ(Encoded(encoding, U(c.first + 127)), "\xff");
    EXPECT_EQ(Encoded(encoding, U(c.first - 1)), "<failed>");
    EXPECT_EQ(Encoded(encoding, U(c.first + 128)), "<failed>");
    // Language 69 has individual bytes but none for U+200D; the other rows that have some map it
    // to 2.
    EXPECT_EQ(Encoded(encoding, U(0x200D)),
              c.individual.empty() || c.language == 69 ? "<failed>" : "\x02");
    for (const auto& [code_point, byte] : c.individual) {
      EXPECT_EQ(Encoded(encoding, U(code_point)), std::string(1, byte));
      std::string decoded;
      EXPECT_TRUE(encoding.Decode(std::string(1, byte), &decoded));
      EXPECT_EQ(decoded, U(code_point));
      // Once byte 1 stands for, say, U+200C, a literal byte 1 in the text could not be told apart
      // when decoding, so it is refused.
      EXPECT_EQ(Encoded(encoding, std::string(1, byte)), "<failed>") << "a taken byte in the input";
    }
  }
  tools::LogCapture log;
  UnicodeBlockEncoding english;
  EXPECT_FALSE(english.SetLanguage(0));
  EXPECT_EQ(english.language(), 0);
  EXPECT_EQ(Encoded(english, "a"), "<failed>");
  std::string out;
  EXPECT_FALSE(english.Decode("a", &out));
  EXPECT_TRUE(log.Contains(google::ERROR, "Unsupported language : 0"));
}

TEST(UnicodeBlockEncodingTest, EncodeDecodeAndTokens) {
  const UnicodeBlockEncoding hindi = Block(35);
  EXPECT_EQ(Encoded(hindi, U(0x0915)), "\x95");
  EXPECT_EQ(Encoded(hindi, "ab"), "a\tb");
  EXPECT_EQ(Encoded(Block(35, false), "ab"), "ab");
  // The tab is the separator here, so text holding one is refused; in the unseparated form it is
  // an ordinary character.
  EXPECT_EQ(Encoded(hindi, "a\tb"), "<failed>");
  EXPECT_EQ(Encoded(Block(35, false), "a\tb"), "a\tb");
  EXPECT_EQ(Encoded(hindi, ""), "");
  EXPECT_EQ(Encoded(hindi, "\xe0"), "<failed>") << "a cut sequence";
  EXPECT_EQ(Encoded(hindi, U(0xFFFD)), "<failed>");
  std::string partial = "kept";
  // The tab is appended before the next letter is found to be unencodable, so it stays when U+0400
  // fails.
  EXPECT_FALSE(hindi.Encode("a" + U(0x0400), &partial));
  EXPECT_EQ(partial, "kepta\t") << "what was appended stays";

  const std::string ka = U(0x0915);
  const std::string gi = U(0x0917) + U(0x093F);
  // Encoded tokens are joined with nothing between them: a tab means the token goes on, and two
  // letters without a tab are a token boundary. So 95 97 09 BF reads as 95 alone, then 97 and BF
  // together.
  const std::string bytes = Encoded(hindi, ka) + Encoded(hindi, gi);
  EXPECT_EQ(bytes, "\x95\x97\t\xbf");
  std::string text = ">";
  EXPECT_TRUE(hindi.Decode(bytes, &text));
  EXPECT_EQ(text, ">" + ka + gi);
  std::vector<std::string> tokens;
  EXPECT_TRUE(hindi.DecodeToTokens(bytes, &tokens));
  EXPECT_EQ(tokens, (std::vector<std::string>{ka, gi}));
  // A tab needs a letter on each side: leading, trailing and doubled tabs are refused.
  for (const std::string bad : {"\t\x95", "\x95\t", "\x95\t\t\x95"}) {
    tokens.clear();
    EXPECT_FALSE(hindi.DecodeToTokens(bad, &tokens)) << bad;
  }
  // Without separators nothing shows where a token ends, so splitting is refused.
  EXPECT_FALSE(Block(35, false).DecodeToTokens(bytes, &tokens));
}

// Each group starts with a flag byte whose bit i, lowest first, says that data byte i (up to
// eight) is ASCII; a clear bit means the low byte of a block letter. The end marker 0xff is
// flagged as ASCII too: "a" sets bits 0 and 1, giving 3, while U+0627 alone leaves only bit 1,
// giving 2.
TEST(UnicodeBlock256EncodingTest, Groups) {
  UnicodeBlock256Encoding urdu;
  ASSERT_TRUE(urdu.SetLanguage(50));
  const std::string alef = U(0x0627);
  std::string eight;
  for (int i = 0; i < 8; ++i) eight += alef;
  // Eight letters fill a group, so the marker opens a second one under flag 1; seven leave room
  // for it. The literals are split before "a" because it would otherwise be read as another hex
  // digit of the escape.
  const struct {
    std::string text;
    std::string bytes;
  } cases[] = {
      {"a", std::string("\x03" "a\xff")},
      {alef, std::string("\x02\x27\xff")},
      {eight, std::string(1, '\0') + std::string(8, '\x27') + "\x01\xff"},
      {"a" + alef + "bcdefg", std::string("\xfd" "a\x27" "bcdefg") + "\x01\xff"},
      {"abcdefg", std::string("\xff" "abcdefg\xff")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Encoded(urdu, c.text), c.bytes) << c.text;
    std::string text;
    EXPECT_TRUE(urdu.Decode(c.bytes, &text));
    EXPECT_EQ(text, c.text);
  }
  // Empty text fails here, while UnicodeBlockEncoding turns it into empty bytes.
  EXPECT_EQ(Encoded(urdu, ""), "<failed>");
  tools::LogCapture log;
  EXPECT_EQ(Encoded(urdu, U(0x0915)), "<failed>");
  EXPECT_TRUE(log.Contains(google::ERROR, "Unicode is out of range: 2325"))
      << "the code point, not the user's text";

  // The marker closes a token, so the byte after it is the next token's flag byte.
  const std::string two = Encoded(urdu, eight) + Encoded(urdu, "a");
  std::string text;
  EXPECT_TRUE(urdu.Decode(two, &text));
  EXPECT_EQ(text, eight + "a");
  std::vector<std::string> tokens;
  EXPECT_TRUE(urdu.DecodeToTokens(two, &tokens));
  EXPECT_EQ(tokens, (std::vector<std::string>{eight, "a"}));
  tokens.clear();
  // A flag byte with no data behind it is accepted and gives no token.
  EXPECT_TRUE(urdu.DecodeToTokens("\x01", &tokens));
  EXPECT_TRUE(tokens.empty());
  // A byte of 128 or more flagged as ASCII that is not the end marker.
  EXPECT_FALSE(urdu.Decode("\x01\x80", &text));
  EXPECT_EQ(UnicodeBlock256Encoding::BuildASCIIIndicator({true, false, true}), 5);
  UnicodeBlock256Encoding none;
  EXPECT_FALSE(none.Decode("\x01" "a", &text));
  EXPECT_FALSE(none.SetLanguage(35));
}

TEST(TokenEncodingTest, ImagesAndRegistry) {
  UnicodeBlockEncoding bengali(false);
  ASSERT_TRUE(bengali.SetLanguage(37));
  const std::string image = PersistedBytes(bengali);
  // The image is 4 + 4 + 8 + 8 = 24 bytes, the size Load answers below.
  EXPECT_EQ(image, Le32(37) + Le32(0) + std::string("\t\0\0\0\0\0\0\0", 8) + std::string(8, '\0'));
  std::unique_ptr<TokenEncodingInterface> loaded =
      TokenEncodingFactory::CreateByTypeName("UnicodeBlockEncoding");
  ASSERT_NE(loaded, nullptr);
  // A short chunk leaves the object usable: the same one loads the full image next.
  EXPECT_EQ(loaded->Load(ChunkOf(image.substr(0, 20))), 0u);
  EXPECT_EQ(loaded->Load(ChunkOf(image)), 24u);
  EXPECT_EQ(Encoded(*loaded, "a" + U(0x200D)), "a\x02") << "not separated, joiners again";
  EXPECT_EQ(loaded->GetClassName(), "UnicodeBlockEncoding");

  UnicodeBlock256Encoding urdu;
  ASSERT_TRUE(urdu.SetLanguage(50));
  EXPECT_EQ(PersistedBytes(urdu), Le32(50) + Le32(0) + std::string("\xff\0\0\0\0\0\0\0", 8));
  loaded = TokenEncodingFactory::CreateByTypeName("UnicodeBlock256Encoding");
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Load(ChunkOf(PersistedBytes(urdu))), 16u);
  EXPECT_EQ(Encoded(*loaded, "a"), "\x03" "a\xff");
  EXPECT_EQ(loaded->GetSerializedSizeInBytes(), 16u);

  EXPECT_EQ(TokenEncodingFactory::CreateByTypeName("StaticDictionary"), nullptr);
  EXPECT_EQ(RegistererModelFactory<DataModelInterface>::CreateByTypeName("UnicodeBlockEncoding"),
            nullptr)
      << "encodings are not data models";
}

}  // namespace
}  // namespace token_encoding_test
}  // namespace i18n_input::engine::hmm
