/*
 * Checks the word ids against literal values, their range, the refusal of bad descriptions, digit
 * folding and the hash's handling of leftover bytes. Each test builds a serialized description
 * with Spec and sets up a map from it, so the tests go through the same parsing and checks as real
 * callers. The literal ids catch a change in the hash or the reduction that comparisons between
 * words would miss.
 */
#include "nlp/common/word_id_map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "nlp/approx_map/approx_params.pb.h"
#include "tools/testing/log_capture.h"

namespace {

using tools::LogCapture;

// The default function name is the accepted one, so a test names a function only when it wants a
// refusal.
std::string Spec(int num_bits, bool map_digits, const std::string& function = "Thumbprint") {
  nlp::FingerprintVocabInfoProtocol info;
  info.set_num_bits(num_bits);
  info.set_map_digits(map_digits);
  info.set_fingerprint_function(function);
  return info.SerializeAsString();
}

TEST(WordIdSimpleFingerprintMapTest, PinnedIds) {
  WordIdSimpleFingerprintMap map(Spec(31, false));
  EXPECT_EQ(map.WordToId("a"), 652149548u);
  EXPECT_EQ(map.WordToId("abc"), 243400856u);
  EXPECT_EQ(map.WordToId("house"), 1510197856u);
  EXPECT_EQ(map.WordToId("translation"), 170068853u);
  // The empty word hashes to 0.
  EXPECT_EQ(ThumbprintHash64("", 0), 0u);
  // A hash of 0 leaves remainder 0 for every modulus, so the id is 5 at any accepted width.
  EXPECT_EQ(map.WordToId(""), 5u);
  EXPECT_EQ(WordIdSimpleFingerprintMap(Spec(32, false)).WordToId(""), 5u);
}

TEST(WordIdSimpleFingerprintMapTest, IdRanges) {
  WordIdSimpleFingerprintMap three(Spec(3, false));
  EXPECT_EQ(three.max_id(), 7u);
  // Six words compete for the three ids 5, 6 and 7, so the loop can check only the range, not that
  // the ids differ.
  for (const char* word : {"a", "b", "c", "house", "translation", "xyzzy"}) {
    const uint32_t id = three.WordToId(word);
    EXPECT_GE(id, 5u) << word;
    EXPECT_LE(id, 7u) << word;
  }
  WordIdSimpleFingerprintMap full(Spec(32, false));
  EXPECT_EQ(full.max_id(), 0xFFFFFFFFu);
  // Ids are the 64-bit hash modulo 4294967291, plus 5.
  const std::string word = "translation";
  EXPECT_EQ(full.WordToId(word),
            ThumbprintHash64(word.data(), word.size()) % 4294967291ULL + 5);
}

TEST(WordIdSimpleFingerprintMapTest, RefusedDescriptions) {
  struct Case {
    std::string spec;
    std::string message;
  };
  // Each description passes the checks that come before the one it aims at. Two bits, for example,
  // lie within 1 to 32 and come with a valid function name, so only the reserved-id check can
  // refuse them. The lower-case "thumbprint" shows that the name is compared exactly.
  const Case cases[] = {
      {Spec(2, true),
       "Number of bits for fingerprint insufficient to avoid collisions with reserved ids."},
      {Spec(0, true), "Invalid number of bits for fingerprint: 0"},
      {Spec(33, true), "Invalid number of bits for fingerprint: 33"},
      {Spec(31, true, "thumbprint"),
       "Invalid fingerprinting function, only 'Thumbprint' defined in "
       "'nlp/vesk/base/hash.h' is used."},
      {"\xff\xff", "Failed to parse spec string: \xff\xff Only serialized string of "
                   "FingerprintVocabInfoProtocol is supported."},
  };
  for (const Case& c : cases) {
    LogCapture log;
    WordIdSimpleFingerprintMap map;
    EXPECT_FALSE(map.Initialize(c.spec)) << c.message;
    EXPECT_TRUE(log.Contains(google::GLOG_ERROR, c.message)) << c.message;
  }
  // The constructor taking a description turns the false result of Initialize into a fatal check.
  EXPECT_DEATH(WordIdSimpleFingerprintMap map(Spec(2, true)), "Initialization failed.");
}

TEST(WordIdSimpleFingerprintMapTest, DigitFolding) {
  WordIdSimpleFingerprintMap folding(Spec(31, true));
  EXPECT_EQ(folding.MapDigits("2024"), "####");
  EXPECT_EQ(folding.MapDigits("3.5"), "#.#");
  EXPECT_EQ(folding.MapDigits("a1"), "a1");
  // Both years fold to "####" and so hash the same key. The single digit in A4 and A5 is left
  // alone, which keeps those ids apart.
  EXPECT_EQ(folding.WordToId("1999"), folding.WordToId("2024"));
  EXPECT_NE(folding.WordToId("A4"), folding.WordToId("A5"));
  WordIdSimpleFingerprintMap plain(Spec(31, false));
  EXPECT_NE(plain.WordToId("1999"), plain.WordToId("2024"));
}

TEST(WordIdSimpleFingerprintMapTest, EveryTailLengthAtAnyAddress) {
  WordIdSimpleFingerprintMap map(Spec(31, false));
  char buffer[32];
  for (const std::string word : {"abcd", "abcde", "abcdef", "abcdefg", "translation"}) {
    // Of three neighbouring start addresses at most one is a multiple of four, so unaligned reads
    // are exercised wherever the buffer lies. The words leave tails of 0, 1, 2, 3 and 3 bytes, and
    // the last one also fills a second block.
    for (int offset = 1; offset < 4; ++offset) {
      std::memcpy(buffer + offset, word.data(), word.size());
      EXPECT_EQ(map.WordToId(absl::string_view(buffer + offset, word.size())),
                map.WordToId(word))
          << word << " at offset " << offset;
    }
  }
  // Each tail byte counts.
  EXPECT_NE(map.WordToId("abcde"), map.WordToId("abcdf"));
  // Each pair differs in its last byte alone, which is the first, second or third byte of the
  // tail, so every case of the switch is covered.
  EXPECT_NE(map.WordToId("abcdef"), map.WordToId("abcdeg"));
  EXPECT_NE(map.WordToId("abcdefg"), map.WordToId("abcdefh"));
}

}  // namespace
