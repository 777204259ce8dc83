/*
 * Checks the reverse converter against a tiny dictionary built in memory, whose word costs make
 * the expected best paths easy to predict. The fixture builds the data set image, keeps its bytes
 * and opens a converter on them; the tests then compare readings, costs and segments. The run
 * constraints are checked on their own through the static method, which needs no data, and a last
 * test opens a converter on bytes that are no data set.
 */
#include "i18n/cjk/ja/i18n_ikuro/reverse_converter/japanese_reverse_converter.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tools/ja_tokenizer_data/tiny_data_set.h"

namespace i18n_ikuro {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using tokenizer::SegmentationConstraint;
using tools::ja_tokenizer_data::AlignedBytes;
using tools::ja_tokenizer_data::TinyDataSet;

class JapaneseReverseConverterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TinyDataSet data;
    // Each entry gives surface, reading, cost and the left and right ids. "To" and "20" cost only
    // 100, which makes them tempting pieces of "Tokyo" and "2024" if the run constraints failed.
    data.words = {
        {"東京", "とうきょう", 2000, TinyDataSet::kNoun, TinyDataSet::kNoun},
        {"東", "ひがし", 3000, TinyDataSet::kNoun, TinyDataSet::kNoun},
        {"京", "きょう", 3000, TinyDataSet::kNoun, TinyDataSet::kNoun},
        {"年", "ねん", 500, TinyDataSet::kCounter, TinyDataSet::kCounter},
        {"神", "かみ_2", 800, TinyDataSet::kNoun, TinyDataSet::kNoun},
        {"To", "とぅ", 100, TinyDataSet::kNoun, TinyDataSet::kNoun},
        {"20", "にじゅう", 100, TinyDataSet::kNumber, TinyDataSet::kNumber},
    };
    auto image = data.Build();
    ASSERT_TRUE(image.ok()) << image.status();
    bytes_ = std::make_unique<AlignedBytes>(*image);
    converter_ = std::make_unique<JapaneseReverseConverterImpl>(bytes_->data(), bytes_->size());
    ASSERT_TRUE(converter_->ok());
  }

  // The converter reads these bytes in place. Members are destroyed in reverse order of
  // declaration, so the converter goes first; keep bytes_ declared before it.
  std::unique_ptr<AlignedBytes> bytes_;
  std::unique_ptr<JapaneseReverseConverterImpl> converter_;
};

std::vector<size_t> ConstraintPositions(absl::string_view text, bool* ok) {
  std::vector<SegmentationConstraint> constraints;
  *ok =
      JapaneseReverseConverterImpl::CreateConstraintForConsecutiveAlphanumeric(text, &constraints);
  std::vector<size_t> positions;
  for (const auto& c : constraints) {
    EXPECT_EQ(c.type, SegmentationConstraint::NO_BOUNDARY);
    // The constraint builder sets only type and pos, so length must still have its default.
    EXPECT_EQ(c.length, 0u);
    positions.push_back(c.pos);
  }
  return positions;
}

TEST(AlphanumericRunsTest, EveryCharacterThatContinuesARunIsNoBoundary) {
  const struct {
    const char* text;
    std::vector<size_t> positions;
  } kCases[] = {
      {"abc123", {1, 2, 4, 5}},
      {"2024年", {1, 2, 3}},
      {"a1b2", {}},
      // Full-width digits continue ASCII ones.
      {"1２３", {1, 4}},
      {"ＡＢ", {3}},
      {"", {}},
  };
  for (const auto& c : kCases) {
    // Starts as the opposite of the expected result, so a call that leaves it unset is noticed;
    // the broken text below starts from true for the same reason.
    bool ok = false;
    EXPECT_EQ(ConstraintPositions(c.text, &ok), c.positions) << c.text;
    EXPECT_TRUE(ok) << c.text;
  }
  bool ok = true;
  // Scanning stops at the bad byte 2, so the constraint for "b" at 1 is kept and the "h" at 4 gets
  // none. The letter g is not a hex digit and therefore ends the \xFF escape.
  EXPECT_THAT(ConstraintPositions("ab\xFFgh", &ok), ElementsAre(1));
  EXPECT_FALSE(ok);
}

