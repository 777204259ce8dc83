/*
 * Checks the builder on a four-word lexicon small enough to reckon by hand. One test shifts the
 * costs and compares the total of every short word sequence before and after, so a changed ranking
 * shows up as an uneven offset. The other shifts the same lexicon, builds an image from rule and
 * number tables written inline, and reads it back through the tokenizer's own classes. ShiftCosts
 * rewrites the lexicon in place, so anything needed from before the shift has to be copied first.
 */
#include "tools/ja_tokenizer_data/ja_data_set_builder.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gtest/gtest.h"
#include "i18n/cjk/ja/i18n_ikuro/converter/connector.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/dataset_reader.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/dictionary.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/kanji_number_parser.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/reverse_codec.h"
#include "tools/lm_image/aligned_image.h"

namespace tools {
namespace ja_tokenizer_data {
namespace {

// Ids 0 (sentence start and end), 1 and 2. 猫 and 本 gain 60 when they
// follow each other (a bias of 30 per word makes up for it); 鳥 gains 90 when
// it follows itself.
JapaneseLexicon SmallLexicon() {
  JapaneseLexicon lexicon;
  lexicon.pos_strings = {"BOS/EOS,*", "名詞,一般,*", "名詞,接尾,助数詞,*"};
  // Each row is a right id and each column a left id. The negative entries make the shift move
  // connection costs as well as word costs.
  lexicon.matrix = {0,    -200, 300,  //
                    -100, 10,   50,   //
                    50,   60,   20};
  // Going from 猫 to 本 and back costs -50 - 40 plus the connections 20 and 10, which is -60 for two
  // words. 鳥 after itself costs -100 + 10 = -90, which would call for a bias of 90 if it took part
  // in the search.
  lexicon.words = {{"猫", "ねこ", -50, 1, 2},
                   {"本", "ほん", -40, 2, 1},
                   {"犬", "いぬ", 20, 1, 1},
                   {"鳥", "とり", -100, 1, 1}};
  return lexicon;
}

// The cost of every sequence of up to three words, sentence start and end
// included.
std::vector<int64_t> PathCosts(const JapaneseLexicon& lexicon) {
  const int n = static_cast<int>(lexicon.pos_strings.size());
  std::vector<int64_t> costs;
  // Records a sequence before its extensions, so the order of the results depends only on the
  // number of words: three words give 3 + 9 + 27 = 39 costs. The test below relies on that order
  // to pair up two runs.
  std::function<void(int, int, int64_t)> walk = [&](int depth, int rid, int64_t cost) {
    // The connection to the sentence end (left id 0) goes into the recorded cost only; longer
    // sequences continue from `cost` without it.
    if (depth > 0) costs.push_back(cost + lexicon.matrix[rid * n + 0]);
    if (depth == 3) return;
    for (const DictionaryEntry& w : lexicon.words) {
      walk(depth + 1, w.rid, cost + lexicon.matrix[rid * n + w.lid] + w.cost);
    }
  };
  walk(0, 0, 0);
  return costs;
}

TEST(ShiftCostsTest, KeepsTheOrderOfPathsWithTheLeastBias) {
  JapaneseLexicon lexicon = SmallLexicon();
  // 鳥 is taken out of the comparison because its cost is raised to 0, so paths through it do not
  // move by the common amount. The copy is made before the shift changes `lexicon`.
  JapaneseLexicon without_bird = lexicon;
  without_bird.words.pop_back();
  const std::vector<int64_t> before = PathCosts(without_bird);
  auto shift = ShiftCosts(&lexicon);
  ASSERT_TRUE(shift.ok());
  EXPECT_EQ(shift->word_bias, 30);
  EXPECT_EQ(shift->clamped_words, 1);
  EXPECT_EQ(lexicon.words.back().cost, 0);  // 鳥, left out and raised
  // Removing 鳥 here leaves the same three words as in `before`, so both cost lists have the same
  // paths in the same order.
  lexicon.words.pop_back();
  EXPECT_EQ(shift->clamped_connections, 0);
  for (int cost : lexicon.matrix) EXPECT_GE(cost, 0);
  for (const auto& w : lexicon.words) EXPECT_GE(w.cost, 0);
  const std::vector<int64_t> after = PathCosts(lexicon);
  ASSERT_EQ(after.size(), before.size());
  // Every path of k words changes by the same constant plus k times the bias.
  size_t i = 0;
  int64_t constant = 0;
  // Walks in the same order as PathCosts, so `i` always names the path being visited and `depth`
  // is its number of words.
  std::function<void(int)> check = [&](int depth) {
    if (depth > 0) {
      // With the bias taken off, the phi and q terms of the inner words cancel and leave phi(0) -
      // q(0), whatever the path. The first path supplies that constant and the others must match
      // it.
      const int64_t delta = after[i] - before[i] - shift->word_bias * depth;
      if (i == 0) constant = delta;
      EXPECT_EQ(delta, constant) << i;
      ++i;
    }
    if (depth == 3) return;
    for (size_t w = 0; w < lexicon.words.size(); ++w) check(depth + 1);
  };
  check(0);
}

TEST(BuildJapaneseDataSetTest, TheImageOpensAndAnswers) {
  JapaneseLexicon lexicon = SmallLexicon();
  ASSERT_TRUE(ShiftCosts(&lexicon).ok());
  std::string rules;
  // Rules 0 to 27 all need an entry, as the failing build with only rule 0 shows further down.
  // Rule 27 is then given again, and the matcher is expected to return the id from that later
  // line.
  for (int rule = 0; rule < 28; ++rule) absl::StrAppend(&rules, "rule ", rule, " 名詞,一般\n");
  rules += "# counters\nrule 27 名詞,接尾,助数詞\nrange 27 名詞,接尾\nrange 0 名詞,接尾\n";
  // The euphonic line turns さん + ほん into さん + ぼん. The counter type H is tied to ほ, the first kana
  // of ほん, which is why 本 with that reading is expected to have type H.
  const std::string kanji =
      "digit 三 さん\nsmall 百 ひゃく\nsuffix 本 ほん\neuphonic さん ほん さん ぼん\n"
      "counter_type H ほ\n";
  auto image = BuildJapaneseDataSet(lexicon, rules, kanji);
  ASSERT_TRUE(image.ok()) << image.status();
  EXPECT_EQ(*BuildJapaneseDataSet(lexicon, rules, kanji), *image);  // byte for byte

  const lm_image::AlignedImage aligned(*image);
  i18n_ikuro::tokenizer::AllocatedDataSet allocated;
  i18n_ikuro::tokenizer::EmbeddedDataSet data_set;
  ASSERT_TRUE(
      i18n_ikuro::tokenizer::DeserializeEmbeddedDataSet(aligned.view(), &allocated, &data_set));
  i18n_ikuro::tokenizer::POSMatcher matcher;
  ASSERT_TRUE(matcher.Init(data_set.rule_ids, data_set.pos_ranges));
  EXPECT_EQ(matcher.GetRuleId(27), 2);
  // The prefix 名詞,接尾 fits POS id 2 (名詞,接尾,助数詞) but not id 1 (名詞,一般).
  EXPECT_TRUE(matcher.IsInRangeTable(27, 2));
  EXPECT_FALSE(matcher.IsInRangeTable(27, 1));
  EXPECT_EQ(data_set.counter_suffix_pronunciation_types.find("本\tほん")->value, "H");

  const i18n_ikuro::tokenizer::ReverseDictionaryCodec codec;
  i18n_ikuro::tokenizer::Dictionary dictionary;
  ASSERT_TRUE(dictionary.Init(&codec, data_set.dictionary_data.data,
                              static_cast<int32_t>(data_set.dictionary_data.size)));
  struct Collect : i18n_ikuro::tokenizer::Dictionary::Callback {
    std::vector<std::string> values;
    ResultType OnToken(absl::string_view, const i18n_ikuro::dictionary::Token& token) override {
      values.push_back(token.value + "/" + std::to_string(token.lid));
      return LOOKUP_CONTINUE;
    }
  } collect;
  dictionary.LookupExact("犬", &collect);
  EXPECT_EQ(collect.values, std::vector<std::string>{"いぬ/1"});

  auto connector = i18n_ikuro::Connector::Create(data_set.connection_data.data,
                                                 data_set.connection_data.size, 1024);
  ASSERT_NE(connector, nullptr);
  for (int r = 0; r < 3; ++r) {
    // The comparison is with the shifted matrix, since `lexicon` was rewritten before the build;
    // each cost must come back exactly.
    for (int l = 0; l < 3; ++l) EXPECT_EQ(connector->LookupCost(r, l), lexicon.matrix[r * 3 + l]);
  }
  const i18n_ikuro::tokenizer::KanjiNumberParser parser(data_set);
  std::vector<std::pair<absl::string_view, absl::string_view>> pieces;
  bool has_suffix;
  // 三 reads さん and 本 reads ほん on its own, so ぼん as the second piece proves that the euphonic rule
  // was applied.
  ASSERT_TRUE(parser.Parse("三本", &pieces, &has_suffix));
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[1].second, "ぼん");
  EXPECT_TRUE(has_suffix);

  EXPECT_FALSE(BuildJapaneseDataSet(lexicon, "rule 0 名詞,一般\n", kanji).ok());  // rules missing
  // Fails because no POS string of the lexicon starts with 動詞; repeating a rule number is not the
  // cause, as rule 27 is repeated above.
  EXPECT_FALSE(BuildJapaneseDataSet(lexicon, rules + "rule 3 動詞\n", kanji).ok());
  // A digit line without its reading must be refused.
  EXPECT_FALSE(BuildJapaneseDataSet(lexicon, rules, "digit 三\n").ok());
}

}  // namespace
}  // namespace ja_tokenizer_data
}  // namespace tools
