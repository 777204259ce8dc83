/*
 * Builds charts from small tablets and compares the lattice, the longest phrase starts and the
 * zone and wall numbers with fixed values. TabletBuilder supplies the sentence and its phrases; a
 * test that needs filtered phrases, empty entries or annotations edits a copy of its tablet before
 * Reset. Outgoing edges are compared as label texts, in the order they leave a node, so a change
 * of edge order fails too.
 */
#include "nlp/vesk/mt/chart.h"

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "nlp/vesk/mt/test_support.h"

namespace vesk_mt {
namespace {

using testing::TabletBuilder;

std::vector<std::string> OutTargets(const Chart& chart, int node) {
  std::vector<std::string> out;
  for (const auto* edge : chart.Backbone()[node]->out_edges()) out.push_back(edge->value().Label());
  return out;
}

TEST(ChartTest, IdentityPhrasesGiveOneEdgePerWord) {
  TabletBuilder t("a b c");
  t.Identities();
  Chart chart{ChartSpec()};
  chart.Reset(t.tablet());
  ASSERT_EQ(chart.Backbone().size(), 4u);
  EXPECT_EQ(chart.edges().size(), 3u);
  EXPECT_EQ(chart.longest_start(), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(chart.longest_source_phrase(), 1);
  // No rift tokens are set, so the three words share zone 1 between the markers' 0 and 2. Without
  // groups each wall is n + 2 = 5.
  EXPECT_EQ(chart.rift(), (std::vector<int>{0, 1, 1, 1, 2}));
  EXPECT_EQ(chart.wall(), (std::vector<int>{5, 5, 5, 5, 5}));
  EXPECT_EQ(OutTargets(chart, 1), (std::vector<std::string>{"SRC: b TRG: b SPAN: 1 2"}));
  EXPECT_EQ(chart.begin_edge().Label(), "SRC: <S> TRG: <S> SPAN: -1 0");
  EXPECT_EQ(chart.end_edge().Label(), "SRC: </S> TRG: </S> SPAN: 3 4");
  EXPECT_EQ(chart.end_edge().trg->s2t_alignment, 1u);
  EXPECT_EQ(chart.end_edge().trg->src_words, std::vector<std::string>{"</S>"});
  // The marker phrases carry a zero per feature weight.
  EXPECT_EQ(chart.begin_edge().trg->ffs.dense(), (std::vector<double>{0, 0}));
  EXPECT_EQ(chart.FFs().size(), 2u);
}

TEST(ChartTest, EdgesFollowTheTabletAndSkipFilteredPhrases) {
  Chart chart{ChartSpec()};
  {
    TabletBuilder t("a b c");
    // y is added first and scores better, yet x comes out first below: edges follow the tablet's
    // own order, not that of adding or of scores.
    t.Phrase("a", "y", -1).Phrase("a", "x", -2).Phrase("a b", "xy", -3);
    t.Phrase("b c d", "long", -1);  // longer than the words left
    t.Phrase("c", "z", -1);
    PhraseTablet tablet = t.tablet();
    TrgPhrase filtered;
    filtered.words = {"f"};
    filtered.filter_reason = TrgPhrasePB::SUBSUMED;
    tablet[SrcPhrase{{"b", "c"}}][filtered] = 5;  // only filtered targets
    tablet[SrcPhrase{{"b"}}];                      // no targets at all
    chart.Reset(tablet);
  }  // the chart keeps its own copy of the tablet
  EXPECT_EQ(OutTargets(chart, 0),
            (std::vector<std::string>{"SRC: a TRG: x SPAN: 0 1", "SRC: a TRG: y SPAN: 0 1",
                                      "SRC: a b TRG: xy SPAN: 0 2"}));
  EXPECT_TRUE(OutTargets(chart, 1).empty());
  // Word 0 starts "a b" (2), word 1 has just an empty and a filtered entry (0), word 2 starts "c"
  // (1). The longest source phrase is still 3, because "b c d" counts although it fits no span.
  EXPECT_EQ(chart.longest_start(), (std::vector<int>{2, 0, 1}));
  EXPECT_EQ(chart.longest_source_phrase(), 3);
  EXPECT_EQ(chart.Backbone()[0]->out_edges()[0]->value().cost, -2.0f);
  EXPECT_EQ(chart.Backbone()[2]->in_degree(), 1);
}

TEST(ChartTest, AnEmptySentence) {
  TabletBuilder t("");
  Chart chart{ChartSpec()};
  chart.Reset(t.tablet());
  EXPECT_EQ(chart.Backbone().size(), 1u);
  EXPECT_TRUE(chart.edges().empty());
  // With n = 0 just the two markers are left, in zones 0 and 1, with walls of n + 2 = 2.
  EXPECT_EQ(chart.rift(), (std::vector<int>{0, 1}));
  EXPECT_EQ(chart.wall(), (std::vector<int>{2, 2}));
  EXPECT_EQ(chart.end_edge().start, 0);
  EXPECT_EQ(chart.end_edge().end, 1);
}

TEST(ChartTest, RiftTokensOpenZonesOfTheirOwn) {
  ChartSpec spec;
  ChartSpec::Config* config = spec.add_config();
  config->set_label(testing::Pair().text());
  config->add_rift_tokens(",");
  config->add_extra_rift_tokens(";");
  config->add_extra_rift_tokens(",");
  ChartSpec::Config* other = spec.add_config();
  other->set_label("mttrain_srclang=fr,mttrain_trglang=de");
  // "b" is a rift token of the other pair, so it must not split "b c" here.
  other->add_rift_tokens("b");
  Chart chart(spec);
  TabletBuilder t("a , b c ; d");
  t.Identities();
  chart.Reset(t.tablet());
  // Each rift token stands alone: the words get 1 2 3 3 4 5 and the end marker 6. Listing ","
  // twice changes nothing.
  EXPECT_EQ(chart.rift(), (std::vector<int>{0, 1, 2, 3, 3, 4, 5, 6}));
}

TEST(ChartTest, GroupsSplitZonesAndSetWalls) {
  const struct {
    const char* name;
    std::vector<int> groups;  // -1: no annotation, -2: an annotation without labels
    std::vector<int> rift, wall;
  } kCases[] = {
      {"two groups", {1, 1, 2, 2}, {0, 1, 1, 2, 2, 3}, {2, 1, 0, 1, 0, 0}},
      // A word without an annotation of its own takes the next word's.
      {"first word borrows", {-1, 1, 2, 2}, {0, 1, 1, 2, 2, 3}, {2, 1, 0, 1, 0, 0}},
      {"no annotations", {-1, -1, -1, -1}, {0, 1, 1, 1, 1, 2}, {6, 6, 6, 6, 6, 6}},
      {"no labels is group 0", {-2, 1, 1, 1}, {0, 1, 2, 2, 2, 3}, {1, 0, 2, 1, 0, 0}},
  };
  // In the last case the group rises from 0 to 1 before "b", so "a" is a group of its own: its
  // wall is 0, the begin marker's is that group's size, 1, and "b c d" count down 2 1 0.
  for (const auto& c : kCases) {
    TabletBuilder t("a b c d");
    t.Identities();
    PhraseTablet tablet = t.tablet();
    for (size_t i = 0; i < c.groups.size(); ++i) {
      if (c.groups[i] == -1) continue;
      nlp::TokenAnnotation* annotation = tablet.preproc.mutable_tokens(i)->add_annotations();
      annotation->set_type(nlp::TokenAnnotation::RIFT_GROUPS);
      if (c.groups[i] >= 0) annotation->add_labels()->set_position(c.groups[i]);
    }
    Chart chart{ChartSpec()};
    chart.Reset(tablet);
    EXPECT_EQ(chart.rift(), c.rift) << c.name;
    EXPECT_EQ(chart.wall(), c.wall) << c.name;
  }
}

TEST(ChartDeathTest, TwoEntriesOfOnePairEndTheProcess) {
  ChartSpec spec;
  spec.add_config()->set_label("mttrain_srclang=en,mttrain_trglang=de");
  // The same pair with its keys swapped: the ids match though the texts differ, and the
  // constructor alone ends the process.
  spec.add_config()->set_label("mttrain_trglang=de,mttrain_srclang=en");
  EXPECT_DEATH(Chart{spec}, "duplicate key: ");
}

}  // namespace
}  // namespace vesk_mt
