#include "i18n/input/engine/hmm/internal/corrector/auto_corrector.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "i18n/input/engine/hmm/internal/storage/testing/token_dictionary_writer.h"

namespace i18n_input::engine::hmm {
namespace auto_corrector_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr uint64_t kCorrectable = token_utils::kCorrectableTokenBit;
constexpr uint64_t kCorrectionBits = uint64_t{0x1f} << 32;

// One scripted correction: at input vertex `at`, the text `text` from input
// vertex `from`, replacing the confident edge at `at` (and, with
// `two_units`, the confident edge before it).
struct Scripted {
  int at;
  int from;
  std::string text;
  CorrectionType type;
  bool two_units = false;
};

// The corrections the scripted model offers; set by each test before the
// corrector is made.
std::vector<Scripted>* script = nullptr;

// A model that copies every confident unit (distance 0) and adds the
// scripted corrections (distance 1, score -1), so that a test names the
// correction paths it wants.
class ScriptedCorrectionModel : public CorrectionModelInterface {
 public:
  explicit ScriptedCorrectionModel(const proto::CorrectionModelSetting& /*setting*/) {}

  void CorrectInputVertex(const InputLattice& input_lattice, const SeparatorManager& /*separators*/,
                          const VertexMap& vertex_map, int v,
                          CorrectionLattice* correction_lattice) override {
    correction_lattice->emplace_back();
    const auto c = static_cast<int16_t>(correction_lattice->size() - 1);
    uint32_t k = kNoEdgeIndex;
    if (!CorrectionModelUtils::FindConfidentInputIndex(input_lattice, static_cast<int16_t>(v),
                                                       nullptr, &k)) {
      return;
    }
    const InputEdge& e = *input_lattice.in_edge_at(v, static_cast<int>(k));
    correction_lattice->back().emplace_back(vertex_map.SourceToCorrection(e.from), c, e.score, v,
                                            CorrectionModelUtils::EncodeEdgeIndex(k, kNoEdgeIndex),
                                            e.input_type, e.language, e.category, e.first_text,
                                            0.0f, true, kNoCorrection);
    if (script == nullptr) return;
    for (const Scripted& s : *script) {
      if (s.at != v) continue;
      const uint32_t second = s.two_units ? 0 : kNoEdgeIndex;
      correction_lattice->back().emplace_back(vertex_map.SourceToCorrection(s.from), c, -1.0f, v,
                                              CorrectionModelUtils::EncodeEdgeIndex(k, second),
                                              e.input_type, e.language, e.category, s.text, 1.0f,
                                              true, s.type);
    }
  }

  bool GetReversedOriginalInputPath(const InputLattice& input_lattice,
                                    const SeparatorManager& /*separators*/,
                                    const CorrectionEdge& edge,
                                    std::vector<lib::lattice::EdgeStub>* path) const override {
    path->clear();
    uint32_t first = 0;
    uint32_t second = 0;
    CorrectionModelUtils::DecodeEdgeIndex(edge.input_edge_indexes, &first, &second);
    path->push_back({edge.input_vertex, static_cast<int32_t>(first)});
    if (second != kNoEdgeIndex) {
      const InputEdge* replaced = input_lattice.in_edge_at(edge.input_vertex, first);
      path->push_back({replaced == nullptr ? -1 : replaced->from, static_cast<int32_t>(second)});
    }
    return true;
  }
};

REGISTER_CORRECTION_MODEL(ScriptedCorrectionModel, "ScriptedCorrectionModel");

// Typing confident units into an input lattice, decoding with an
// auto-corrector over a small forward-order token dictionary.
class AutoCorrectorTest : public ::testing::Test {
 protected:
  AutoCorrectorTest() {
    input_.set_in_edge_limit(8);
    tokens_.set_in_edge_limit(16);
    dictionary_ = testing::WriteForwardTokenDictionary({{"the", 1 | kCorrectable},
                                                        {"then", 2 | kCorrectable},
                                                        {"he", 3 | kCorrectable},
                                                        {"at", 4 | kCorrectable},
                                                        {"ate", 5}});
  }
  ~AutoCorrectorTest() override { script = nullptr; }

