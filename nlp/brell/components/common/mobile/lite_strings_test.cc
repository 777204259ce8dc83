/*
 * Checks the text utilities and the 32-bit hash mostly through tables of inputs and expected
 * results. Besides the values, the tests pin down what callers may rely on after a failure:
 * LiteAtoi leaves its output alone, while LiteAtof has already written to it.
 */
#include "nlp/brell/components/common/mobile/lite_strings.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "nlp/brell/components/common/mobile/hash32.h"

namespace nlp_brell {
namespace mobile {
namespace {

TEST(LiteAtoiTest, ParsesLikeStrtolInBaseZeroAndRejectsTheRest) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  };
  // "08" fails because the leading 0 selects octal: strtol takes the 0, stops at the 8, and the
  // rest is not blank. "4294967296" is 2^32, which would turn into 0 if it were cut to 32 bits
  // instead of being refused.
  const Case kCases[] = {
      {"0x10", true, 16},  {"010", true, 8},       {" 12 ", true, 12},
      {"-7", true, -7},    {"+5\t\n", true, 5},    {"2147483647", true, 2147483647},
      {"08", false, 0},    {"12a", false, 0},      {"", false, 0},
      {"   ", false, 0},   {"4294967296", false, 0}, {"2147483648", false, 0},
      {"1.5", false, 0},
  };
  for (const Case& c : kCases) {
    // No case expects -99, so finding it afterwards proves that nothing was written.
    int value = -99;
    EXPECT_EQ(LiteAtoi(c.text, &value), c.ok) << c.text;
    EXPECT_EQ(value, c.ok ? c.value : -99) << c.text;  // untouched on failure
  }
  int value = 0;
  EXPECT_FALSE(LiteAtoi(static_cast<const char*>(nullptr), &value));
}

TEST(LiteAtofTest, NeedsANumberAndOnlyBlanksAfterIt) {
  float value = 0;
  EXPECT_TRUE(LiteAtof(" 2.5 ", &value));
  EXPECT_EQ(value, 2.5f);
  EXPECT_FALSE(LiteAtof("2.5x", &value));
  EXPECT_EQ(value, 2.5f);  // stored before the check
  EXPECT_FALSE(LiteAtof("", &value));
  EXPECT_FALSE(LiteAtof(static_cast<const char*>(nullptr), &value));
}

TEST(OnlyWhitespacesTest, CLocaleBlanks) {
  EXPECT_TRUE(OnlyWhitespaces(""));
  EXPECT_TRUE(OnlyWhitespaces(" \t\n\v\f\r"));
  EXPECT_FALSE(OnlyWhitespaces(" x "));
  // These two bytes are the UTF-8 no-break space; neither is a blank in the C locale.
  EXPECT_FALSE(OnlyWhitespaces("\xC2\xA0"));
  EXPECT_FALSE(OnlyWhitespaces(nullptr));
}

TEST(LiteStrSplitTest, KeepsEmptyPiecesAndGivesNothingForEmptyText) {
  struct Case {
    std::string text;
    std::vector<std::string> pieces;
  };
  const Case kCases[] = {
      {"a;;b", {"a", "", "b"}},
      {"a;", {"a", ""}},
      {";", {"", ""}},
      {"abc", {"abc"}},
      {"", {}},
  };
  for (const Case& c : kCases) {
    std::vector<std::string> pieces;
    for (StringPiece piece : LiteStrSplit(c.text, ';')) {
      EXPECT_GE(piece.data(), c.text.data());  // views into the text
      // The views are copied into strings so that the whole list can be compared at once.
      pieces.emplace_back(piece);
    }
    EXPECT_EQ(pieces, c.pieces) << c.text;
  }
}

TEST(LiteStrAppendTest, AppendsEveryPiece) {
  std::string out = "x";
  LiteStrAppend(&out, "a", std::string("bc"), StringPiece("d"));
  EXPECT_EQ(out, "xabcd");
}

TEST(Hash32Test, MurmurHash2Values) {
  // Values of an independent implementation of 32-bit MurmurHash2. The
  // empty text only mixes the seed: 0xBEEF ^ 0, then the final mix.
  struct Case {
    std::string bytes;
    uint32_t seed;
    uint32_t hash;
  };
  // MurmurHash2 takes four bytes at a time and then a tail. Lengths 0 to 4 cover the empty text,
  // each tail length and one full block; "hello world" has 11 bytes, which makes two blocks and a
  // tail of 3. The case with bytes above 0x7F would show a hash that reads them as signed.
  const Case kCases[] = {
      {"", 0xBEEF, 0xB93D6A4Au},
      {"a", 0xBEEF, 0x59F316C0u},
      {"ab", 0xBEEF, 0xA2873466u},
      {"abc", 0xBEEF, 0x4FAC543Du},
      {"abcd", 0xBEEF, 0x87A1B830u},
      {"\xE4\xB8\xAD\xE5\x9B\xBD", 0xBEEF, 0x99D5043Eu},
      {"hello world", 0, 0x44A81419u},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(utils::Hash32(c.bytes.data(), c.bytes.size(), c.seed), c.hash)
        << c.bytes;
  }
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_brell
