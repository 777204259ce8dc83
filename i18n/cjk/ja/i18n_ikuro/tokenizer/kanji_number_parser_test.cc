/*
 * Checks the kanji number parser against a small data set built in memory, and the two reading
 * functions on literal input. The fixture's Load writes the data set to an image, reads it back
 * and builds the parser from it, so each parser test must call Load before Parse. The Parse helper
 * turns pieces, readings and the suffix flag into one string, which lets a table of cases compare
 * whole results.
 */
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/kanji_number_parser.h"

#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "gtest/gtest.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/dataset_reader.h"
#include "tools/ja_tokenizer_data/data_set_writer.h"
#include "tools/lm_image/aligned_image.h"

namespace i18n_ikuro {
namespace tokenizer {
namespace {

using tools::ja_tokenizer_data::DataSetWriter;

// Readings by id: 0 "", 1-9 the digits, 10-12 せん ひゃく じゅう,
// 13-15 ちょう おく まん, 16 か (日), 17 がつ (月), 18 びゃく.
const std::vector<std::string> kReadings = {
    "",     "いち",   "に",     "さん",   "よん", "ご",   "ろく", "なな", "はち",  "きゅう",
    "せん", "ひゃく", "じゅう", "ちょう", "おく", "まん", "か",   "がつ", "びゃく"};

class KanjiNumberParserTest : public ::testing::Test {
 protected:
  // The order of `small_units` becomes the array order that the parser enforces, while the reading
  // ids depend on the text alone: 千 gets 10, 百 gets 11 and anything else 12.
  void Load(const std::vector<std::string>& small_units) {
    DataSetWriter w;
    w.kanji_number_readings = kReadings;
    const char* digits[] = {"一", "二", "三", "四", "五", "六", "七", "八", "九"};
    // The id i + 1 is the digit's index in kReadings, since index 0 holds the empty reading.
    for (int i = 0; i < 9; ++i) w.kanji_number_digits.push_back({digits[i], i + 1});
    for (const std::string& unit : small_units) {
      w.kanji_number_small_units.push_back({unit, unit == "千" ? 10 : unit == "百" ? 11 : 12});
    }
    w.kanji_number_big_units = {{"兆", 13}, {"億", 14}, {"万", 15}};
    w.kanji_number_suffixes = {{"日", 16}, {"月", 17}};
    w.kanji_number_euphonic_rules = {{3 << 16 | 11, 3 << 16 | 18}};  // 三百: さん びゃく
    image_ = std::make_unique<tools::lm_image::AlignedImage>(*w.Write());
    // A failed ASSERT leaves only Load, not the calling test, and parser_ then keeps its earlier
    // state.
    ASSERT_TRUE(DeserializeEmbeddedDataSet(image_->view(), &allocated_, &data_set_));
    parser_ = KanjiNumberParser(data_set_);
  }

  // "piece:reading ..." and whether a suffix was taken; "none" without a number.
  std::string Parse(const std::string& text) {
    // The pieces view into `text`, so they are joined into an owned string before returning.
    std::vector<std::pair<absl::string_view, absl::string_view>> pieces;
    bool has_suffix = false;
    if (!parser_.Parse(text, &pieces, &has_suffix)) return "none";
    std::vector<std::string> out;
    for (const auto& [piece, reading] : pieces) out.push_back(absl::StrCat(piece, ":", reading));
    return absl::StrJoin(out, " ") + (has_suffix ? " +suffix" : "");
  }

  std::unique_ptr<tools::lm_image::AlignedImage> image_;
  AllocatedDataSet allocated_;
  EmbeddedDataSet data_set_;
  // Declared last and so destroyed first, before the data set that it views.
  KanjiNumberParser parser_;
};

TEST_F(KanjiNumberParserTest, ParsesNumbersWithUnitsAndSuffixes) {
  Load({"千", "百", "十"});
  const struct {
    const char* text;
    const char* expected;
  } kCases[] = {
      {"二千三百四十五", "二:に 千:せん 三:さん 百:びゃく 四:よん 十:じゅう 五:ご"},
      {"千", "千:せん"},
      {"千千", "千:せん"},  // a unit does not repeat
      {"三億五千万", "三:さん 億:おく 五:ご 千:せん 万:まん"},
      {"万", "none"},  // a big unit needs a group before it
      {"十日", "十:じゅう 日:か +suffix"},
      {"十日曜", "十:じゅう"},
      {"五月曜日", "五:ご"},
      {"五月", "五:ご 月:がつ +suffix"},
      {"三百", "三:さん 百:びゃく"},  // the euphonic rule
      {"かな", "none"},
      {"a一", "none"},
      {"", "none"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Parse(c.text), c.expected) << c.text;
  std::vector<KanjiNumberParser::Item> items;
  // Seven characters of three bytes each make 21; 円 is neither digit nor unit and is not counted.
  EXPECT_EQ(parser_.PrefixMatchKanjiNumber("二千三百四十五円", &items), 21u);
  EXPECT_EQ(items.size(), 7u);
}

TEST_F(KanjiNumberParserTest, UnitsMustFollowTheirArrayOrder) {
  Load({"十", "百", "千"});
  // 千 is the last unit here, so after 二千 no unit may follow: 三 is still taken as the final digit,
  // 百 is left over, and the euphonic rule finds no pair to change.
  EXPECT_EQ(Parse("二千三百"), "二:に 千:せん 三:さん");
}

TEST(ReadingFunctionsTest, RemoveAccentInfo) {
  const struct {
    const char* reading;
    const char* expected;
  } kCases[] = {
      {"はし_1|わたる_0", "はしわたる"},
      {"かみ_2", "かみ"},
      {"かみ", "かみ"},
      {"a_b_c", "a_b"},
      {"||", ""},
      {"", ""},
  };
  for (const auto& c : kCases) {
    // Old content shows that the output is cleared, even for an empty reading.
    std::string out = "stale";
    RemoveAccentInfo(c.reading, &out);
    EXPECT_EQ(out, c.expected) << c.reading;
  }
}

TEST(ReadingFunctionsTest, SplitNodes) {
  Node whole{"箸", "はし", "L", "R", 3, 4};
  Node split{"橋渡る", "はし|わた|る", "L", "R", 3, 4};
  std::vector<Node> out;
  SplitNodes({whole, split}, &out);
  // One node is kept whole and the other gives three; the check must stop the test before out[3]
  // is read.
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].surface, "箸");
  EXPECT_EQ(out[0].lid, 3);
  const struct {
    const char* surface;
    const char* reading;
    const char* pos;
  } kExpected[] = {{"橋渡る", "はし", "L"}, {"*", "わた", "L"}, {"*", "る", "R"}};
  for (int i = 0; i < 3; ++i) {
    // The offset of 1 skips the unsplit node at out[0].
    EXPECT_EQ(out[i + 1].surface, kExpected[i].surface);
    EXPECT_EQ(out[i + 1].reading, kExpected[i].reading);
    EXPECT_EQ(out[i + 1].left_pos, kExpected[i].pos);
    EXPECT_EQ(out[i + 1].right_pos, kExpected[i].pos);
    EXPECT_EQ(out[i + 1].lid, 0);
    EXPECT_EQ(out[i + 1].rid, 0);
  }
}

}  // namespace
}  // namespace tokenizer
}  // namespace i18n_ikuro
