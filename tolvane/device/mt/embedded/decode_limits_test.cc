#include "tolvane/device/mt/embedded/decode_limits.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/str_split.h"
#include "gtest/gtest.h"

namespace tolvane {
namespace device {
namespace mt {
namespace embedded {
namespace {

TEST(DecodeStepBoundTest, SettingsAreKeptUpToTwiceTheSourceAndTen) {
  struct Case {
    int64_t wanted;
    int32_t source_tokens;
    int32_t bound;
  };
  const Case cases[] = {
      {30, 20, 30},           // below the bound: the settings' own
      {50, 20, 50},           // exactly the bound
      {51, 20, 50},           // one over
      {255 * 1099, 5, 20},    // a ratio of 255 over a padded length of 1,099
      {int64_t{1} << 40, INT32_MAX, INT32_MAX},
      {0, 20, 0},
      {-3, 20, 0},
      {100, 0, 10},
      {100, -4, 10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeStepBound(c.wanted, c.source_tokens), c.bound)
        << c.wanted << " steps for " << c.source_tokens << " tokens";
  }
}

std::vector<std::string> Words(const char* text) {
  return absl::StrSplit(text, ' ', absl::SkipEmpty());
}

TEST(RepetitionLoopTest, RunsOfFourCopiesAndEightTokens) {
  struct Case {
    const char* tokens;
    bool loop;
  };
  const Case cases[] = {
      {"", false},
      {"a", false},
      {"a a a a a a a", false},  // seven of one token
      {"a a a a a a a a", true},
      {"a b a b a b a", false},  // three copies and a half, seven tokens
      {"a b a b a b a b", true},
      {"x y z x y z x y z", false},  // three copies
      {"x y z x y z x y z x y z", true},
      {"x y z x y z x y z x y", false},  // eleven tokens, not four copies
      // Eight-token n-grams are the longest counted.
      {"1 2 3 4 5 6 7 8 1 2 3 4 5 6 7 8 1 2 3 4 5 6 7 8 1 2 3 4 5 6 7 8", true},
      {"1 2 3 4 5 6 7 8 9 1 2 3 4 5 6 7 8 9 1 2 3 4 5 6 7 8 9 1 2 3 4 5 6 7 8 9", false},
      // Anywhere in the sequence, not only at its end.
      {"start of it a b a b a b a b and then . it went on", true},
      // Ordinary text repeats words, not runs.
      {"the house of the house of the house", false},
      {"it is what it is , and it is what it is", false},
      {"no no no , no no no", false},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> words = Words(c.tokens);
    EXPECT_EQ(HasRepetitionLoop(words), c.loop) << c.tokens;
    // The same over ids, one per distinct word.
    std::vector<int32_t> ids;
    for (const std::string& w : words) {
      ids.push_back(static_cast<int32_t>(std::find(words.begin(), words.end(), w) - words.begin()));
    }
    EXPECT_EQ(HasRepetitionLoop(ids), c.loop) << c.tokens;
  }
}

TEST(RepetitionLoopTest, ALoopCountsOnlyWhereTheSourceHasNone) {
  struct Case {
    const char* output;
    const char* source;
    bool repeats;
  };
  const Case cases[] = {
      {"la casa la casa la casa la casa", "the house", true},
      {"la casa la casa la casa la casa", "the house the house the house the house", false},
      {"ja ja ja ja ja ja ja ja", "ha ha ha ha ha ha ha ha", false},
      {"la casa es roja", "the house is red", false},
      {"la casa es roja", "ha ha ha ha ha ha ha ha", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeRepeatsItself(Words(c.output), Words(c.source)), c.repeats) << c.output;
  }
  const std::vector<int32_t> loop = {5, 6, 5, 6, 5, 6, 5, 6, 1};
  const std::vector<int32_t> plain = {7, 8, 9, 1};
  EXPECT_TRUE(DecodeRepeatsItself(loop, plain));
  EXPECT_FALSE(DecodeRepeatsItself(plain, loop));
  EXPECT_FALSE(DecodeRepeatsItself(loop, loop));
}

}  // namespace
}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace tolvane
