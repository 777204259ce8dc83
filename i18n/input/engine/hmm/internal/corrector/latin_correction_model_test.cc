/*
 * Types units into an input lattice, corrects vertices and compares the edges with strings that
 * hold span, text, type and score together. The fixture keeps the input, the vertex map and the
 * correction lattice in step: Type adds an input vertex, Correct makes its correction vertex and
 * records the mapping, and ResetFrom cuts them back along with the model. A vertex typed but not
 * corrected stays unmapped, which one test uses on purpose. Expected scores follow from the unit
 * scores and the two penalties below.
 */
#include "i18n/input/engine/hmm/internal/corrector/latin_correction_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"

namespace i18n_input::engine::hmm {
namespace latin_correction_model_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

// A swap costs 0.6 of this, -3, while the other typo corrections cost the full -5.
constexpr float kPenalty = -5;
constexpr float kCasePenalty = -4;

// In this setting float_5 is the case penalty, flag_3 turns replacements on and flag_4 turns case
// conversions on.
proto::CorrectionModelSetting Setting(const std::string& alphabet, bool replacements,
                                      bool case_conversions) {
  proto::CorrectionModelSetting setting;
  setting.set_typo_score(kPenalty);
  setting.set_float_5(kCasePenalty);
  setting.set_correction_chars(alphabet);
  setting.set_flag_3(replacements);
  setting.set_flag_4(case_conversions);
  return setting;
}

// "from-to text type score" of an edge.
std::string Describe(const CorrectionEdge& edge) {
  // The type prints as its number: 2 is a swap, 4 a missing unit, 8 an excess one and 16 a
  // replacement or case change. StrCat writes floats with six significant digits, which hides the
  // rounding of 0.6f.
  return absl::StrCat(edge.from, "-", edge.to, " ", edge.text, " ", edge.correction_type, " ",
                      edge.score);
}

// Typing into an input lattice and correcting vertex by vertex, as the
// auto-corrector does: each corrected input vertex is mapped to the
// correction vertex made for it.
class LatinCorrectionModelTest : public ::testing::Test {
 public:
  LatinCorrectionModelTest() { input_.set_in_edge_limit(8); }
  // testing::Test leaves TestBody pure virtual; this empty body lets a test create the fixture as
  // a plain object.
  void TestBody() override {}

  // One step: a confident unit `text` and unconfident alternatives.
  void Type(const std::string& text, float score, const std::vector<std::string>& others = {}) {
    const int16_t from = static_cast<int16_t>(last_);
    ++last_;
    // The confident unit goes in before its alternatives, and the path tests expect it at index 0.
    ASSERT_TRUE(input_.AddEdge(InputEdge(score, score, true, kCharacterInput, text, text, from,
                                         static_cast<int16_t>(last_))));
    for (const std::string& other : others) {
      ASSERT_TRUE(input_.AddEdge(InputEdge(score - 3, score - 3, false, kCharacterInput, other,
                                           text, from, static_cast<int16_t>(last_))));
    }
  }
  // The edges made for vertex v, described.
  std::vector<std::string> Correct(LatinCorrectionModel& model, int v) {
    model.CorrectInputVertex(input_, separators_, map_, v, &corrections_);
    // Recorded after correcting, and needed before the next vertex: edges that start at an
    // unmapped vertex are left out.
    map_.Set(v, static_cast<int>(corrections_.size() - 1));
    return Described(corrections_.back());
  }
  static std::vector<std::string> Described(const std::vector<CorrectionEdge>& edges,
                                            int only_type = -1) {
    std::vector<std::string> out;
    for (const CorrectionEdge& edge : edges) {
      // Checked before the type filter, so edges left out of the result are verified too. A word
      // edge still at distance 0 would fail here if it were offered.
      EXPECT_EQ(edge.edit_distance, 1.0f) << Describe(edge);
      EXPECT_TRUE(edge.start_new_root);
      if (only_type < 0 || edge.correction_type == only_type) out.push_back(Describe(edge));
    }
    return out;
  }
  // The replacement and case-conversion edges of correction vertex c.
  std::vector<std::string> ReplacementEdgesAt(int c) { return Described(corrections_[c], kReplacement); }
  CorrectionEdge EdgeWithText(int c, const std::string& text) {
    for (const CorrectionEdge& edge : corrections_[c]) {
      if (edge.text == text) return edge;
    }
    ADD_FAILURE() << "no edge " << text << " at " << c;
    // ADD_FAILURE does not stop the test, so a default edge is returned to let the caller go on.
    return CorrectionEdge();
  }
  // Drops the input from vertex v on, as the engine and the corrector do.
  void ResetFrom(LatinCorrectionModel& model, int v) {
    input_.ResetFrom(v);
    last_ = v - 1;
    // Must run before the map forgets v, since the new size is v's correction vertex: if 3 maps to
    // 3, vertices 0 to 2 remain. It needs v to have been corrected.
    corrections_.resize(map_.SourceToCorrection(v));
    map_.ResetFromSourceVertex(v);
    model.ResetFrom(v);
  }

