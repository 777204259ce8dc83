/*
 * Checks model creation, the packing and search helpers and the default token handling. A small
 * registered model writes the alphabet it was given into the text of its edge, so the creation
 * tests can read back what passed through the factory. Failed creations are observed twice, in the
 * captured log and in the collected load errors. The helper tests build edges and tokens with
 * short factory functions and compare tables of cases, without a dictionary or language model.
 */
#include "i18n/input/engine/hmm/internal/corrector/correction_model_interface.h"

#include <glog/logging.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "tools/testing/log_capture.h"

namespace i18n_input::engine::hmm {
namespace correction_model_interface_test {
namespace {

using ::testing::ElementsAre;

// Keeps its setting's alphabet; makes one edge per vertex.
class AlphabetEchoModel : public CorrectionModelInterface {
 public:
  explicit AlphabetEchoModel(const proto::CorrectionModelSetting& setting)
      : alphabet_(setting.correction_chars()) {}
  void CorrectInputVertex(const InputLattice& /*input_lattice*/,
                          const SeparatorManager& /*separators*/, const VertexMap& /*vertex_map*/,
                          int v, CorrectionLattice* correction_lattice) override {
    // The new vertex must exist before its number is taken from the size. With one vertex already
    // there, `to` is 1 and the edge runs from 0 to 1; an empty lattice would give a start of -1,
    // so callers pass a lattice of at least one vertex.
    correction_lattice->emplace_back();
    const int16_t to = static_cast<int16_t>(correction_lattice->size() - 1);
    correction_lattice->back().emplace_back(to - 1, to, 0.f, v, 0, kCharacterInput, kAnyLanguage,
                                            kAnyCategory, alphabet_, 1.f, true, kMissing);
  }
  bool GetReversedOriginalInputPath(const InputLattice& /*input_lattice*/,
                                    const SeparatorManager& /*separators*/,
                                    const CorrectionEdge& /*edge*/,
                                    std::vector<lib::lattice::EdgeStub>* /*path*/) const override {
    return false;
  }

