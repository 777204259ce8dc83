#include "i18n/input/engine/hmm/internal/storage/combination_generator.h"

#include <cmath>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/fast_math.h"

namespace i18n_input::engine::hmm {
namespace combination_generator_test {

using ValueLists = CombinationGenerator::ValueLists;

ExpandedValue Value(uint64_t id, float score, bool complete) {
  ExpandedValue value;
  value.token.token_id = id;
  value.score = score;
  value.complete = complete;
  return value;
}

// A key's ids from position 0 on, e.g. "101 2".
std::string Ids(const ScoredKey& key) {
  std::string ids;
  for (const TokenValue& token : key.tokens) {
    if (!ids.empty()) ids += ' ';
    ids += std::to_string(token.token_id);
  }
  return ids;
}

std::vector<std::string> AllIds(const std::vector<ScoredKey>& keys) {
  std::vector<std::string> ids;
  for (const ScoredKey& key : keys) ids.push_back(Ids(key));
  return ids;
}

// One full reading (id i + 1) and one abbreviation (id 101 + i) per column:
// each key shows which lattice made it.
TEST(CombinationGeneratorTest, LatticesPerColumnCount) {
  const struct {
    int columns;
    std::vector<std::string> keys;
  } cases[] = {
      {1, {"1", "101"}},
      // all full, last full and first abbreviated, last abbreviated and first
      // full, all abbreviated
      {2, {"1 2", "1 102", "101 2", "101 102"}},
      // adds the last two abbreviated and the first full
      {3, {"1 2 3", "1 102 103", "101 2 3", "101 102 3", "101 102 103"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    ValueLists full, abbreviations;
    for (int i = 0; i < c.columns; ++i) {
      full.push_back({Value(i + 1, 0, true)});
      abbreviations.push_back({Value(101 + i, 0, false)});
    }
    std::vector<ScoredKey> keys;
    CombinationGenerator(full, abbreviations, 2, 1).Generate(&keys);
    EXPECT_EQ(AllIds(keys), c.keys);
    for (const ScoredKey& key : keys) {
      EXPECT_EQ(key.score, 1.0f);
      EXPECT_EQ(key.expansion_type, MutableDictionaryEntry::UNDEFINED);
      bool all = true;
      for (size_t i = 0; i < key.tokens.size(); ++i) {
        EXPECT_EQ(key.complete_flags[i], key.tokens[i].token_id < 100);
        all = all && key.complete_flags[i];
      }
      EXPECT_EQ(key.all_complete, all);
    }
  }
}

TEST(CombinationGeneratorTest, ScoresAreProductsOfWeights) {
  const ValueLists full = {{Value(1, std::log(0.5f), true), Value(2, std::log(0.25f), true)},
                           {Value(3, std::log(0.8f), true)}};
  std::vector<ScoredKey> keys;
  CombinationGenerator(full, ValueLists(), 2, 1).Generate(&keys);
  ASSERT_EQ(AllIds(keys), (std::vector<std::string>{"1 3", "2 3"}));
  EXPECT_EQ(keys[0].score, Exp(std::log(0.5f) + std::log(0.8f)));
  EXPECT_EQ(keys[1].score, Exp(std::log(0.25f) + std::log(0.8f)));
  EXPECT_NEAR(keys[0].score, 0.4f, 1e-4f);
}

// The same ids reached by two lattices appear once, with the score and flags
// of the lattice that reached them first (the full readings' best path).
TEST(CombinationGeneratorTest, FirstArrivalWinsAmongEqualIds) {
  const ValueLists full = {{Value(7, -1.0f, true)}};
  const ValueLists abbreviations = {{Value(7, 0.0f, false)}};
  std::vector<ScoredKey> keys;
  CombinationGenerator(full, abbreviations, 2, 1).Generate(&keys);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].score, Exp(-1.0f));
  EXPECT_TRUE(keys[0].all_complete);
}

// At most 20 keys: the best-scoring ones, handed out in id order.
TEST(CombinationGeneratorTest, KeepsTheTwentyBestInIdOrder) {
  ValueLists full(1);
  for (int id = 1; id <= 30; ++id) full[0].push_back(Value(id, id * 0.01f, true));
  std::vector<ScoredKey> keys;
  CombinationGenerator(full, ValueLists(), 2, 1).Generate(&keys);
  std::vector<std::string> expected;
  for (int id = 11; id <= 30; ++id) expected.push_back(std::to_string(id));
  EXPECT_EQ(AllIds(keys), expected);
}

TEST(CombinationGeneratorTest, DegenerateInputs) {
  std::vector<ScoredKey> keys;
  keys.emplace_back(std::vector<TokenValue>(1), std::vector<bool>{true}, 1.0f, true,
                    MutableDictionaryEntry::FUZZY);
  // No column: the output is left as it was.
  CombinationGenerator(ValueLists(), ValueLists(), 2, 1).Generate(&keys);
  EXPECT_EQ(keys.size(), 1u);

  // A second list of another length is not used.
  const ValueLists full = {{Value(1, 0, true)}, {Value(2, 0, true)}};
  CombinationGenerator(full, ValueLists{{Value(101, 0, false)}}, 2, 1).Generate(&keys);
  EXPECT_EQ(AllIds(keys), std::vector<std::string>{"1 2"});

  // An empty column leaves the lattices that use it without paths; the
  // others still count.
  const ValueLists abbreviations = {{Value(101, 0, false)}, {}};
  CombinationGenerator(full, abbreviations, 2, 1).Generate(&keys);
  EXPECT_EQ(AllIds(keys), (std::vector<std::string>{"1 2", "101 2"}));
  CombinationGenerator(ValueLists{{}}, ValueLists(), 2, 1).Generate(&keys);
  EXPECT_TRUE(keys.empty());
}

TEST(CombinationGeneratorTest, ComparatorOrdersByLengthThenIds) {
  const auto key = [](std::vector<uint64_t> ids, int16_t language, float score) {
    std::vector<TokenValue> tokens;
    for (uint64_t id : ids) {
      TokenValue token;
      token.token_id = id;
      token.language_id = language;
      tokens.push_back(token);
    }
    return ScoredKey(tokens, std::vector<bool>(ids.size(), true), score, true,
                     MutableDictionaryEntry::UNDEFINED);
  };
  const CombinationGenerator::ScoredKeyComparator less;
  EXPECT_TRUE(less(key({9}, 1, 0), key({1, 1}, 1, 0)));
  EXPECT_TRUE(less(key({1, 5}, 1, 0), key({2, 1}, 1, 0)));
  EXPECT_FALSE(less(key({2, 1}, 1, 0), key({1, 5}, 1, 0)));
  // Language and score play no part.
  EXPECT_FALSE(less(key({3, 4}, 1, 0.5f), key({3, 4}, 2, 0.1f)));
  EXPECT_FALSE(less(key({3, 4}, 2, 0.1f), key({3, 4}, 1, 0.5f)));
}

}  // namespace combination_generator_test
}  // namespace i18n_input::engine::hmm
