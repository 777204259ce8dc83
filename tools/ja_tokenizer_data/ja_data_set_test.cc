// The project's Japanese data set, built from Debian's mecab-ipadic data
// files, opens in place and answers lookups of hand-picked words.
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/cjk/ja/i18n_ikuro/base/mmap.h"
#include "i18n/cjk/ja/i18n_ikuro/converter/connector.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/dataset_reader.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/dictionary.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/kanji_number_parser.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/pos_matcher.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/reverse_codec.h"

namespace i18n_ikuro {
namespace tokenizer {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

// Opens the data set once for the whole suite and shares it through static members, which the
// tests only read. The order in the setup matters: the file is mapped, then split into its parts,
// and the dictionary is set up from one of those parts. The objects are kept until the process
// ends, so the mapping outlasts everything that reads from it.
class JapaneseDataSetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    mmap_ = new Mmap;
    ASSERT_TRUE(mmap_->Open(JA_DATA_SET));
    allocated_ = new AllocatedDataSet;
    data_set_ = new EmbeddedDataSet;
    ASSERT_TRUE(DeserializeEmbeddedDataSet(absl::string_view(mmap_->begin(), mmap_->size()),
                                           allocated_, data_set_));
    dictionary_ = new Dictionary;
    ASSERT_TRUE(dictionary_->Init(&codec_, data_set_->dictionary_data.data,
                                  static_cast<int32_t>(data_set_->dictionary_data.size)));
  }

  // "value (left POS)" of every token of `key`.
  static std::vector<std::string> Tokens(absl::string_view key) {
    struct Collect : Dictionary::Callback {
      const EmbeddedDataSet* data_set;
      std::vector<std::string> tokens;
      ResultType OnToken(absl::string_view, const dictionary::Token& token) override {
        // The token's left id is an index into pos_strings, which turns the number into a readable
        // part of speech. Returning LOOKUP_CONTINUE asks for the remaining tokens, so a key with
        // several readings or parts of speech yields several strings.
        tokens.push_back(absl::StrCat(token.value, " (", data_set->pos_strings[token.lid], ")"));
        return LOOKUP_CONTINUE;
      }
    } collect;
    collect.data_set = data_set_;
    // For a key that is not in the dictionary no token is delivered, and the result is an empty
    // list.
    dictionary_->LookupExact(key, &collect);
    return collect.tokens;
  }

  static inline const ReverseDictionaryCodec codec_;
  static inline Mmap* mmap_;
  static inline AllocatedDataSet* allocated_;
  static inline EmbeddedDataSet* data_set_;
  static inline Dictionary* dictionary_;
};

TEST_F(JapaneseDataSetTest, WordsHaveTheirReadingsAndPartsOfSpeech) {
  // Contains is used because a written form may have further tokens; only the expected one has to
  // be among them.
  EXPECT_THAT(Tokens("東京"), Contains("とうきょう (名詞,固有名詞,地域,一般,*,*,*)"));
  EXPECT_THAT(Tokens("日本語"), Contains("にほんご (名詞,一般,*,*,*,*,*)"));
  EXPECT_THAT(Tokens("猫"), Contains("ねこ (名詞,一般,*,*,*,*,*)"));
  EXPECT_THAT(Tokens("学校"), Contains("がっこう (名詞,一般,*,*,*,*,*)"));
  EXPECT_THAT(Tokens("食べる"), Contains("たべる (動詞,自立,*,*,一段,基本形,*)"));
  EXPECT_THAT(Tokens("美しい"), Contains("うつくしい (形容詞,自立,*,*,形容詞・イ段,基本形,*)"));
  // The reading is in hiragana even for a katakana word, but the long vowel mark ー stays as it is.
  EXPECT_THAT(Tokens("コンピュータ"), Contains("こんぴゅーた (名詞,一般,*,*,*,*,*)"));
  EXPECT_THAT(Tokens("は"), Contains("は (助詞,係助詞,*,*,*,*,は)"));
  // An exact lookup does not fall back to a shorter key: 東京 starts this text and is a word, yet
  // nothing may be found.
  EXPECT_THAT(Tokens("東京都庁舎の"), ElementsAre());
}