  void Type(const std::string& units, const std::vector<int>& separators = {}) {
    for (char unit : units) {
      const auto from = static_cast<int16_t>(input_.vertex_count() == 0 ? 0 : input_.last_vertex());
      const std::string text(1, unit);
      ASSERT_TRUE(input_.AddEdge(InputEdge(-0.5f, -0.5f, true, kCharacterInput, text, text, from,
                                           static_cast<int16_t>(from + 1))));
    }
    for (int s : separators) separators_.set_separator_at(s, kTokenSeparator);
  }

  std::unique_ptr<AutoCorrector> Make(const std::string& model, int max_distance,
                                      bool keep_min = false,
                                      const proto::CorrectionModelSetting& setting = {}) {
    return std::make_unique<AutoCorrector>(&input_, &separators_, dictionary_.get(), &paths_,
                                           &tokens_, model, setting, max_distance, keep_min);
  }

  void FillAll(AutoCorrector& corrector) {
    for (int v = 1; v <= input_.last_vertex(); ++v) corrector.FillCorrectionTokens(v);
  }

  // "from-to text cost" of the correction tokens ending at v, in the order
  // the model ranked them (by start vertex); whole tokens only.
  std::vector<std::string> TokensAt(int v) const {
    std::vector<std::string> out;
    for (int i = 0; i < tokens_.in_edge_count(v); ++i) {
      const TokenEdge& edge = *tokens_.in_edge_at(v, i);
      EXPECT_TRUE(edge.is_correction);
      if (edge.value.prefix_matched) continue;
      std::string text;
      EXPECT_TRUE(dictionary_->GetToken(edge.value, &text));
      out.push_back(absl::StrCat(edge.from, "-", edge.to, " ", text, " ", edge.correction_cost));
    }
    return out;
  }
  const TokenEdge* TokenWithText(int v, const std::string& wanted) const {
    for (int i = 0; i < tokens_.in_edge_count(v); ++i) {
      const TokenEdge& edge = *tokens_.in_edge_at(v, i);
      std::string text;
      if (!edge.value.prefix_matched && dictionary_->GetToken(edge.value, &text) &&
          text == wanted) {
        return &edge;
      }
    }
    return nullptr;
  }

