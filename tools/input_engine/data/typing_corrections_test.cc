// English and Spanish typed through the HMM engine's own interface over the
// data sets this build made: a word typed with one mistake gives the
// intended word among the first candidates.
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/decoder/hmm_engine.h"
#include "i18n/input/engine/hmm/internal/decoder/hmm_engine_factory.h"
#include "i18n/input/transliteration/internal/scheme_file_utils.h"
#include "tools/input_engine/data/data_set_layout.h"
#include "tools/input_engine/data/data_set_test_utils.h"
#include "tools/input_engine/data/typed_candidates.h"

// Its own namespace: the folder's tests build as one unit.
namespace i18n_input::engine::hmm::data_sets::typing_corrections {
namespace {

using ::testing::Contains;

constexpr char kUser[] = "default_user_id";
constexpr int kFirstCandidates = 3;

class TypingCorrectionsTest : public ::testing::Test {
 protected:
  // The engine of one data set, enrolled once.
  HmmEngine* Engine(const std::string& name) {
    std::unique_ptr<HmmEngine>& engine = engines_[name == kEnglishEngine ? 0 : 1];
    if (engine != nullptr) return engine.get();
    const std::string dir = EngineDir(name);
    EXPECT_TRUE(EnrollDataSchemeFromFile(dir + "/" + kDataSchemeFile, BINARY_SCHEME_FILE, dir,
                                         factory_.GetDataManager()));
    EXPECT_TRUE(EnrollSettingSchemeFromFile(dir + "/" + kSettingSchemeFile, BINARY_SCHEME_FILE,
                                            name, kUser, factory_.GetSettingManager()));
    engine = factory_.CreateEngine(name, kUser);
    EXPECT_TRUE(engine->initialized());
    return engine.get();
  }

  HmmEngineFactory factory_;
  std::unique_ptr<HmmEngine> engines_[2];
};

// One mistake of each kind the Latin correction model undoes: two letters
// swapped, a neighbouring key, a letter left out, a letter doubled.
TEST_F(TypingCorrectionsTest, MistypedWordGivesTheIntendedWord) {
  const struct {
    const char* engine;
    const char* typed;
    const char* intended;
  } kCases[] = {
      {kEnglishEngine, "teh", "the"},
      {kEnglishEngine, "recieve", "receive"},
      {kEnglishEngine, "hpuse", "house"},     // o -> p, its neighbour
      {kEnglishEngine, "govenment", "government"},
      {kEnglishEngine, "whitch", "which"},
      {kSpanishEngine, "csaa", "casa"},
      {kSpanishEngine, "gobienro", "gobierno"},
      {kSpanishEngine, "ciudsd", "ciudad"},   // a -> s
      {kSpanishEngine, "tiempoo", "tiempo"},
      {kSpanishEngine, "casaa", "casa"},
      {kEnglishEngine, "housee", "house"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.engine) + " " + c.typed);
    EXPECT_THAT(TypedCandidates(Engine(c.engine), c.typed, kFirstCandidates),
                Contains(c.intended));
  }
}

}  // namespace
}  // namespace i18n_input::engine::hmm::data_sets::typing_corrections
