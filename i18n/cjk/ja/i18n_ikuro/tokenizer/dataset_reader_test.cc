/*
 * Tests the reader that turns a tokenizer data set image into views, arrays and sorted maps, along
 * with the rule matcher and the map type that work on such data. A writer builds the images, apart
 * from two short strings laid out by hand, and AlignedImage places the bytes at a chosen
 * alignment. The read then fills an EmbeddedDataSet that points into both the image and the
 * AllocatedDataSet, so each test keeps all three alive while it checks. Failures are checked
 * through the exact error lines, from the innermost reader outwards.
 */
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/dataset_reader.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tools/ja_tokenizer_data/data_set_writer.h"
#include "tools/lm_image/aligned_image.h"
#include "tools/testing/log_capture.h"

namespace i18n_ikuro {
namespace tokenizer {
namespace {

using ::testing::ElementsAre;
using tools::ja_tokenizer_data::DataSetWriter;
using tools::lm_image::AlignedImage;

// Puts at least one entry in each part of the image, so a test that reads or cuts it passes
// through all of them. It also holds an empty POS string, a range table without ranges, and
// counter suffixes that are out of byte order.
DataSetWriter FullWriter() {
  DataSetWriter w;
  w.dictionary = "dict!";         // 5 bytes: 3 bytes of padding follow
  w.connection = "conn\x01\x02";  // no padding follows
  w.pos_strings = {"名詞,一般", ""};
  w.rule_ids = {1, 2, 3};
  w.range_tables = {{{1, 2}, {5, 9}}, {}};
  // In UTF-8 本 begins with byte E6 and 個 with E5, so sorting by key swaps these two entries.
  w.counter_suffixes = {{"本\tほん", "H"}, {"個\tこ", "K"}};
  w.kanji_number_readings = {"", "いち", "せん"};
  w.kanji_number_big_units = {{"万", 7}};
  w.kanji_number_small_units = {{"千", 2}, {"百", 3}};
  w.kanji_number_euphonic_rules = {{0x00030002, 0x00030004}, {0x00010002, 0x00010005}};
  w.kanji_number_digits = {{"一", 1}, {"二", 4}};
  w.kanji_number_suffixes = {{"日", 8}};
  return w;
}

TEST(DataSetReaderTest, ReadsEveryView) {
  const std::string bytes = *FullWriter().Write();
  // The first 16 bytes are the length 5, the five characters, three zero bytes that bring 9 up to
  // 12, and the length 6 of the next chunk. The literal is split after \x05 because the d of
  // "dict" is a hex digit and would otherwise join the escape. The explicit 16 keeps the embedded
  // NULs.
  EXPECT_EQ(bytes.substr(0, 16), std::string("\0\0\0\x05"
                                             "dict!\0\0\0\0\0\0\x06",
                                             16));
  const AlignedImage image(bytes);
  AllocatedDataSet allocated;
  EmbeddedDataSet data_set;
  ASSERT_TRUE(DeserializeEmbeddedDataSet(image.view(), &allocated, &data_set));
  EXPECT_EQ(std::string(data_set.dictionary_data.data, data_set.dictionary_data.size), "dict!");
  EXPECT_EQ(std::string(data_set.connection_data.data, data_set.connection_data.size),
            "conn\x01\x02");
  ASSERT_EQ(data_set.pos_strings.size, 2u);
  EXPECT_STREQ(data_set.pos_strings[0], "名詞,一般");
  EXPECT_STREQ(data_set.pos_strings[1], "");
  // Reads one element more than the three ids written, which is where the appended terminator must
  // stand.
  EXPECT_THAT(std::vector<uint16_t>(data_set.rule_ids, data_set.rule_ids + 4),
              ElementsAre(1, 2, 3, 0xFFFF));
  // Tables of 2 and 0 ranges: range, range, terminator, terminator.
  EXPECT_EQ(data_set.pos_ranges[0], &allocated.pos_ranges[0]);
  // Table 0 fills slots 0 and 1 and its terminator slot 2, so table 1 starts at slot 3. Being
  // empty, it consists of its terminator alone, and a scan of it stops at once.
  EXPECT_EQ(data_set.pos_ranges[1], &allocated.pos_ranges[3]);
  EXPECT_EQ(data_set.pos_ranges[2], nullptr);
  EXPECT_EQ(allocated.pos_ranges[1].upper, 9);
  EXPECT_EQ(allocated.pos_ranges[2].lower, 0xFFFF);
  EXPECT_EQ(allocated.pos_ranges[3].upper, 0xFFFF);

  const auto& suffixes = data_set.counter_suffix_pronunciation_types;
  ASSERT_EQ(suffixes.size(), 2u);
  EXPECT_EQ(suffixes.begin[0].key, "個\tこ");  // sorted by the writer
  EXPECT_EQ(suffixes.find("本\tほん")->value, "H");
  // The lookup compares whole keys: 本 is just the part before the tab of a stored key, so it is
  // not found.
  EXPECT_EQ(suffixes.find("本"), suffixes.end);
  ASSERT_EQ(data_set.kanji_number_readings.size, 3u);
  EXPECT_STREQ(data_set.kanji_number_readings[2], "せん");
  ASSERT_EQ(data_set.kanji_number_small_units.size, 2u);
  EXPECT_EQ(data_set.kanji_number_small_units[1].key, "百");  // in match order
  EXPECT_EQ(data_set.kanji_number_big_units[0].value, 7);
  EXPECT_EQ(data_set.kanji_number_euphonic_rules.find(0x00030002)->value, 0x00030004u);
  // The key lies between two values in use but is not itself stored, and a miss yields the end
  // pointer rather than a neighbour.
  EXPECT_EQ(data_set.kanji_number_euphonic_rules.find(0x00030003),
            data_set.kanji_number_euphonic_rules.end);
  EXPECT_EQ(data_set.kanji_number_digits.find("二")->value, 4);
  EXPECT_EQ(data_set.kanji_number_suffixes.size(), 1u);
}

// With all counts zero the plain arrays have null data and size 0, but the two terminated arrays
// still hold their terminator. A caller can therefore scan rule_ids and pos_ranges without testing
// for emptiness first.
TEST(DataSetReaderTest, EmptyDataSet) {
  const AlignedImage image(*DataSetWriter().Write());
  AllocatedDataSet allocated;
  EmbeddedDataSet data_set;
  ASSERT_TRUE(DeserializeEmbeddedDataSet(image.view(), &allocated, &data_set));
  EXPECT_EQ(data_set.pos_strings.data, nullptr);
  EXPECT_EQ(data_set.pos_strings.size, 0u);
  EXPECT_EQ(data_set.kanji_number_readings.data, nullptr);
  EXPECT_EQ(data_set.kanji_number_big_units.data, nullptr);
  EXPECT_EQ(data_set.kanji_number_small_units.size, 0u);
  EXPECT_EQ(data_set.rule_ids[0], 0xFFFF);
  EXPECT_EQ(data_set.pos_ranges[0], nullptr);
  EXPECT_TRUE(data_set.counter_suffix_pronunciation_types.empty());
  EXPECT_TRUE(data_set.kanji_number_euphonic_rules.empty());
  EXPECT_TRUE(data_set.kanji_number_digits.empty());
  EXPECT_TRUE(data_set.kanji_number_suffixes.empty());
}

// Reads `bytes` (placed `offset` bytes past a 4-aligned address) and returns
// the error lines logged.
std::vector<std::string> Errors(const std::string& bytes, size_t offset = 0) {
  const AlignedImage image(bytes, offset);
  AllocatedDataSet allocated;
  EmbeddedDataSet data_set;
  tools::LogCapture log;
  EXPECT_FALSE(DeserializeEmbeddedDataSet(image.view(), &allocated, &data_set));
  return log.Texts(google::GLOG_ERROR);
}

// Each case cuts or alters an image so that a different reader fails, and ElementsAre fixes the
// number and the order of the lines as well as their text.
TEST(DataSetReaderTest, ReportsEachFailureFromTheInnerReaderOut) {
  const std::string full = *FullWriter().Write();
  EXPECT_THAT(Errors(full + "x"), ElementsAre("Unknown data chunk is present"));
  // The length itself is still read from the shifted image. The chunk data then starts 2 + 4 = 6
  // bytes past an aligned address, which is not a multiple of 4.
  EXPECT_THAT(Errors(full, 2), ElementsAre("Array is not aligned at 4 byte boundary",
                                           "Failed to read the dictionary chunk"));
  // Seven bytes hold the 4-byte length and three of the five characters.
  EXPECT_THAT(Errors(full.substr(0, 7)),
              ElementsAre("Cannot read 5 bytes from source of length 3",
                          "Failed to read an array of char of size 5",
                          "Failed to read array of char", "Failed to read the dictionary chunk"));
  // Ten bytes hold the length, the five characters and one of the three padding bytes.
  EXPECT_THAT(Errors(full.substr(0, 10)), ElementsAre("Cannot read 3 bytes from source of length 1",
                                                      "Failed to skip padding: padding size = 3"));

  DataSetWriter five_rules;
  five_rules.rule_ids = {1, 2, 3, 4, 5};
  const std::string rules = *five_rules.Write();
  // The image ends after the fourth rule id.
  const size_t end = rules.find(std::string("\0\x04\0\x05", 4)) + 2;
  // The index in the message counts from zero: ids 0 to 3 are read, and the fifth, index 4, finds
  // no bytes.
  EXPECT_THAT(Errors(rules.substr(0, end)),
              ElementsAre("2 bytes are expected for uint16. Actual = 0 bytes",
                          "Failed to read rule ID (4/5)"));

  // Counts that the bytes left cannot hold fail before anything is reserved.
  std::string huge_count(12, '\0');
  // The eight zero bytes before this are two empty chunks, which need no padding, so the POS
  // string count sits at offset 8. The value 0xFFFFFFF0 is 4294967280.
  huge_count.replace(8, 4, "\xFF\xFF\xFF\xF0");  // the POS string count
  EXPECT_THAT(Errors(huge_count), ElementsAre("A count of 4294967280 does not fit the 0 bytes left",
                                              "Failed to read the POS string array chunk"));
  std::string unterminated(12, '\0');
  // The explicit length is needed because the count starts with NUL bytes, which would end a plain
  // C string. One string could fit in the three bytes that follow, so the count is accepted and
  // the search for the NUL is what fails.
  unterminated.replace(8, 4, std::string("\0\0\0\x01", 4));
  unterminated += "abc";
  EXPECT_THAT(Errors(unterminated),
              ElementsAre("A string of the data set has no NUL before the end of the image",
                          "Failed to read 0-th C-string of an array of C-strings",
                          "Failed to read the POS string array chunk"));
}

TEST(DataSetReaderTest, EveryCutOfAnImageFails) {
  const std::string full = *FullWriter().Write();
  // Stops short of the full size, so each image is a proper prefix. Even the longest one lacks the
  // last byte of the final uint16.
  for (size_t size = 0; size < full.size(); ++size) {
    const AlignedImage image(full.substr(0, size));
    AllocatedDataSet allocated;
    EmbeddedDataSet data_set;
    tools::LogCapture log;
    EXPECT_FALSE(DeserializeEmbeddedDataSet(image.view(), &allocated, &data_set)) << size;
  }
}

// The matcher needs at least 28 rules and 28 tables. The cases step just below each limit in turn,
// and add none at all and more than enough.
TEST(POSMatcherTest, RefusesTablesTooShortForTheRulesTheTokenizerReads) {
  const struct {
    size_t rules, tables;
    bool ok;
  } kCases[] = {{28, 28, true}, {27, 28, false}, {28, 27, false}, {0, 0, false}, {40, 30, true}};
  for (const auto& c : kCases) {
    DataSetWriter w;
    // Rule i gets id 100 + i, so an id read back shows which index was used.
    for (size_t i = 0; i < c.rules; ++i) w.rule_ids.push_back(static_cast<uint16_t>(100 + i));
    w.range_tables.assign(c.tables, {{3, 5}});
    const AlignedImage image(*w.Write());
    AllocatedDataSet allocated;
    EmbeddedDataSet data_set;
    ASSERT_TRUE(DeserializeEmbeddedDataSet(image.view(), &allocated, &data_set));
    POSMatcher matcher;
    tools::LogCapture log;
    EXPECT_EQ(matcher.Init(data_set.rule_ids, data_set.pos_ranges), c.ok)
        << c.rules << " " << c.tables;
    if (!c.ok) {
      // After a refused Init the matcher answers as if it had no rules and no tables, even for the
      // inputs that would match in the accepted cases.
      EXPECT_EQ(matcher.GetRuleId(POSMatcher::kUnknownRule), POSMatcher::kTerminator);
      EXPECT_FALSE(matcher.IsInRangeTable(POSMatcher::kCounterSuffixTable, 4));
      continue;
    }
    // Id 127 is index 27, the last one that a table of 28 rules holds.
    EXPECT_EQ(matcher.GetRuleId(POSMatcher::kCounterSuffixRule), 127);
    // An index equal to the number of rules lands on the terminator.
    EXPECT_EQ(matcher.GetRuleId(c.rules), POSMatcher::kTerminator);
    EXPECT_TRUE(matcher.IsInRangeTable(POSMatcher::kCounterSuffixTable, 4));
    // The tables hold the single range 3 to 5, so 4 is inside and 6 is not.
    EXPECT_FALSE(matcher.IsInRangeTable(POSMatcher::kCounterSuffixTable, 6));
    EXPECT_FALSE(matcher.IsInRangeTable(c.tables, 4));
  }
}

// The search follows the query byte by byte while some key still begins with what was read, and
// the prefix reached must itself be a key. With a and abc, the query abd gets as far as ab, which
// is no key, and the result is none: it does not fall back to a. With a and ab, the same query
// gives ab.
TEST(EmbeddedMapTest, LongestPrefixMatchTakesTheDeepestContinuedPrefix) {
  using Entry = KeyAndValue<absl::string_view, uint16_t>;
  const struct {
    std::vector<Entry> entries;  // sorted
    const char* query;
    const char* match;  // null: none
  } kCases[] = {
      {{{"a", 1}, {"abc", 2}}, "abd", nullptr},
      {{{"a", 1}, {"ab", 2}}, "abd", "ab"},
      {{{"a", 1}}, "abd", "a"},
      {{{"a", 1}}, "", nullptr},
      {{{"", 0}, {"a", 1}}, "", ""},
      {{}, "a", nullptr},
      {{{"\xE5", 1}, {"\xE5\x8D\x81", 2}}, "\xE5\x8D\x81\xE6", "\xE5\x8D\x81"},  // 十 then more
  };
  for (const auto& c : kCases) {
    EmbeddedMap<absl::string_view, uint16_t> map;
    // The map borrows the vector's storage, and an empty vector gives equal begin and end
    // pointers.
    map.begin = c.entries.data();
    map.end = c.entries.data() + c.entries.size();
    const Entry* found = map.LongestPrefixMatch(c.query);
    if (c.match == nullptr) {
      EXPECT_EQ(found, map.end) << c.query;
    } else {
      ASSERT_NE(found, map.end) << c.query;
      EXPECT_EQ(found->key, c.match);
    }
  }
}

}  // namespace
}  // namespace tokenizer
}  // namespace i18n_ikuro