  InputLattice input_;
  int last_ = 0;
  SeparatorManager separators_;
  VertexMap map_;
  // Starts with one empty vertex, the counterpart of input vertex 0, so the first corrected vertex
  // gets index 1.
  CorrectionLattice corrections_ = CorrectionLattice(1);
};

TEST_F(LatinCorrectionModelTest, ExcessSwappedMissingAndReplacedUnits) {
  for (bool replacements : {true, false}) {
    SCOPED_TRACE(replacements);
    // A new fixture for each round, as the input typed in the first round would otherwise still be
    // there in the second.
    LatinCorrectionModelTest fixture;
    LatinCorrectionModel model(Setting("x", replacements, false));
    fixture.Type("b", -1);
    std::vector<std::string> at_1 = {"0-1 xb 4 -6"};
    if (replacements) at_1.push_back("0-1 x 16 -6");
    EXPECT_THAT(fixture.Correct(model, 1), UnorderedElementsAreArray(at_1));

    fixture.Type("A", -2);
    std::vector<std::string> at_2 = {"0-2 b 8 -6", "0-2 Ab 2 -6", "1-2 xA 4 -7"};
    if (replacements) at_2.push_back("0-2 bx 16 -8");
    EXPECT_THAT(fixture.Correct(model, 2), UnorderedElementsAreArray(at_2));
  }
}

TEST_F(LatinCorrectionModelTest, ReplacementsSkipLettersTypedAtTheVertex) {
  LatinCorrectionModel model(Setting("xy", true, false));
  Type("b", -1);
  Correct(model, 1);
  // The unconfident "x" counts as typed at vertex 2, so "bx" is skipped and "by" at -2 - 1 - 5 =
  // -8 is left.
  Type("A", -2, {"x"});
  Correct(model, 2);
  EXPECT_THAT(ReplacementEdgesAt(2), ElementsAre("0-2 by 16 -8"));
}

TEST_F(LatinCorrectionModelTest, EqualUnitsAreNotSwapped) {
  LatinCorrectionModel model(Setting("", false, false));
  Type("a", -1);
  Correct(model, 1);
  Type("a", -2);
  // The remaining edge drops the second "a" and keeps the first one's score, -1 - 5 = -6; keeping
  // the second would give -7.
  EXPECT_THAT(Correct(model, 2), ElementsAre("0-2 a 8 -6"));
}

// The edges read 0-1 though they span two units: with input vertex 1 skipped, input vertex 2 gets
// correction vertex 1.
TEST_F(LatinCorrectionModelTest, EdgesFromAnUnmappedVertexAreNotMade) {
  LatinCorrectionModel model(Setting("x", false, false));
  Type("b", -1);
  Type("a", -2);
  // Vertex 1 was never corrected, so nothing can start there (no "xa").
  EXPECT_THAT(Correct(model, 2), UnorderedElementsAreArray({"0-1 b 8 -6", "0-1 ab 2 -6"}));
}

TEST_F(LatinCorrectionModelTest, LowerCaseWordsAreOfferedInUpperCase) {
  LatinCorrectionModel model(Setting("", false, true));
  Type("c", -1);
  EXPECT_THAT(Correct(model, 1), ElementsAre("0-1 C 16 -5"));
  Type("a", -2);
  Correct(model, 2);
  EXPECT_THAT(ReplacementEdgesAt(2), ElementsAre("0-2 CA 16 -7", "1-2 A 16 -6"));
  Type("t", -3);
  Correct(model, 3);
  // The word pays one case penalty, -1 - 2 - 3 - 4 = -10, and "T" alone is -3 - 4 = -7.
  EXPECT_THAT(ReplacementEdgesAt(3), ElementsAre("0-3 CAT 16 -10", "2-3 T 16 -7"));

  // The whole word's input, last unit first.
  std::vector<lib::lattice::EdgeStub> path;
  ASSERT_TRUE(model.GetReversedOriginalInputPath(input_, separators_, EdgeWithText(3, "CAT"), &path));
  EXPECT_THAT(path, ElementsAre(lib::lattice::EdgeStub{3, 0}, lib::lattice::EdgeStub{2, 0},
                                lib::lattice::EdgeStub{1, 0}));
}

TEST_F(LatinCorrectionModelTest, UpperCaseWordsOfferOnlyTheirFirstLetterInLowerCase) {
  LatinCorrectionModel model(Setting("", false, true));
  Type("C", -1);
  EXPECT_THAT(Correct(model, 1), ElementsAre("0-1 c 16 -1"));
  Type("A", -2);
  Correct(model, 2);
  Type("T", -3);
  Correct(model, 3);
  EXPECT_THAT(ReplacementEdgesAt(2), IsEmpty());
  EXPECT_THAT(ReplacementEdgesAt(3), IsEmpty());
  // The word is carried though nothing was offered, so that a lower-case letter typed later could
  // still turn it into an offer.
  ASSERT_NE(model.pending_word_edge(), nullptr);
  EXPECT_EQ(model.pending_word_edge()->text, "CAT");
  EXPECT_EQ(model.pending_word_edge()->edit_distance, 0);
}

TEST_F(LatinCorrectionModelTest, ASeparatorStartsANewWord) {
  LatinCorrectionModel model(Setting("", false, true));
  Type("a", -1);
  Correct(model, 1);
  Type("b", -2);
  Correct(model, 2);
  // Set before vertex 3 is corrected, because the model asks for separators while correcting. "c"
  // then begins a word, and the path back ends after one unit.
  separators_.set_separator_at(2, kTokenSeparator);
  Type("c", -3);
  Correct(model, 3);
  EXPECT_THAT(ReplacementEdgesAt(3), ElementsAre("2-3 C 16 -7"));
  std::vector<lib::lattice::EdgeStub> path;
  ASSERT_TRUE(model.GetReversedOriginalInputPath(input_, separators_, EdgeWithText(3, "C"), &path));
  EXPECT_THAT(path, ElementsAre(lib::lattice::EdgeStub{3, 0}));
}

TEST_F(LatinCorrectionModelTest, OriginalInputOfOneAndTwoUnitEdges) {
  LatinCorrectionModel model(Setting("", false, false));
  // The alternatives matter at vertex 2: "b", "v" and "n" give an excess edge each, while the swap
  // uses the confident "b" alone. With no letters to insert, each edge there covers two units.
  Type("b", -1, {"v", "n"});
  Correct(model, 1);
  Type("a", -2);
  Correct(model, 2);
  for (const CorrectionEdge& edge : corrections_[2]) {
    SCOPED_TRACE(Describe(edge));
    std::vector<lib::lattice::EdgeStub> path;
    ASSERT_TRUE(model.GetReversedOriginalInputPath(input_, separators_, edge, &path));
    ASSERT_EQ(path.size(), 2u);
    EXPECT_EQ(path[0], (lib::lattice::EdgeStub{2, 0}));
    EXPECT_EQ(path[1].end_vertex, 1);
    // The second half names the unit before, by its position at vertex 1.
    EXPECT_EQ(input_.in_edge_at(1, path[1].edge_index)->first_text,
              edge.correction_type == kMisorder ? "b" : edge.text);
  }
}

TEST_F(LatinCorrectionModelTest, APendingWordFollowsAReset) {
  LatinCorrectionModel model(Setting("", false, true));
  Type("c", -1);
  Correct(model, 1);
  Type("a", -2);
  Correct(model, 2);
  Type("t", -3);
  Correct(model, 3);
  // "t" is replaced by "r": the word is CAR, not CATR.
  ResetFrom(model, 3);
  Type("r", -0.5f);
  // The reset dropped the word that ended at 3, so it is rebuilt from "c" and "a" as "CA" at -7
  // and extended by "R" to -7.5.
  Correct(model, 3);
  EXPECT_THAT(ReplacementEdgesAt(3), ElementsAre("0-3 CAR 16 -7.5", "2-3 R 16 -4.5"));

  // A model that starts inside a word finds the word in the input.
  LatinCorrectionModel fresh(Setting("", false, true));
  // The new model has no word to drop; the call is for the shared input. Its first corrected
  // vertex is inside a word, so "CA" is again rebuilt: -7 - 1 = -8.
  ResetFrom(fresh, 3);
  Type("s", -1);
  Correct(fresh, 3);
  EXPECT_THAT(ReplacementEdgesAt(3), ElementsAre("0-3 CAS 16 -8", "2-3 S 16 -5"));
}

TEST(LatinCorrectionModelRegistryTest, RegisteredByName) {
  // Goes through the registry instead of the constructor, so a changed or lost registration name
  // fails here.
  EXPECT_NE(CreateCorrectionModel("LatinCorrectionModel", Setting("ab", true, true)), nullptr);
}

}  // namespace
}  // namespace latin_correction_model_test
}  // namespace i18n_input::engine::hmm
