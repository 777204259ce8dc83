#include "i18n/cjk/ja/i18n_ikuro/tokenizer/japanese_tokenizer.h"

#include <glog/logging.h>

#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_join.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/cjk/ja/i18n_ikuro/converter/connector.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/best_path_iterator.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/japanese_tokenizer_impl.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/reverse_codec.h"
#include "tools/ja_tokenizer_data/tiny_data_set.h"

namespace i18n_ikuro {
namespace tokenizer {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tools::ja_tokenizer_data::AlignedBytes;
using tools::ja_tokenizer_data::TinyDataSet;

// A tokenizer over a tiny data set, with the bytes it reads.
class Tiny {
 public:
  explicit Tiny(const TinyDataSet& data) {
    auto image = data.Build();
    CHECK(image.ok()) << image.status();
    bytes_ = std::make_unique<AlignedBytes>(*image);
    tokenizer_ = std::make_unique<JapaneseTokenizer>(bytes_->data(), bytes_->size(),
                                                     std::make_unique<ReverseDictionaryCodec>());
    CHECK(tokenizer_->ok());
  }

  const JapaneseTokenizer& tokenizer() const { return *tokenizer_; }

  // "surface/reading" of the best path's words, or "(none)".
  std::string Best(absl::string_view text, const std::vector<SegmentationConstraint>& c = {}) {
    std::vector<Node> nodes;
    if (!tokenizer_->Parse(text, c, &nodes)) return "(none)";
    return Words(nodes);
  }

  // Every path as "words = cost", best first.
  std::vector<std::string> All(absl::string_view text,
                               const std::vector<SegmentationConstraint>& c = {}) {
    std::vector<std::string> paths;
    auto iter = tokenizer_->ParseNBest(text, c);
    if (iter == nullptr) return paths;
    std::vector<Node> nodes;
    for (; !iter->Done(); iter->Next()) {
      iter->Get(&nodes);
      paths.push_back(Words(nodes) + " = " + std::to_string(iter->cost()));
    }
    return paths;
  }

  static std::string Words(const std::vector<Node>& nodes) {
    std::vector<std::string> words;
    for (const Node& n : nodes) words.push_back(n.surface + "/" + n.reading);
    return absl::StrJoin(words, " ");
  }

 private:
  std::unique_ptr<AlignedBytes> bytes_;
  std::unique_ptr<JapaneseTokenizer> tokenizer_;
};

SegmentationConstraint Constraint(int type, size_t pos, size_t length = 0,
                                  std::string reading = "") {
  SegmentationConstraint c;
  c.type = type;
  c.pos = pos;
  c.length = length;
  c.reading = std::move(reading);
  return c;
}

std::vector<std::string> BeginValues(const Lattice& lattice, size_t pos) {
  std::vector<std::string> values;
  for (const i18n_ikuro::Node* n = lattice.begin_nodes(pos); n != nullptr; n = n->bnext) {
    values.push_back(n->key + "/" + n->value + "/" + std::to_string(n->wcost));
  }
  return values;
}

TinyDataSet Words() {
  TinyDataSet data;
  data.words = {
      {"東", "ひがし", 3000, TinyDataSet::kNoun, TinyDataSet::kNoun},
      {"東", "とう_1", 1500, TinyDataSet::kNoun, TinyDataSet::kNoun},
      {"京", "きょう", 3000, TinyDataSet::kNoun, TinyDataSet::kNoun},
      {"東京", "とうきょう", 2000, TinyDataSet::kNoun, TinyDataSet::kNoun},
      {"都", "と", 1000, TinyDataSet::kNoun, TinyDataSet::kNoun},
      {"に", "に", 100, TinyDataSet::kParticle, TinyDataSet::kParticle},
      {"行く", "いく", 2500, TinyDataSet::kVerb, TinyDataSet::kVerb},
      {"テレビ", "てれび", 500, TinyDataSet::kNoun, TinyDataSet::kNoun},
      {"千葉", "ちば", 900, TinyDataSet::kNoun, TinyDataSet::kNoun},
      {"ab", "えーびー", 10, TinyDataSet::kNoun, TinyDataSet::kNoun},
      {"a", "えー", 5, TinyDataSet::kNoun, TinyDataSet::kNoun},
      {"b", "びー", 5, TinyDataSet::kNoun, TinyDataSet::kNoun},
  };
  return data;
}

TEST(JapaneseTokenizerTest, PathsComeBestFirstWithTheirCosts) {
  Tiny tiny(Words());
  EXPECT_EQ(tiny.Best("東京に行く"), "東京/とうきょう に/に 行く/いく");
  EXPECT_THAT(tiny.All("東京に行く"), ElementsAre("東京/とうきょう に/に 行く/いく = 4600",
                                                  "東/とう_1 京/きょう に/に 行く/いく = 7100",
                                                  "東/ひがし 京/きょう に/に 行く/いく = 8600"));
  // Equal costs: both paths are offered.
  EXPECT_THAT(tiny.All("ab"), ElementsAre("ab/えーびー = 10", "a/えー b/びー = 10"));

  // The first path costs what the Viterbi pass found for the sentence end.
  auto iter = tiny.tokenizer().ParseNBest("東京に行く", {});
  ASSERT_NE(iter, nullptr);
  EXPECT_EQ(iter->cost(), iter->lattice().eos_nodes()->cost);

  std::vector<Node> nodes;
  ASSERT_TRUE(tiny.tokenizer().Parse("東京に", {}, &nodes));
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].left_pos, "名詞,一般,*,*,*,*,*");
  EXPECT_EQ(nodes[1].right_pos, "助詞,格助詞,*,*,*,*,*");
  EXPECT_EQ(nodes[1].lid, TinyDataSet::kParticle);
}

