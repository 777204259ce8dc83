/*
 * Checks the defaults, ordering, equality and id bits of token values. A helper builds values from
 * a language, an id, a prefix flag and an encoded string, and table-driven cases compare them or
 * take ids apart. The map test then shows what the ordering means for a container keyed by these
 * values. Each case carries a name, which is printed when it fails.
 */
#include "i18n/input/engine/hmm/public/token_value.h"

#include <cstdint>
#include <limits>
#include <map>
#include <string>

#include "gtest/gtest.h"

namespace i18n_input::engine::hmm {
namespace {

TokenValue Value(int16_t language, uint64_t id, bool prefix = false, std::string encoded = "") {
  TokenValue value;
  value.encoded_string = std::move(encoded);
  value.token_id = id;
  value.language_id = language;
  value.prefix_matched = prefix;
  return value;
}

TEST(TokenValueTest, DefaultValue) {
  const TokenValue value;
  EXPECT_EQ(value.encoded_string, "");
  EXPECT_EQ(value.token_id, 0u);
  EXPECT_EQ(value.language_id, 26);
  EXPECT_FALSE(value.prefix_matched);
  EXPECT_EQ(value.DebugString(), "Token id: 0x0, language id: 26, category: 0.");
}

// Each pair is compared in both directions, so a comparison that answered true both ways would
// fail. The largest id sits in the smaller language in one case, to show that the language decides
// before the id.
TEST(TokenValueTest, LessThanOrdersByLanguageThenIdThenFullMatchFirst) {
  const uint64_t kLargest = std::numeric_limits<uint64_t>::max();
  struct Case {
    const char* name;
    TokenValue a, b;
    bool a_less, b_less;
  };
  const Case cases[] = {
      {"language compared signed", Value(-1, 500), Value(26, 1), true, false},
      {"language before id", Value(9, kLargest), Value(26, 0), true, false},
      {"id compared unsigned", Value(26, 1), Value(26, kLargest), true, false},
      {"full match before prefix match", Value(26, 7, false), Value(26, 7, true), true, false},
      {"same token", Value(26, 7, true), Value(26, 7, true), false, false},
      {"encoded string ignored", Value(26, 7, false, "ab"), Value(26, 7, false, "zz"), false,
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a.LessThan(c.b), c.a_less) << c.name;
    EXPECT_EQ(c.b.LessThan(c.a), c.b_less) << c.name;
    EXPECT_EQ(TokenValueComparator()(c.a, c.b), c.a_less) << c.name;
    // Equality must agree with the order: two values are equal exactly when neither is less than
    // the other.
    EXPECT_EQ(c.a == c.b, !c.a_less && !c.b_less) << c.name;
  }
}

TEST(TokenValueTest, ValuesDifferingOnlyInTheirEncodedStringAreOneMapKey) {
  std::map<TokenValue, float, TokenValueComparator> scores;
  scores[Value(26, 42, false, "x")] = 1;
  // Finds the entry made with "x", since the encoded string takes no part in the order. The score
  // becomes 2 but the stored key keeps "x". The prefix-matched value below is a second key and
  // sorts after it.
  scores[Value(26, 42, false, "y")] = 2;
  scores[Value(26, 42, true, "x")] = 3;
  ASSERT_EQ(scores.size(), 2u);
  EXPECT_EQ(scores.begin()->first.encoded_string, "x");
  EXPECT_EQ(scores.begin()->second, 2);
}

TEST(TokenValueTest, TokenIdBits) {
  using namespace token_utils;
  struct Case {
    const char* name;
    uint64_t id;
    uint64_t expected;
    bool initial, unknown;
    int category;
  };
  // For 'A' the unknown id is 0x41 | 1<<26 | 1<<28 | 7<<29 = 0xF4000041. A category of -1 is cut
  // to its low three bits, giving 7.
  const Case cases[] = {
      {"unknown token", MakeUnknownTokenId(U'A'), 0xF4000041, false, true, 7},
      {"unknown token of empty input", MakeUnknownTokenId(kEmptyInputCodePoint), 0xF400F8FF, false,
       true, 7},
      {"character token", MakeCharacterTokenId(U'\u4E2D', 2), 0x41004E2D, false, false, 2},
      {"character token of category -1", MakeCharacterTokenId(U'a', -1), 0xE1000061, false, false, 7},
      {"initial token", (uint64_t{3} << 29) | kInitialTokenBit | 5, 0x60200005, true, false, 3},
      {"corrections above 32 bits", kFuzzyCorrectionBit | kMisorderCorrectionBit | (1u << 29),
       0x1120000000, false, false, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.id, c.expected) << c.name;
    EXPECT_EQ(IsInitial(static_cast<uint32_t>(c.id)), c.initial) << c.name;
    EXPECT_EQ(IsUnknown(static_cast<uint32_t>(c.id)), c.unknown) << c.name;
    EXPECT_EQ(GetCategory(c.id), c.category) << c.name;
  }
  EXPECT_EQ(Value(9, MakeUnknownTokenId(U'A')).DebugString(),
            "Token id: 0xf4000041, language id: 9, category: 7.");
  // Bit 40 lies above the category bits, so the category stays 0 while the id is printed in full.
  EXPECT_EQ(Value(-1, uint64_t{1} << 40).DebugString(),
            "Token id: 0x10000000000, language id: -1, category: 0.");
}

}  // namespace
}  // namespace i18n_input::engine::hmm
