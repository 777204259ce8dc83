/*
 * Tests the Korean model at two levels. Most cases type letters into a small input lattice, have
 * the model fill one correction vertex per input vertex and compare the edges as short strings,
 * order included. The fixture carries the input, the corrections and the map between their
 * vertices, so vertices have to be corrected in ascending order and all three rewound together.
 * The last test runs the model inside the auto-corrector and looks at the tokens found through a
 * dictionary.
 */
#include "i18n/input/engine/hmm/internal/corrector/korean_correction_model.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "i18n/input/engine/hmm/internal/corrector/auto_corrector.h"
#include "i18n/input/engine/hmm/internal/storage/testing/token_dictionary_writer.h"

namespace i18n_input::engine::hmm {
namespace korean_correction_model_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Added once for each correction. With letters scored -1 and -2, the expected sums below stay
// distinct enough to show which typed scores went in.
constexpr float kPenalty = -5;

proto::CorrectionModelSetting Setting(const std::string& alphabet) {
  proto::CorrectionModelSetting setting;
  setting.set_typo_score(kPenalty);
  setting.set_correction_chars(alphabet);
  return setting;
}

// "from-to text type score language" of an edge.
std::string Describe(const CorrectionEdge& edge) {
  // The type prints as its number: in the expectations below 0 is a copy, 4 a missing letter, 8 a
  // redundant one and 16 a replacement. "0-1 ba 4 -5 9" is thus a missing-letter edge with the
  // text "ba", score -5 and language 9.
  return absl::StrCat(edge.from, "-", edge.to, " ", edge.text, " ", edge.correction_type, " ",
                      edge.score, " ", edge.language);
}

class KoreanCorrectionModelTest : public ::testing::Test {
 protected:
  KoreanCorrectionModelTest() { input_.set_in_edge_limit(8); }

  // One step: an edge per text, the first confident.
  void Type(const std::vector<std::string>& texts, float score, int language = kAnyLanguage) {
    // Each step continues from the last vertex, so successive calls spell a word; on a lattice
    // without vertices the first edge starts at 0.
    const auto from = static_cast<int16_t>(input_.vertex_count() == 0 ? 0 : input_.last_vertex());
    bool confident = true;
    for (const std::string& text : texts) {
      InputEdge edge(score, score, confident, kCharacterInput, text, text, from,
                     static_cast<int16_t>(from + 1));
      edge.language = language;
      ASSERT_TRUE(input_.AddEdge(edge));
      // Corrections are built around the confident edge, so a second text in the same step is an
      // alternative that can be copied but is not corrected around.
      confident = false;
    }
  }
  // The edges made for vertex v, described.
  std::vector<std::string> Correct(KoreanCorrectionModel& model, int v) {
    model.CorrectInputVertex(input_, separators_, map_, v, &corrections_);
    // Recorded after the model has run, for the vertices that follow: the model drops an edge
    // whose start has no correction vertex. Without this entry, vertex 2 would lose all its edges
    // starting at 1.
    map_.Set(v, static_cast<int>(corrections_.size() - 1));
    std::vector<std::string> out;
    for (const CorrectionEdge& edge : corrections_.back()) {
      EXPECT_EQ(edge.to, static_cast<int>(corrections_.size() - 1));
      EXPECT_EQ(edge.input_vertex, v);
      EXPECT_TRUE(edge.start_new_root);
      // A missing letter counts as one edit even though its edge carries two letters.
      EXPECT_EQ(edge.edit_distance, edge.correction_type == kNoCorrection ? 0.0f : 1.0f);
      out.push_back(Describe(edge));
    }
    return out;
  }