TEST(JapaneseTokenizerTest, UnknownKatakanaAndNumberNodes) {
  Tiny tiny(Words());
  std::vector<Node> nodes;
  ASSERT_TRUE(tiny.tokenizer().Parse("☆", {}, &nodes));
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].reading, "☆");
  EXPECT_EQ(nodes[0].lid, 0);
  EXPECT_EQ(nodes[0].left_pos, "UNKNOWN,*,*,*,*,*,*,*");
  EXPECT_EQ(nodes[0].right_pos, "UNKNOWN,*,*,*,*,*,*,*");

  // A katakana word the dictionary knows is also a katakana run.
  auto iter = tiny.tokenizer().ParseNBest("テレビ", {});
  EXPECT_THAT(BeginValues(iter->lattice(), 0),
              ElementsAre("テレビ/てれび/500", "テレビ/てれび/100000"));
  // ー begins no run; ・ ends one.
  iter = tiny.tokenizer().ParseNBest("ーアイ・ウ", {});
  EXPECT_THAT(BeginValues(iter->lattice(), 0), ElementsAre("ー/ー/100000"));
  EXPECT_THAT(BeginValues(iter->lattice(), 3), ElementsAre("ア/ア/100000", "アイ/あい/100000"));

  // Digits get the number id, and so does a space right after a number;
  // adjacent numbers merge into one word.
  ASSERT_TRUE(tiny.tokenizer().Parse("12 3", {}, &nodes));
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].surface, "12 3");
  EXPECT_EQ(nodes[0].lid, TinyDataSet::kNumber);
  EXPECT_EQ(tiny.Best("☆ ☆"), "☆/☆  /  ☆/☆");
}

TEST(JapaneseTokenizerTest, UnknownWordsMergeUnlessABoundaryOrACaseChangeSplitsThem) {
  Tiny tiny(Words());
  EXPECT_EQ(tiny.Best("☆★"), "☆★/☆★");
  EXPECT_EQ(tiny.Best("☆★", {Constraint(SegmentationConstraint::BOUNDARY, 3)}), "☆/☆ ★/★");
  EXPECT_EQ(tiny.Best("xyZ"), "xy/xy Z/Z");
}

