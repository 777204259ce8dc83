#include "translating/native_app/dictionary/segmented_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "tools/merged_dict/pair_package.h"
#include "translating/native_app/dictionary/test_dictionary.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

// The Chinese side of a Chinese-English package holding `words`.
std::unique_ptr<TestDictionary> ChineseDictionary(const std::vector<std::string>& words) {
  std::vector<tools::WordPair> pairs;
  for (const std::string& word : words) pairs.push_back({"w" + std::to_string(pairs.size()), word});
  auto files = tools::EnglishPairPackage("zh", i18n::languages::CHINESE, pairs);
  return std::make_unique<TestDictionary>(
      std::vector<std::string>{files["merged_dict_en_zh_25_both.bin"],
                               files["merged_dict_en_zh_25_from_zh.bin"]},
      "zh", "en");
}

// The segmenter's pieces of a text ("|" between the preprocessed words)
// cut again at the dictionary's words; "unchanged" when nothing changed.
TEST(CutAtDictionaryWordsTest, KeepsTheDictionarysWordsWhole) {
  const std::unique_ptr<TestDictionary> dictionary = ChineseDictionary(
      {"中国", "学校", "国学", "北京", "大学", "北京大学", "研究", "研究生", "生命", "命", "和平",
       "平等", "很", "多", "人", "ab中国", "学生", "公斤", "大米", "日", "月", "个"});
  ASSERT_TRUE(dictionary->ok());
  const struct {
    const char* text;
    const char* pieces;
    const char* cut;
  } kCases[] = {
      // Words cut into characters, or cut where another word starts.
      {"中国学校", "中|国|学|校", "中国|学校"},
      {"中国学校", "中|国学|校", "中国|学校"},
      // The longest word the pieces make; pieces outside words stay.
      {"北京大学好", "北京|大学|好", "北京大学|好"},
      {"今天中国", "今|天|中|国", "今|天|中国"},
      // Single characters cut no piece; a piece the segmenter did not cut
      // stays whole (as a Korean word between spaces does).
      {"很多人", "很多|人", "unchanged"},
      {"中国学校", "中国学校", "unchanged"},
      {"中国学校 北京大学", "中国学校|北京|大学", "中国学校|北京大学"},
      // The cut that covers the most; of cuts that cover as much, the
      // segmenter's.
      {"研究生命", "研究|生命", "unchanged"},
      {"研究生命", "研究生|命", "研究|生命"},
      {"和平等", "和平|等", "unchanged"},
      {"和平等", "和|平等", "unchanged"},
      // Pieces the text writes apart, or that are no pieces of its own,
      // are never joined, nor pieces of other scripts.
      {"中 国", "中|国", "unchanged"},
      {"中。国", "中|.|国", "unchanged"},
      {"ab中国", "ab|中|国", "ab|中国"},
      {"中国", "北|京", "unchanged"},
      {"", "", "unchanged"},
      // A piece right after a number's digit is cut as a run of its own: a
      // counter or a date's unit stands apart from the dictionary's word
      // after it; a piece without such a word stays whole.
      {"3月15日北京", "3|月|15|日北京", "3|月|15|日|北京"},
      {"5个学生", "5|个学生", "5|个|学生"},
      {"5公斤大米", "5|公斤大米", "5|公斤|大米"},
      {"北京15学校", "北京|15|学校", "unchanged"},
      {"3天气", "3|天气", "unchanged"},
      {"3 日北京", "3|日北京", "unchanged"},
      // A word the dictionary lacks after the counter or unit stays whole
      // beside it ("日上海" stayed one unknown word); without a known unit
      // before it the piece stays as it is.
      {"3月15日上海", "3|月|15|日上海", "3|月|15|日|上海"},
      {"5个上海人", "5|个上海人", "5|个|上海人"},
      {"5个学生上海", "5|个学生上海", "5|个|学生|上海"},
      {"3上海", "3|上海", "unchanged"},
      {"3天上海", "3|天上海", "unchanged"},
      {"3月15日天津", "3|月|15|日天津", "3|月|15|日|天津"},
      {"3月15日天津", "3|月|15|日|天|津", "unchanged"},
  };
  for (const auto& c : kCases) {
    std::vector<absl::string_view> pieces = absl::StrSplit(c.pieces, '|', absl::SkipEmpty());
    const absl::optional<std::vector<std::string>> cut =
        CutAtDictionaryWords(dictionary->state(), c.text, pieces);
    EXPECT_EQ(cut.has_value() ? absl::StrJoin(*cut, "|") : "unchanged", c.cut)
        << c.text << " " << c.pieces;
  }
}

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