  InputLattice input_;
  SeparatorManager separators_;
  VertexMap map_;
  // Vertex 0 exists from the start as the counterpart of input vertex 0, so the first corrected
  // vertex gets number 1.
  CorrectionLattice corrections_{1};
};

TEST_F(KoreanCorrectionModelTest, OneLetterGetsCopyMissingAndWrongLetters) {
  // The alphabet is sorted: "cab" behaves as "abc".
  for (const std::string alphabet : {"abc", "cab"}) {
    SCOPED_TRACE(alphabet);
    KoreanCorrectionModel model(Setting(alphabet));
    EXPECT_THAT(model.alphabet(), ElementsAre("a", "b", "c"));
    // The lattices and the map number the same vertices, so all three go back together; a stale
    // map entry would point to a removed correction vertex.
    input_.ResetFrom(0);
    corrections_.resize(1);
    map_.ResetFromSourceVertex(0);
    Type({"b"}, -1);
    // The copy keeps score -1 and language 26. Missing letters score the penalty alone, -5, and
    // replacements -1 - 5 = -6. "b" is absent from the replacements because it was typed here.
    EXPECT_THAT(Correct(model, 1), ElementsAre("0-1 b 0 -1 26",  //
                                               "0-1 ba 4 -5 9", "0-1 bb 4 -5 9", "0-1 bc 4 -5 9",
                                               "0-1 a 16 -6 9", "0-1 c 16 -6 9"));
  }
}

TEST_F(KoreanCorrectionModelTest, OnlyValidLettersAreCopiedOrCorrected) {
  KoreanCorrectionModel model(Setting("abc"));
  struct Case {
    const char* name;
    std::string text;
    int language;
  };
  for (const Case& c : std::vector<Case>{{"two letters", "ab", kAnyLanguage},
                                         {"outside the alphabet", "z", kAnyLanguage},
                                         {"another language", "a", 16}}) {
    SCOPED_TRACE(c.name);
    input_.ResetFrom(0);
    corrections_.resize(1);
    map_.ResetFromSourceVertex(0);
    Type({c.text}, -1, c.language);
    // The model still appends a vertex when it makes no edge, so the fixture reads the new, empty
    // vertex and not the one before it.
    EXPECT_THAT(Correct(model, 1), IsEmpty());
  }
  // A Korean letter is valid; an unconfident one is copied but not
  // corrected around.
  input_.ResetFrom(0);
  corrections_.resize(1);
  map_.ResetFromSourceVertex(0);
  // "z" is confident but outside the alphabet, "a" is valid but not confident. The search for a
  // confident letter fails, and the model stops after the copy.
  Type({"z", "a"}, -1, KoreanCorrectionModel::kKoreanLanguage);
  EXPECT_THAT(Correct(model, 1), ElementsAre("0-1 a 0 -1 9"));
}

TEST_F(KoreanCorrectionModelTest, ExcessLetterStretchesEitherLetterAtTheInputStart) {
  KoreanCorrectionModel model(Setting("xy"));
  Type({"x"}, -1);
  Type({"y"}, -2);
  // Its result is not needed here, but vertex 1 must be in the map before vertex 2 is corrected.
  Correct(model, 1);
  // The redundancy score takes in both letters: -1 - 2 - 5 = -8. As "x" starts at correction
  // vertex 0, "y" is stretched back over it as well. The replacement scores -2 - 5 = -7.
  EXPECT_THAT(Correct(model, 2), ElementsAre("1-2 y 0 -2 26",                   //
                                             "1-2 yx 4 -5 9", "1-2 yy 4 -5 9",  //
                                             "0-2 x 8 -8 9", "0-2 y 8 -8 9",    //
                                             "1-2 x 16 -7 9"));
  // Further on, only the letter before is stretched.
  Type({"x"}, -1);
  const std::vector<std::string> third = Correct(model, 3);
  // With two alphabet letters, the first three edges are the copy and two missing letters, and the
  // last is the replacement; what lies between is redundancy. The letter before starts at vertex
  // 1, not 0, so "x" is not stretched back.
  EXPECT_THAT(std::vector<std::string>(third.begin() + 3, third.end() - 1),
              ElementsAre("1-3 y 8 -8 9"));
}

TEST_F(KoreanCorrectionModelTest, RepeatedAlphabetLetterRepeatsItsEdges) {
  // Constructed directly, so the reduction to distinct letters in CreateCorrectionModel does not
  // take place and the repeated "a" reaches the model.
  KoreanCorrectionModel model(Setting("aab"));
  Type({"b"}, -1);
  EXPECT_THAT(Correct(model, 1), ElementsAre("0-1 b 0 -1 26", "0-1 ba 4 -5 9", "0-1 ba 4 -5 9",
                                             "0-1 bb 4 -5 9", "0-1 a 16 -6 9", "0-1 a 16 -6 9"));
}

TEST_F(KoreanCorrectionModelTest, OriginalInputPath) {
  KoreanCorrectionModel model(Setting("xy"));
  Type({"x"}, -1);
  Type({"y", "x"}, -2);
  // An entry no case expects, placed in the path beforehand: success must replace it, and failure
  // must leave it as it was.
  const std::vector<lib::lattice::EdgeStub> untouched = {{9, 9}};
  struct Case {
    uint32_t first;
    uint32_t second;
    bool result;
    std::vector<lib::lattice::EdgeStub> path;
  };
  // Index 1 alone names the second edge of vertex 2. With 0 and 0, the second step goes to the
  // vertex where the first edge starts, giving (2, 0) and then (1, 0), last edge first.
  for (const Case& c : std::vector<Case>{{1, kNoEdgeIndex, true, {{2, 1}}},
                                         {0, 0, true, {{2, 0}, {1, 0}}},
                                         {kNoEdgeIndex, kNoEdgeIndex, false, untouched}}) {
    CorrectionEdge edge;
    edge.input_vertex = 2;
    edge.input_edge_indexes = CorrectionModelUtils::EncodeEdgeIndex(c.first, c.second);
    std::vector<lib::lattice::EdgeStub> path = untouched;
    EXPECT_EQ(model.GetReversedOriginalInputPath(input_, separators_, edge, &path), c.result);
    EXPECT_EQ(path, c.path);
  }
}

// Decoding with the auto-corrector over a Korean token dictionary. Tokens
// are "from-to id", marked when only a prefix of the token was matched; the
// fixture's dictionary scores whole and prefix matches alike, so where a
// path of correction edges matches the whole token and another one its
// prefix from the same start, the first found stands for both.
TEST_F(KoreanCorrectionModelTest, AutoCorrectorFindsTheWordOfAMistypedLetter) {
  constexpr uint64_t kCorrectable = token_utils::kCorrectableTokenBit;
  const auto korean = testing::WriteForwardTokenDictionary(
      {{"\xe3\x84\xb1\xe3\x85\x8f", 1 | kCorrectable},   // ㄱㅏ
       {"\xe3\x84\xb4\xe3\x85\x8f", 2 | kCorrectable}},  // ㄴㅏ
      1, KoreanCorrectionModel::kKoreanLanguage, /*prefix_match_scores=*/false);
  // The same word and id as in the Korean dictionary but with language 16, so an empty result
  // comes from the language and not from the spelling.
  const auto chinese = testing::WriteForwardTokenDictionary(
      {{"\xe3\x84\xb1\xe3\x85\x8f", 1 | kCorrectable}}, 1, 16, /*prefix_match_scores=*/false);
  const std::string alphabet = "\xe3\x84\xb1\xe3\x84\xb4\xe3\x85\x8f\xe3\x85\x93";  // ㄱㄴㅏㅓ
  struct Case {
    const char* name;
    std::vector<std::string> typed;
    const TokenDictionaryInterface* dictionary;
    std::vector<std::string> expected;
  };
  const std::string g = "\xe3\x84\xb1", n = "\xe3\x84\xb4", a = "\xe3\x85\x8f", eo = "\xe3\x85\x93";
  for (const Case& c :
       std::vector<Case>{// A wrong vowel: ㄱㅓ for ㄱㅏ.
                         {"wrong letter",
                          {g, eo},
                          korean.get(),
                          {"0-2 1 prefix", "1-2 1 prefix", "1-2 2 prefix"}},
                         // A vowel typed twice.
                         {"excess letter",
                          {g, a, a},
                          korean.get(),
                          {"0-3 1", "1-3 1", "1-3 2", "2-3 1 prefix", "2-3 2 prefix"}},
                         // The vowel left out after the consonant.
                         {"missing letter", {g}, korean.get(), {"0-1 1", "0-1 2 prefix"}},
                         {"other language", {g, eo}, chinese.get(), {}}}) {
    SCOPED_TRACE(c.name);
    input_.ResetFrom(0);
    for (const std::string& unit : c.typed) Type({unit}, -1);
    ObjectSequenceBuckets<int16_t> paths;
    TokenLattice tokens;
    tokens.set_in_edge_limit(8);
    // The corrector, the paths and the tokens are new for each case, and the corrector is not
    // given the fixture's map or corrections; of the fixture's state, rewinding the input is
    // enough.
    AutoCorrector corrector(&input_, &separators_, c.dictionary, &paths, &tokens,
                            "KoreanCorrectionModel", Setting(alphabet), 1, false);
    // Goes up from vertex 1 because paths to a later vertex build on the correction edges of
    // earlier ones.
    for (int v = 1; v <= input_.last_vertex(); ++v) corrector.FillCorrectionTokens(v);
    std::vector<std::string> found;
    const int last = input_.last_vertex();
    for (int i = 0; i < tokens.in_edge_count(last); ++i) {
      const TokenEdge& edge = *tokens.in_edge_at(last, i);
      // The mask removes the correctable bit, which the ids need in order not to be pruned, and
      // leaves the small number given above.
      found.push_back(absl::StrCat(edge.from, "-", edge.to, " ", edge.value.token_id & 0xff,
                                   edge.value.prefix_matched ? " prefix" : ""));
    }
    // For a single ㄱ, the missing-letter edge "ㄱㅏ" spells token 1 whole, while the replacement ㄴ
    // is just the beginning of token 2, hence its "prefix". For the doubled vowel, the stretched ㅏ
    // from 1 to 3 completes token 1 from 0 to 3.
    EXPECT_THAT(found, ElementsAreArray(c.expected));
  }
}

}  // namespace
}  // namespace korean_correction_model_test
}  // namespace i18n_input::engine::hmm