TEST(JapaneseTokenizerTest, KanjiNumbersAreForcedChains) {
  Tiny tiny(Words());
  std::vector<Node> nodes;
  ASSERT_TRUE(tiny.tokenizer().Parse("三百本", {}, &nodes));
  EXPECT_EQ(Tiny::Words(nodes), "三/さん 百/びゃく 本/ほん");
  EXPECT_EQ(nodes[0].lid, TinyDataSet::kKanjiNumber);
  EXPECT_EQ(nodes[2].lid, TinyDataSet::kCounter);
  EXPECT_EQ(nodes[2].left_pos, "名詞,接尾,助数詞,*,*,*,*,H");

  auto iter = tiny.tokenizer().ParseNBest("三百本", {});
  const Lattice& lattice = iter->lattice();
  const i18n_ikuro::Node* first = lattice.begin_nodes(0);
  ASSERT_EQ(first->wcost, 550);
  const i18n_ikuro::Node* second = first->next;
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->forced_prev, first);
  EXPECT_EQ(second->wcost, 0);
  // Every path through 百 as a number starts at 三.
  for (; !iter->Done(); iter->Next()) {
    iter->Get(&nodes);
    if (nodes.size() > 1 && nodes[1].reading == "びゃく") {
      EXPECT_EQ(nodes[0].reading, "さん");
    }
  }

  // Place names that start with a number word are no numbers.
  iter = tiny.tokenizer().ParseNBest("千葉", {});
  for (const i18n_ikuro::Node* n = iter->lattice().begin_nodes(0); n; n = n->bnext) {
    EXPECT_NE(n->wcost, 550) << n->key;
  }
  EXPECT_EQ(tiny.Best("千葉"), "千葉/ちば");
}

TEST(JapaneseTokenizerTest, NoBoundaryConstraintsKeepARunWhole) {
  Tiny tiny(Words());
  const std::vector<SegmentationConstraint> inside = {
      Constraint(SegmentationConstraint::NO_BOUNDARY, 1),
      Constraint(SegmentationConstraint::NO_BOUNDARY, 2)};
  auto iter = tiny.tokenizer().ParseNBest("abc", inside);
  // No word ends inside the run: a and ab are skipped, one unknown word
  // covers it.
  EXPECT_THAT(BeginValues(iter->lattice(), 0), ElementsAre("abc/abc/100000"));
  EXPECT_THAT(BeginValues(iter->lattice(), 1), IsEmpty());
  EXPECT_EQ(tiny.Best("abc", inside), "abc/abc");
  EXPECT_EQ(tiny.Best("abc"), "ab/えーびー c/c");
}

TEST(JapaneseTokenizerTest, CostsAfterTheSentenceStartAndWithoutPredecessors) {
  Tiny tiny(Words());
  // に pays the penalty right after the sentence start.
  EXPECT_THAT(tiny.All("に"), ElementsAre("に/に = 1251"));
  EXPECT_THAT(tiny.All("都"), ElementsAre("都/と = 1000"));

  // Inside a reading span 京 is a candidate although nothing ends before it.
  auto iter = tiny.tokenizer().ParseNBest(
      "東京", {Constraint(SegmentationConstraint::READING, 0, 6, "きょうと")});
  const i18n_ikuro::Node* kyou = iter->lattice().begin_nodes(3);
  ASSERT_NE(kyou, nullptr);
  EXPECT_EQ(kyou->cost, Connector::kMaxCost);
}

TEST(JapaneseTokenizerTest, HugeCostsClampInsteadOfOverflowing) {
  TinyDataSet data;
  data.words = {{"東", "とう", 30000, TinyDataSet::kNoun, TinyDataSet::kNoun},
                {"京", "きょう", 30000, TinyDataSet::kNoun, TinyDataSet::kNoun}};
  data.resolution = 65535;
  for (int rid = 0; rid < TinyDataSet::kPosCount; ++rid) {
    for (int lid = 0; lid < TinyDataSet::kPosCount; ++lid) data.costs[{rid, lid}] = 0xFF;
  }
  Tiny tiny(data);
  const std::vector<std::string> paths = tiny.All("東京");
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths[0], "東/とう 京/きょう = " + std::to_string(Connector::kMaxCost));
}