  InputLattice input_;
  SeparatorManager separators_;
  ObjectSequenceBuckets<int16_t> paths_;
  TokenLattice tokens_;
  std::unique_ptr<ForwardTokenDictionary> dictionary_;
};

TEST_F(AutoCorrectorTest, CorrectionPathsWithinTheMaximumDistanceBecomeTokens) {
  struct Case {
    const char* name;
    std::string typed;
    std::vector<Scripted> corrections;
    int max_distance;
    std::vector<int> separators;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      // "thw": the last unit replaced; "he" from vertex 1 too.
      {"one replacement", "thw", {{3, 2, "e", kReplacement}}, 1, {}, {"0-3 the 1", "1-3 he 1"}},
      // "teh": the last two units swapped.
      {"swapped units", "teh", {{3, 1, "he", kMisorder, true}}, 1, {}, {"0-3 the 1", "1-3 he 1"}},
      // Two corrections on one path: cut by the pruner at distance 1.
      {"two corrections, maximum 1",
       "txw",
       {{2, 1, "h", kReplacement}, {3, 2, "e", kReplacement}},
       1,
       {},
       {}},
      {"two corrections, maximum 2",
       "txw",
       {{2, 1, "h", kReplacement}, {3, 2, "e", kReplacement}},
       2,
       {},
       {"0-3 the 2", "1-3 he 2"}},
      // A correction spanning the separator at vertex 2 never reaches the
      // dictionary; the one after it does.
      {"separator",
       "ateh",
       {{4, 1, "the", kReplacement}, {4, 2, "he", kMisorder, true}},
       1,
       {2},
       {"2-4 he 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Scripted> corrections = c.corrections;
    script = &corrections;
    input_.ResetFrom(0);
    tokens_.ResetFrom(0);
    separators_.reset_separator_from(1);
    Type(c.typed, c.separators);
    auto corrector = Make("ScriptedCorrectionModel", c.max_distance);
    FillAll(*corrector);
    EXPECT_THAT(TokensAt(input_.last_vertex()), ElementsAreArray(c.expected));
  }
}

TEST_F(AutoCorrectorTest, TokensRecordTheirCorrectionKindsAndReplacedInput) {
  std::vector<Scripted> corrections = {{3, 1, "he", kMisorder, true}};
  script = &corrections;
  Type("teh");
  auto corrector = Make("ScriptedCorrectionModel", 2);
  FillAll(*corrector);
  const TokenEdge* the = TokenWithText(3, "the");
  ASSERT_NE(the, nullptr);
  EXPECT_EQ(the->value.token_id & kCorrectionBits, token_utils::kMisorderCorrectionBit);
  EXPECT_EQ(the->correction_cost, 1u);
  EXPECT_FLOAT_EQ(the->ranking_score, -0.5f - 1.0f);
  // The replaced input edges, last first: vertex 3's, vertex 2's, vertex 1's.
  const int16_t* begin = nullptr;
  const int16_t* end = nullptr;
  ASSERT_TRUE(paths_.GetRun(3, the->input_path(), &begin, &end));
  EXPECT_THAT(std::vector<int16_t>(begin, end), ElementsAre(0, 0, 0));

  // Two kinds on one path set both bits.
  std::vector<Scripted> two_kinds = {{2, 1, "h", kMissing}, {3, 2, "e", kMisorder}};
  script = &two_kinds;
  input_.ResetFrom(0);
  tokens_.ResetFrom(0);
  Type("txy");
  auto second = Make("ScriptedCorrectionModel", 2);
  FillAll(*second);
  const TokenEdge* both = TokenWithText(3, "the");
  ASSERT_NE(both, nullptr);
  EXPECT_EQ(both->value.token_id & kCorrectionBits,
            token_utils::kMisorderCorrectionBit | token_utils::kMissingCorrectionBit);
}

TEST_F(AutoCorrectorTest, OneTokenEdgePerStartAndToken) {
  // Two paths give "the" from vertex 0 (t, h, e and the whole word): the
  // one the model ranks first, by its higher score, is kept.
  std::vector<Scripted> corrections = {{3, 2, "e", kReplacement}, {3, 0, "the", kReplacement}};
  script = &corrections;
  Type("thw");
  auto corrector = Make("ScriptedCorrectionModel", 1);
  FillAll(*corrector);
  EXPECT_THAT(TokensAt(3), ElementsAre("0-3 the 1", "1-3 he 1"));
  EXPECT_FLOAT_EQ(TokenWithText(3, "the")->ranking_score, -1.0f);
}

TEST_F(AutoCorrectorTest, KeepMinimumDistanceDropsCorrectionsBehindAnExactToken) {
  std::vector<Scripted> corrections = {{2, 0, "he", kReplacement}};
  script = &corrections;
  Type("at");
  auto corrector = Make("ScriptedCorrectionModel", 1, /*keep_min=*/true);
  corrector->FillCorrectionTokens(1);
  // Without an exact token the correction stays.
  corrector->FillCorrectionTokens(2);
  EXPECT_THAT(TokensAt(2), ElementsAre("0-2 he 1"));

  // An ordinary correctable token from vertex 0 reaches vertex 2: distance
  // 0 there, and every correction is dropped.
  tokens_.ResetFrom(2);
  TokenValue at;
  at.token_id = 4 | kCorrectable;
  ASSERT_TRUE(tokens_.AddEdge(TokenEdge(at, at, true, -1, -1, 0, 0, 0, 2)));
  corrector->FillCorrectionTokens(2);
  ASSERT_EQ(tokens_.in_edge_count(2), 1);
  EXPECT_FALSE(tokens_.in_edge_at(2, 0)->is_correction);
}

TEST_F(AutoCorrectorTest, NothingWithoutModelDistanceDictionaryOrVertex) {
  std::vector<Scripted> corrections = {{3, 2, "e", kReplacement}};
  script = &corrections;
  Type("thw");
  struct Case {
    const char* name;
    std::string model;
    int max_distance;
    bool dictionary;
    int vertex;
    size_t correction_vertices;
    uint64_t token_vertices;
  };
  for (const Case& c :
       std::vector<Case>{{"unknown model", "NoSuchModel", 1, true, 3, 1, 0},
                         {"distance 0", "ScriptedCorrectionModel", 0, true, 3, 1, 0},
                         {"no dictionary", "ScriptedCorrectionModel", 1, false, 3, 1, 0},
                         {"vertex 0", "ScriptedCorrectionModel", 1, true, 0, 1, 0},
                         // Vertices 1 to 3 are filled, vertex 4 adds nothing.
                         {"past the input", "ScriptedCorrectionModel", 1, true, 4, 4, 4}}) {
    SCOPED_TRACE(c.name);
    tokens_.ResetFrom(0);
    auto corrector = Make(c.model, c.max_distance);
    if (!c.dictionary) corrector->SetTokenDictionary(nullptr);
    for (int v = 1; v < c.vertex; ++v) corrector->FillCorrectionTokens(v);
    corrector->FillCorrectionTokens(c.vertex);
    EXPECT_EQ(corrector->correction_lattice().size(), c.correction_vertices);
    EXPECT_EQ(tokens_.vertex_count(), c.token_vertices);
  }
}

TEST_F(AutoCorrectorTest, RepeatedFillRebuildsTheVertex) {
  std::vector<Scripted> corrections = {{3, 2, "e", kReplacement}};
  script = &corrections;
  Type("thw");
  auto corrector = Make("ScriptedCorrectionModel", 1);
  FillAll(*corrector);
  const std::vector<std::string> first = TokensAt(3);
  // The token decoder resets its lattice before filling a vertex again.
  tokens_.ResetFrom(3);
  corrector->FillCorrectionTokens(3);
  EXPECT_EQ(TokensAt(3), first);
  EXPECT_EQ(corrector->correction_lattice().size(), 4u);
  EXPECT_EQ(corrector->vertex_map().SourceToCorrection(3), 3);

  // Decoding resumes at vertex 3 with other input: vertex 3's corrections
  // are rebuilt from the new units.
  corrector->ResetFrom(3);
  EXPECT_EQ(corrector->correction_lattice().size(), 3u);
  EXPECT_EQ(corrector->vertex_map().SourceToCorrection(3), -1);
  input_.ResetFrom(3);
  tokens_.ResetFrom(3);
  Type("ew");
  corrections = {{4, 3, "n", kReplacement}};
  corrector->FillCorrectionTokens(3);
  corrector->FillCorrectionTokens(4);
  EXPECT_THAT(TokensAt(3), IsEmpty());
  EXPECT_THAT(TokensAt(4), ElementsAre("0-4 then 1"));
}

TEST_F(AutoCorrectorTest, CanPruneBeyondTheMaximumDistance) {
  auto corrector = Make("ScriptedCorrectionModel", 1);
  EXPECT_FALSE(corrector->CanPrune(0, 1, -1.0f));
  EXPECT_TRUE(corrector->CanPrune(0, 2, -2.0f));
}

TEST_F(AutoCorrectorTest, LatinModelSwapsTwoUnits) {
  proto::CorrectionModelSetting setting;
  setting.set_typo_score(-3);
  setting.set_correction_chars("abcdefghijklmnopqrstuvwxyz");
  Type("ta");
  auto corrector = Make("LatinCorrectionModel", 1, false, setting);
  FillAll(*corrector);
  const TokenEdge* at = TokenWithText(2, "at");
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(at->from, 0);
  EXPECT_EQ(at->value.token_id & kCorrectionBits, token_utils::kMisorderCorrectionBit);
  EXPECT_FLOAT_EQ(at->ranking_score, -0.5f - 0.5f + 0.6f * -3);
}

}  // namespace
}  // namespace auto_corrector_test
}  // namespace i18n_input::engine::hmm