TEST_F(JapaneseReverseConverterTest, ReadingsKeepRunsWholeAndAccentMarks) {
  std::vector<std::string> readings;
  ASSERT_TRUE(converter_->ReverseConvert("東京", &readings));
  // Results are appended.
  ASSERT_TRUE(converter_->ReverseConvert("神", &readings));
  // The run Tokyo is not split at To, which the dictionary knows.
  ASSERT_TRUE(converter_->ReverseConvert("Tokyo", &readings));
  // 2024 stays one unit (no 20), and 年 may start a word.
  ASSERT_TRUE(converter_->ReverseConvert("2024年", &readings));
  // The "_2" in the dictionary reading comes through unchanged, and the runs that the dictionary
  // lacks, "Tokyo" and "2024", are read as they are written.
  EXPECT_THAT(readings, ElementsAre("とうきょう", "かみ_2", "Tokyo", "2024ねん"));
  EXPECT_FALSE(converter_->ReverseConvert("", &readings));
  EXPECT_FALSE(converter_->ReverseConvert(std::string(2049, 'a'), &readings));
  // The failed calls, one on empty text and one on 2049 letters, added nothing to the four
  // readings.
  EXPECT_EQ(readings.size(), 4u);
}

TEST_F(JapaneseReverseConverterTest, NBestReadingsAndCosts) {
  std::vector<std::string> readings;
  // Two paths only; equal readings are not merged.
  ASSERT_TRUE(converter_->ReverseConvert("東京", 3, &readings));
  // The single word costs 2000 and the two-word path at least 3000 + 3000 in word costs, hence the
  // order.
  EXPECT_THAT(readings, ElementsAre("とうきょう", "ひがしきょう"));
  std::vector<std::pair<std::string, int>> with_costs;
  ASSERT_TRUE(converter_->ReverseConvert("東京", 1, &with_costs));
  EXPECT_THAT(with_costs, ElementsAre(Pair("とうきょう", 2000)));
  readings.clear();
  // With no room for a result the call still succeeds, because the text has a path; the empty text
  // below has none and fails even for n = 0.
  EXPECT_TRUE(converter_->ReverseConvert("東京", 0, &readings));
  EXPECT_TRUE(converter_->ReverseConvert("東京", -1, &readings));
  EXPECT_THAT(readings, IsEmpty());
  EXPECT_FALSE(converter_->ReverseConvert("", 0, &readings));
}

TEST_F(JapaneseReverseConverterTest, SegmentsNeedValidText) {
  std::vector<std::vector<ResultSegment>> segmentations;
  ASSERT_TRUE(converter_->ReverseConvertToSegments("東京年", &segmentations));
  ASSERT_EQ(segmentations.size(), 1u);
  ASSERT_EQ(segmentations[0].size(), 2u);
  const ResultSegment& word = segmentations[0][0];
  EXPECT_EQ(word.reading, "とうきょう");
  EXPECT_EQ(word.surface, "東京");
  EXPECT_EQ(word.left_pos, "名詞,一般,*,*,*,*,*");
  EXPECT_EQ(word.lid, TinyDataSet::kNoun);
  EXPECT_EQ(segmentations[0][1].right_pos, "名詞,接尾,助数詞,*,*,*,*");

  ASSERT_TRUE(converter_->ReverseConvertToSegments("東京", 2, &segmentations));
  // One segmentation from the first call plus two from this one, since output is appended.
  EXPECT_EQ(segmentations.size(), 3u);

  // Not UTF-8: no segments, but a reading.
  const std::string broken = "東京\xFF";
  // The broken byte makes the constraint step fail, so nothing is appended. The plain reading
  // below ignores that failure and passes the byte through.
  EXPECT_FALSE(converter_->ReverseConvertToSegments(broken, 1, &segmentations));
  EXPECT_EQ(segmentations.size(), 3u);
  std::vector<std::string> readings;
  ASSERT_TRUE(converter_->ReverseConvert(broken, &readings));
  EXPECT_THAT(readings, ElementsAre("とうきょう\xFF"));
}

TEST(JapaneseReverseConverterBrokenDataTest, ConvertsNothing) {
  const AlignedBytes garbage("\0\0\0\x10garbage");
  JapaneseReverseConverterImpl converter(garbage.data(), garbage.size());
  EXPECT_FALSE(converter.ok());
  std::vector<std::string> readings;
  // The one-best and the n-best conversions both report failure and leave the output empty.
  EXPECT_FALSE(converter.ReverseConvert("東京", &readings));
  EXPECT_FALSE(converter.ReverseConvert("東京", 2, &readings));
  EXPECT_THAT(readings, IsEmpty());
}

}  // namespace
}  // namespace i18n_ikuro
