/*
 * Holds the word-wise coverage functions to bit-by-bit references, over sizes on both sides of a
 * 64-bit word's end. Cases supplies the bit strings, built plainly or with leftover ones past the
 * size, so that a function taking those bits for data fails. The copy is checked with operator==
 * and std::hash rather than with the code under test.
 */
#include "nlp/vesk/mt/coverage.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace vesk_mt {
namespace {

// "1" covered, "0" not.
std::vector<bool> Coverage(const std::string& bits) {
  std::vector<bool> coverage;
  for (char c : bits) coverage.push_back(c == '1');
  return coverage;
}

// The same bits with every bit past the size set in its last word (a
// vector shrunk after it was filled keeps them).
std::vector<bool> WithStaleBits(const std::string& bits) {
  // The 130 extra ones reach beyond the last word in use whatever the size, so the shrink leaves
  // ones behind the end.
  std::vector<bool> coverage(bits.size() + 130, true);
  coverage.resize(bits.size());
  for (size_t i = 0; i < bits.size(); ++i) coverage[i] = bits[i] == '1';
  return coverage;
}

// Returns `from` unchanged when it lies past the end, where NextWithBit gives the size; the scan
// test clamps for this.
int NextWithBitOneByOne(const std::vector<bool>& coverage, int from, bool covered) {
  const int n = static_cast<int>(coverage.size());
  while (from < n && coverage[from] != covered) ++from;
  return from;
}

const std::vector<std::string>& Cases() {
  static const auto* const cases = new std::vector<std::string>{
      "", "0", "1", "0110", "1111111", "0000000",
      // Across the first word's end.
      std::string(63, '1') + "0" + std::string(5, '1'),
      std::string(64, '1'), std::string(64, '0'), std::string(65, '1'),
      std::string(64, '0') + "1", std::string(130, '1') + "0",
      std::string(70, '0') + std::string(70, '1') + "0101"};
  return *cases;
}

TEST(CoverageTest, NextWithBitMatchesABitByBitScan) {
  for (const std::string& bits : Cases()) {
    for (const std::vector<bool>& coverage : {Coverage(bits), WithStaleBits(bits)}) {
      // Also starts at the size and one past it, where the answer must be the size.
      for (int from = 0; from <= static_cast<int>(bits.size()) + 1; ++from) {
        for (bool covered : {false, true}) {
          EXPECT_EQ(NextWithBit(coverage, from, covered),
                    std::min(NextWithBitOneByOne(coverage, from, covered),
                             static_cast<int>(bits.size())))
              << bits << " from " << from << " covered " << covered;
        }
      }
    }
  }
}

TEST(CoverageTest, EqualityIgnoresBitsPastTheSize) {
  for (const std::string& a : Cases()) {
    for (const std::string& b : Cases()) {
      const bool equal = a == b;
      EXPECT_EQ(CoverageEqual()(Coverage(a), Coverage(b)), equal) << a << " vs " << b;
      EXPECT_EQ(CoverageEqual()(WithStaleBits(a), Coverage(b)), equal) << a << " vs " << b;
    }
  }
}

TEST(CoverageTest, CopyMakesAnEqualCoverageOverAnyOther) {
  for (const std::string& from : Cases()) {
    for (const std::string& to : Cases()) {
      std::vector<bool> copy = WithStaleBits(to);
      // The target may be longer or shorter than the source, and its old ones must not show
      // through.
      CopyCoverage(Coverage(from), &copy);
      EXPECT_TRUE(copy == Coverage(from)) << from << " over " << to;
      EXPECT_EQ(std::hash<std::vector<bool>>()(copy), std::hash<std::vector<bool>>()(Coverage(from)))
          << from << " over " << to;
    }
  }
}

}  // namespace
}  // namespace vesk_mt
