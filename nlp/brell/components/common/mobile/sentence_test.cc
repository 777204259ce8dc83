/*
 * Pins down how the Token and Sentence messages behave on the wire and in memory: defaults,
 * clearing, required fields, and break levels the enum doesn't declare. Most tests fill a message,
 * serialize it, parse the bytes into a second message and compare. Incomplete messages go through
 * the partial serializers, so that the parse is what refuses them.
 */
#include <string>

#include "gtest/gtest.h"
#include "nlp/brell/components/common/mobile/sentence.pb.h"

namespace nlp_brell {
namespace mobile {
namespace {

TEST(TokenTest, DefaultTokenWritesNothingAndDoesNotParseBack) {
  Token token;
  EXPECT_EQ(token.SerializePartialAsString(), "");
  Token parsed;
  // Zero bytes are well-formed input, but they leave the required fields unset, so the parse still
  // reports false.
  EXPECT_FALSE(parsed.ParseFromString(""));
  EXPECT_EQ(token.head(), -1);
  EXPECT_EQ(token.break_level(), Token::SPACE_BREAK);
}

TEST(TokenTest, ClearedTokenHasItsDefaults) {
  Token token;
  token.set_word("w");
  token.set_start(3);
  token.set_end(4);
  token.set_head(0);
  token.set_break_level(Token::NO_BREAK);
  token.mutable_morphology()->add_attribute()->set_name("n");
  token.Clear();
  EXPECT_EQ(token.word(), "");
  EXPECT_EQ(token.start(), 0);
  EXPECT_EQ(token.end(), 0);
  EXPECT_EQ(token.head(), -1);
  EXPECT_EQ(token.break_level(), Token::SPACE_BREAK);
  EXPECT_FALSE(token.has_morphology());
}

TEST(TokenTest, UnknownBreakLevelIsKeptAsAnUndeclaredField) {
  Token token;
  token.set_word("w");
  token.set_start(0);
  token.set_end(0);
  // 0x40 is the tag of field 8 as a varint (8 << 3 | 0), and 7 is no declared level. Appending it
  // last matches where unknown fields are written again, so the bytes can compare equal below.
  const std::string bytes = token.SerializeAsString() + std::string("\x40\x07", 2);
  Token parsed;
  ASSERT_TRUE(parsed.ParseFromString(bytes));
  EXPECT_FALSE(parsed.has_break_level());
  EXPECT_EQ(parsed.break_level(), Token::SPACE_BREAK);
  EXPECT_EQ(parsed.SerializeAsString(), bytes);
}

TEST(TokenTest, BreakLevelNames) {
  EXPECT_TRUE(Token_BreakLevel_IsValid(3));
  EXPECT_FALSE(Token_BreakLevel_IsValid(4));
  EXPECT_EQ(Token_BreakLevel_Name(Token::LINE_BREAK), "LINE_BREAK");
  Token::BreakLevel level;
  EXPECT_TRUE(Token_BreakLevel_Parse("SENTENCE_BREAK", &level));
  EXPECT_EQ(level, Token::SENTENCE_BREAK);
  EXPECT_FALSE(Token_BreakLevel_Parse("sentence_break", &level));
}

TEST(SentenceTest, RequiredFieldsOfNestedRecordsAreChecked) {
  Sentence sentence;
  sentence.set_text("ab");
  Token* token = sentence.add_token();
  token->set_word("ab");
  token->set_start(0);
  token->set_end(1);
  Sentence parsed;
  ASSERT_TRUE(parsed.ParseFromString(sentence.SerializeAsString()));
  EXPECT_EQ(parsed.token(0).word(), "ab");

  token->mutable_morphology()->add_attribute()->set_name("case");  // no value
  // The token inside the sentence is complete, but its attribute two levels down is not, and that
  // alone fails the whole parse.
  EXPECT_FALSE(parsed.ParseFromString(sentence.SerializePartialAsString()));
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_brell