TEST(JapaneseTokenizerTest, InputLimitsAndBrokenData) {
  Tiny tiny(Words());
  std::vector<Node> nodes;
  EXPECT_FALSE(tiny.tokenizer().Parse("", {}, &nodes));
  EXPECT_EQ(tiny.tokenizer().ParseNBest("", {}), nullptr);
  EXPECT_EQ(tiny.tokenizer().ParseNBest(std::string(kMaxInputByteLength + 1, 'a'), {}), nullptr);
  EXPECT_NE(tiny.tokenizer().ParseNBest(std::string(kMaxInputByteLength, 'a'), {}), nullptr);
  // A last character cut short stays inside the text (it decodes to no
  // character, so the number test, which looks at decoded ones, holds).
  EXPECT_EQ(tiny.Best("☆\xE3\x81"), "☆/☆ \xE3\x81/\xE3\x81");

  const AlignedBytes garbage("not a data set");
  JapaneseTokenizer broken(garbage.data(), garbage.size(),
                           std::make_unique<ReverseDictionaryCodec>());
  EXPECT_FALSE(broken.ok());
  EXPECT_FALSE(broken.Parse("東京", {}, &nodes));
  EXPECT_EQ(broken.ParseNBest("東京", {}), nullptr);
  JapaneseTokenizer missing("/nonexistent/model.data", std::make_unique<ReverseDictionaryCodec>());
  EXPECT_FALSE(missing.ok());
  JapaneseTokenizer no_codec;
  auto image = Words().Build();
  ASSERT_TRUE(image.ok());
  const AlignedBytes bytes(*image);
  EXPECT_FALSE(no_codec.Init(bytes.data(), bytes.size(), nullptr));
  EXPECT_TRUE(
      no_codec.Init(bytes.data(), bytes.size(), std::make_unique<ReverseDictionaryCodec>()));
  EXPECT_TRUE(no_codec.Parse("東京", {}, &nodes));
}

TEST(JapaneseTokenizerTest, ReadingSpansForceTheCheapestSpelling) {
  Tiny tiny(Words());
  const auto span = [](size_t pos, size_t length, const char* reading) {
    return Constraint(SegmentationConstraint::READING, pos, length, reading);
  };
  // 東京 + 都 (3000) beats 東(とう_1) + 京 + 都 (5500) and the fallback.
  EXPECT_EQ(tiny.Best("東京都", {span(0, 9, "とうきょうと")}), "東京/とうきょう 都/と");
  EXPECT_EQ(tiny.Best("東京都に", {span(0, 9, "とうきょうと")}), "東京/とうきょう 都/と に/に");
  // Nothing spells it: the fallback word covers the span.
  std::vector<Node> nodes;
  ASSERT_TRUE(tiny.tokenizer().Parse("東京都", {span(0, 9, "みやこ")}, &nodes));
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].reading, "みやこ");
  EXPECT_EQ(nodes[0].left_pos, "UNKNOWN,*,*,*,*,*,*,*");

  // The chain is forced and, as the span ends the text, so is the end.
  auto iter = tiny.tokenizer().ParseNBest("東京都", {span(0, 9, "とうきょうと")});
  const Lattice& lattice = iter->lattice();
  const i18n_ikuro::Node* to = lattice.begin_nodes(6);
  while (to != nullptr && to->key != "都") to = to->bnext;
  ASSERT_NE(to, nullptr);
  ASSERT_NE(to->forced_prev, nullptr);
  EXPECT_EQ(to->forced_prev->key, "東京");
  EXPECT_EQ(to->forced_prev->next, to);
  EXPECT_EQ(lattice.eos_nodes()->forced_prev, to);
  // Words that spell part of the reading but no whole spelling stay free.
  for (const i18n_ikuro::Node* n = lattice.begin_nodes(0); n != nullptr; n = n->bnext) {
    if (n->key == "東") {
      EXPECT_EQ(n->next, nullptr);
    }
  }
  // Every path through the span goes through the chain.
  for (; !iter->Done(); iter->Next()) {
    iter->Get(&nodes);
    EXPECT_EQ(Tiny::Words(nodes), "東京/とうきょう 都/と");
  }
}

TEST(JapaneseTokenizerTest, ReadingSpanTiesGoToTheFirstEndInListOrder) {
  TinyDataSet data;
  data.words = {{"あい", "あい", 10, TinyDataSet::kNoun, TinyDataSet::kNoun},
                {"う", "う", 10, TinyDataSet::kNoun, TinyDataSet::kNoun},
                {"あ", "あ", 10, TinyDataSet::kNoun, TinyDataSet::kNoun},
                {"いう", "いう", 10, TinyDataSet::kNoun, TinyDataSet::kNoun}};
  Tiny tiny(data);
  const SegmentationConstraint span = Constraint(SegmentationConstraint::READING, 0, 9, "あいう");
  // Both spellings cost 20. Of the nodes ending the span, う was inserted
  // last and so heads the end list: its chain wins, on every run.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(tiny.Best("あいう", {span}), "あい/あい う/う");
}

}  // namespace
}  // namespace tokenizer
}  // namespace i18n_ikuro