// Gathers the keys that are prefixes of a text. ElementsAre fixes their number and order, shortest
// first: 日, 日本, 日本語, and nothing longer, since 日本語を is not a key.
TEST_F(JapaneseDataSetTest, PrefixLookupFindsEveryKeyAtTheStart) {
  struct Keys : Dictionary::Callback {
    std::vector<std::string> keys;
    ResultType OnKey(absl::string_view key) override {
      keys.emplace_back(key);
      return LOOKUP_NEXT_KEY;
    }
  } keys;
  dictionary_->LookupPrefix("日本語を話す", &keys);
  EXPECT_THAT(keys.keys, ElementsAre("日", "日本", "日本語"));
  for (const std::string& key : keys.keys) EXPECT_TRUE(absl::StartsWith("日本語を話す", key));
}

TEST_F(JapaneseDataSetTest, PosTablesAndConnectionCosts) {
  POSMatcher matcher;
  ASSERT_TRUE(matcher.Init(data_set_->rule_ids, data_set_->pos_ranges));
  // A rule id is itself a POS id, so it can be looked up in pos_strings to see which part of
  // speech the rule was resolved to. The comma at the end of the expected prefix makes the last
  // field match as a whole.
  const uint16_t number = matcher.GetRuleId(POSMatcher::kNumberRule);
  EXPECT_TRUE(absl::StartsWith(data_set_->pos_strings[number], "名詞,数,"));
  const uint16_t counter = matcher.GetRuleId(POSMatcher::kCounterSuffixRule);
  EXPECT_TRUE(absl::StartsWith(data_set_->pos_strings[counter], "名詞,接尾,助数詞,"));
  EXPECT_TRUE(matcher.IsInRangeTable(POSMatcher::kCounterSuffixTable, counter));
  EXPECT_FALSE(matcher.IsInRangeTable(POSMatcher::kSentenceStartPenaltyTable, number));
  // The key is the written form and the reading joined by a tab, so the same counter with another
  // reading would be a separate entry.
  EXPECT_EQ(data_set_->counter_suffix_pronunciation_types.find("本\tほん")->value, "H");

  auto connector =
      Connector::Create(data_set_->connection_data.data, data_set_->connection_data.size, 1024);
  ASSERT_NE(connector, nullptr);
  // Samples the matrix in steps of 97 and 89 instead of visiting every pair. The unequal steps
  // take the samples off the diagonal: (0, 0), (0, 89), (97, 0), (97, 89) and so on.
  for (uint16_t rid = 0; rid < data_set_->pos_strings.size; rid += 97) {
    for (uint16_t lid = 0; lid < data_set_->pos_strings.size; lid += 89) {
      const int cost = connector->GetTransitionCost(rid, lid);
      // Both ways of asking for a cost must agree, and the value must fit the 16 bits that
      // connection costs are limited to.
      EXPECT_EQ(cost, connector->LookupCost(rid, lid));
      EXPECT_GE(cost, 0);
      EXPECT_LE(cost, 0xFFFF);
    }
  }
  // Valid left ids end at size - 1. One past the end must give kMaxCost and not the first cost of
  // the next row.
  EXPECT_EQ(connector->LookupCost(0, static_cast<uint16_t>(data_set_->pos_strings.size)),
            Connector::kMaxCost);
}

TEST_F(JapaneseDataSetTest, KanjiNumbersParseIntoReadings) {
  const KanjiNumberParser parser(*data_set_);
  // The cases cover sound changes (三百 as さん びゃく, 八百 as はっ ぴゃく), large units followed by a counter
  // (万円), and a reading shared out over two characters (一日 as つい たち). Two of them stop early: 屋 is
  // left over after 八百, and in 十日曜日 only 十 is taken, because 日 there starts 日曜日 and does not count
  // days.
  const struct {
    const char* text;
    const char* readings;
  } kCases[] = {
      {"二千三百四十五", "に せん さん びゃく よん じゅう ご"},
      {"三億五千万円", "さん おく ご せん まん えん"},
      {"八百屋", "はっ ぴゃく"},
      {"三本", "さん ぼん"},
      {"一日", "つい たち"},
      {"十日曜日", "じゅう"},
  };
  for (const auto& c : kCases) {
    std::vector<std::pair<absl::string_view, absl::string_view>> pieces;
    bool has_suffix;
    // A text that does not parse ends the test here, while a wrong reading is only recorded and
    // the remaining cases still run.
    ASSERT_TRUE(parser.Parse(c.text, &pieces, &has_suffix)) << c.text;
    std::vector<std::string> readings;
    for (const auto& piece : pieces) readings.emplace_back(piece.second);
    EXPECT_EQ(absl::StrJoin(readings, " "), c.readings) << c.text;
  }
}

}  // namespace
}  // namespace tokenizer
}  // namespace i18n_ikuro
