/*
 * Exercises the Darts double-array trie on a small set of keys: exact and prefix lookup, stepwise
 * traversal, loading from a raw copy of the array, and the refusal of unsorted keys. The fixture
 * builds one trie before each of its tests, with values_[i] belonging to keys_[i].
 */
#include <cstring>
#include <string>
#include <vector>

#include "darts_clone/darts.h"
#include "gtest/gtest.h"

namespace {

class DartsCloneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keys must be unique and in byte order.
    keys_ = {"a", "ab", "abc", "b", "bcd", "\xe3\x81\x82"};
    std::vector<const char*> ptrs;
    for (const std::string& k : keys_) ptrs.push_back(k.c_str());
    values_ = {10, 11, 12, 20, 21, 30};
    // The null lengths argument makes build read the keys as NUL-terminated strings.
    ASSERT_EQ(da_.build(ptrs.size(), ptrs.data(), nullptr, values_.data()), 0);
  }

  std::vector<std::string> keys_;
  std::vector<Darts::DoubleArray::value_type> values_;
  Darts::DoubleArray da_;
};

TEST_F(DartsCloneTest, ExactAndPrefixSearch) {
  for (size_t i = 0; i < keys_.size(); ++i) {
    EXPECT_EQ(da_.exactMatchSearch<Darts::DoubleArray::value_type>(keys_[i].c_str()),
              values_[i])
        << keys_[i];
  }
  // "bc" is only a step on the way to "bcd" and "abcd" runs past "abc"; neither is a key, so both
  // give -1.
  EXPECT_EQ(da_.exactMatchSearch<Darts::DoubleArray::value_type>("bc"), -1);
  EXPECT_EQ(da_.exactMatchSearch<Darts::DoubleArray::value_type>("abcd"), -1);

  Darts::DoubleArray::result_pair_type results[8];
  const size_t n = da_.commonPrefixSearch("abcde", results, 8);
  // The matches "a", "ab" and "abc" come shortest first, so index 2 holds the longest.
  ASSERT_EQ(n, 3u);
  EXPECT_EQ(results[0].value, 10);
  EXPECT_EQ(results[0].length, 1u);
  EXPECT_EQ(results[2].value, 12);
  EXPECT_EQ(results[2].length, 3u);
}

TEST_F(DartsCloneTest, TraverseResumesFromANode) {
  size_t node = 0, key_pos = 0;
  EXPECT_EQ(da_.traverse("ab", node, key_pos, 2), 11);
  EXPECT_EQ(key_pos, 2u);
  // traverse advances both node and key_pos. The node stays at "ab", but "c" is a new string that
  // must be read from its start.
  key_pos = 0;
  EXPECT_EQ(da_.traverse("c", node, key_pos, 1), 12);  // "ab" + "c"
  size_t root = 0;
  key_pos = 0;
  EXPECT_EQ(da_.traverse("bc", root, key_pos, 2), -1);  // a node without a value
  root = 0;
  key_pos = 0;
  EXPECT_EQ(da_.traverse("x", root, key_pos, 1), -2);  // no such edge
}

TEST_F(DartsCloneTest, ReadsItsImageFromACopy) {
  const size_t bytes = da_.total_size();
  // set_array refers to this memory without copying it, so image has to outlive copy.
  std::vector<char> image(bytes);
  std::memcpy(image.data(), da_.array(), bytes);
  Darts::DoubleArray copy;
  copy.set_array(image.data(), da_.size());
  EXPECT_EQ(copy.exactMatchSearch<Darts::DoubleArray::value_type>("bcd"), 21);
  EXPECT_EQ(copy.exactMatchSearch<Darts::DoubleArray::value_type>("\xe3\x81\x82"), 30);
}

TEST(DartsCloneBuildTest, RejectsUnsortedKeys) {
  const char* keys[] = {"b", "a"};
  Darts::DoubleArray da;
  EXPECT_THROW(da.build(2, keys), Darts::Details::Exception);
}

}  // namespace