 private:
  std::string alphabet_;
};

// Runs during static initialization, so the name is known before a test body asks for it. The
// macro calls the constructor with the setting, which is why the class needs one that takes it.
REGISTER_CORRECTION_MODEL(AlphabetEchoModel, "AlphabetEchoModel");

TEST(CorrectionModelRegistryTest, CreatesRegisteredModelsWithTheirSetting) {
  proto::CorrectionModelSetting setting;
  setting.set_correction_chars("xyz");
  std::unique_ptr<CorrectionModelInterface> model = CreateCorrectionModel("AlphabetEchoModel", setting);
  ASSERT_NE(model, nullptr);
  CorrectionLattice lattice(1);
  // The input vertex is 3 while the new correction vertex is 1: the two numberings are separate,
  // and the checks below tell them apart.
  model->CorrectInputVertex(InputLattice(), SeparatorManager(), VertexMap(), 3, &lattice);
  ASSERT_EQ(lattice.size(), 2u);
  ASSERT_EQ(lattice[1].size(), 1u);
  EXPECT_EQ(lattice[1][0].text, "xyz");
  EXPECT_EQ(lattice[1][0].input_vertex, 3);

  // A model that cannot be made is an error of the engine's load.
  tools::LogCapture log;
  // Declared ahead of the failing call so that it is there to receive the error. The successful
  // creation above lies outside its life.
  DataManager::LoadErrorCollector errors;
  EXPECT_EQ(CreateCorrectionModel("NoSuchCorrectionModel", setting), nullptr);
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR, "Unknown correction model: NoSuchCorrectionModel"));
  ASSERT_EQ(errors.errors().size(), 1u);
  EXPECT_EQ(errors.errors()[0].message(), "Unknown correction model: NoSuchCorrectionModel");
}

// A model gets its alphabet's letters once each, in the order they first
// come; an alphabet of more distinct letters than the bound is refused.
TEST(CorrectionModelRegistryTest, TakesEachLetterOnceAndRefusesHugeAlphabets) {
  // 32 different letters a thousand times over make 32000 characters, far beyond 256, yet the
  // alphabet is accepted because the bound counts distinct letters.
  std::string repeated;
  for (int i = 0; i < 1000; ++i) repeated += "abcdefghijklmnopqrstuvwxyzñáéíóú";
  // kMaxCorrectionLetters distinct letters, and one more.
  std::string bound;
  for (char32_t c = 0x4E00; c < 0x4E00 + kMaxCorrectionLetters; ++c) {
    // Builds the three-byte UTF-8 form by hand: 4, 6 and 6 bits of the code point under the lead
    // and continuation marks. The first one, 0x4E00, becomes E4 B8 80. The range up to 0x4EFF
    // stays within the three-byte form.
    bound += static_cast<char>(0xE0 | (c >> 12));
    bound += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bound += static_cast<char>(0x80 | (c & 0x3F));
  }
  const struct {
    const char* name;
    std::string letters;
    bool refused;
    std::string taken;
  } kCases[] = {
      {"once each", "xyz", false, "xyz"},
      {"repeated", "zyxzzyx", false, "zyx"},
      {"repeated a thousand times", repeated, false, "abcdefghijklmnopqrstuvwxyzñáéíóú"},
      {"letters of several bytes", "가나가다나", false, "가나다"},
      {"empty", "", false, ""},
      {"at the bound", bound + bound, false, bound},
      {"past the bound", bound + "a", true, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    proto::CorrectionModelSetting setting;
    setting.set_correction_chars(c.letters);
    // Log capture and collector are made anew for each case, so the counts of one error below
    // cannot include an earlier case's.
    tools::LogCapture log;
    DataManager::LoadErrorCollector errors;
    std::unique_ptr<CorrectionModelInterface> model =
        CreateCorrectionModel("AlphabetEchoModel", setting);
    // A refused alphabet yields no model to call, so the case ends after its error checks. The
    // message is compared in full, which ties it to the present value of kMaxCorrectionLetters.
    if (c.refused) {
      EXPECT_EQ(model, nullptr);
      EXPECT_EQ(log.Count(google::GLOG_ERROR, "distinct letters: the model is refused"), 1);
      // The engine whose setting this is does not load.
      ASSERT_EQ(errors.errors().size(), 1u);
      EXPECT_EQ(errors.errors()[0].message(),
                "The correction alphabet of the correction model AlphabetEchoModel has more "
                "than 256 distinct letters: the model is refused.");
      continue;
    }
    EXPECT_TRUE(errors.errors().empty());
    ASSERT_NE(model, nullptr);
    CorrectionLattice lattice(1);
    model->CorrectInputVertex(InputLattice(), SeparatorManager(), VertexMap(), 1, &lattice);
    ASSERT_EQ(lattice.size(), 2u);
    ASSERT_EQ(lattice[1].size(), 1u);
    // The echoed text is the alphabet the model was built with, not the one in `setting`, which
    // the creation leaves unchanged.
    EXPECT_EQ(lattice[1][0].text, c.taken);
  }
}

TEST(CorrectionModelUtilsTest, EdgeIndexHalves) {
  // The "no edge" mark has to survive packing: it fills the upper half with ffff, and decoding
  // must return a value equal to the constant again.
  const uint32_t packed = CorrectionModelUtils::EncodeEdgeIndex(3, kNoEdgeIndex);
  EXPECT_EQ(packed, 0xffff0003u);
  uint32_t first = 0;
  uint32_t second = 0;
  CorrectionModelUtils::DecodeEdgeIndex(packed, &first, &second);
  EXPECT_EQ(first, 3u);
  EXPECT_EQ(second, kNoEdgeIndex);
  // 0x12345 needs 17 bits. Without the mask its top bit would spill into the upper half and turn
  // the second index 2 into 3. The null pointer tells the decoder to leave out the second half.
  CorrectionModelUtils::DecodeEdgeIndex(CorrectionModelUtils::EncodeEdgeIndex(0x12345, 2), &first,
                                        nullptr);
  EXPECT_EQ(first, 0x2345u) << "the first index keeps its low half";
}

// The defaults give an edge that passes every check, so a case names just the property it varies.
// The last two constructor arguments are placeholders where a test sets `from` and `to` itself.
InputEdge Edge(const std::string& text, InputType type = kCharacterInput,
               int32_t language = kAnyLanguage, bool confident = true, float score = -1) {
  return InputEdge(score, score, confident, type, text, text, kAnyCategory, language, 0, 1);
}

TEST(CorrectionModelUtilsTest, ValidInputEdges) {
  // In byte order, as the binary search needs: the two-byte letter starts with c3 and so sorts
  // after the ASCII ones.
  const std::vector<std::string> alphabet = {"a", "b", "\xc3\xa9"};
  const struct {
    const char* name;
    InputEdge edge;
    int language;
    bool with_alphabet;
    bool valid;
  } kCases[] = {
      {"typed", Edge("q"), -1, false, true},
      {"bulk source token", Edge("q", 1), -1, false, false},
      {"target token", Edge("q", 2), -1, false, false},
      {"empty text", Edge(""), -1, false, false},
      {"in the alphabet", Edge("\xc3\xa9"), -1, true, true},
      {"not in the alphabet", Edge("q"), -1, true, false},
      {"any-language edge, Korean asked", Edge("q", 0, 26), 9, false, true},
      {"Korean edge, Korean asked", Edge("q", 0, 9), 9, false, true},
      {"Chinese edge, Korean asked", Edge("q", 0, 16), 9, false, false},
      {"Chinese edge, any language asked", Edge("q", 0, 16), 26, false, true},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(CorrectionModelUtils::IsValidInputEdge(c.edge, c.language,
                                                     c.with_alphabet ? &alphabet : nullptr),
              c.valid)
        << c.name;
  }
}

TEST(CorrectionModelUtilsTest, FindConfidentInputIndex) {
  InputLattice lattice;
  lattice.set_in_edge_limit(8);
  // Returns void because ASSERT_TRUE leaves through a plain return; a failed assertion therefore
  // ends the lambda but not the test.
  auto add = [&](InputEdge edge, int16_t from, int16_t to) {
    edge.from = from;
    edge.to = to;
    ASSERT_TRUE(lattice.AddEdge(edge));
  };
  add(Edge("a", kCharacterInput, kAnyLanguage, true, -1), 0, 1);
  // Vertex 2: a confident bulk token, an unconfident typed edge and a
  // confident typed edge of Chinese.
  add(Edge("tok", 1, kAnyLanguage, true, -0.5f), 1, 2);
  add(Edge("b", kCharacterInput, kAnyLanguage, false, -1), 1, 2);
  add(Edge("c", kCharacterInput, 16, true, -2), 1, 2);

  // Starts at the "no edge" mark so that the check after the three failed searches can show that
  // none of them wrote to it.
  uint32_t index = kNoEdgeIndex;
  EXPECT_FALSE(CorrectionModelUtils::FindConfidentInputIndex(lattice, 0, nullptr, &index));
  EXPECT_FALSE(CorrectionModelUtils::FindConfidentInputIndex(lattice, 3, nullptr, &index));
  // Asked for language 9, each edge of vertex 2 fails on a different ground: "tok" by its type,
  // "b" by its missing confidence, "c" by its language 16.
  EXPECT_FALSE(CorrectionModelUtils::FindConfidentInputIndex(lattice, 2, 9, nullptr, &index))
      << "only the Chinese edge is typed and confident";
  EXPECT_EQ(index, kNoEdgeIndex);

  // With any language allowed, "c" is the match. The test reads the text at the returned position
  // instead of expecting a number, so it does not depend on how the lattice orders the three
  // edges.
  ASSERT_TRUE(CorrectionModelUtils::FindConfidentInputIndex(lattice, 2, nullptr, &index));
  EXPECT_EQ(lattice.in_edge_at(2, index)->first_text, "c");
  ASSERT_TRUE(CorrectionModelUtils::FindConfidentInputIndex(lattice, 1, nullptr, &index));
  EXPECT_EQ(index, 0u);
}

TokenEdge Token(int16_t from, float score, uint64_t id = 0) {
  TokenValue value;
  value.token_id = id;
  // The id identifies the token after sorting; the start vertex and the score are what the
  // comparator reads.
  return TokenEdge(value, value, true, score, score, 0, 0, from, 5);
}

TEST(CorrectionModelInterfaceTest, DefaultPruningAndRanking) {
  // Built directly, without the registry: the class overrides neither ShouldPrune nor Rank, so
  // calls reach the defaults.
  AlphabetEchoModel model{proto::CorrectionModelSetting()};
  const struct {
    int edit_distance;
    uint64_t token_id;
    bool pruned;
  } kCases[] = {
      {0, token_utils::kCorrectableTokenBit, true},
      {1, token_utils::kCorrectableTokenBit, false},
      {2, token_utils::kCorrectableTokenBit | 7, false},
      {1, 0, true},
      {1, token_utils::kCharacterTokenBit, true},
  };
  for (const auto& c : kCases) {
    TokenValue value;
    value.token_id = c.token_id;
    // The default ignores start vertex, score and dictionary, which is why fixed values and null
    // do here. The cases show that a further id bit does no harm and that another flag does not
    // replace the correctable one.
    EXPECT_EQ(model.ShouldPrune(c.edit_distance, 0, -1, value, nullptr), c.pruned)
        << c.edit_distance << " " << c.token_id;
  }

  // By start vertex, then higher score; equal ones keep their order.
  std::vector<TokenEdge> edges = {Token(2, -1, 1), Token(0, -3, 2), Token(2, -0.5f, 3),
                                  Token(0, -3, 4), Token(1, -9, 5)};
  model.Rank(&edges, nullptr);
  std::vector<uint64_t> ids;
  for (const TokenEdge& edge : edges) ids.push_back(edge.value.token_id);
  // Start 0 comes first with ids 2 and 4, tied at -3 and left in input order; then id 5 at start 1
  // despite its low score of -9; then start 2 with -0.5 (id 3) ahead of -1 (id 1).
  EXPECT_THAT(ids, ElementsAre(2, 4, 5, 3, 1));
}

}  // namespace
}  // namespace correction_model_interface_test
}  // namespace i18n_input::engine::hmm
