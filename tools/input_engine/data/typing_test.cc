// Typing English and Spanish through the HMM engine's own interface over the
// data sets this build made: a typed word has itself among the first
// candidates, spelled as the word list spells it; the first letters of a
// word have the word among them; and a committed word is followed by the
// words that most often follow it.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/decoder/hmm_engine.h"
#include "i18n/input/engine/hmm/internal/decoder/hmm_engine_factory.h"
#include "i18n/input/engine/hmm/internal/decoder/scored_input.h"
#include "i18n/input/engine/hmm/internal/decoder/separator_manager.h"
#include "i18n/input/engine/lib/internal/string_utils.h"
#include "i18n/input/transliteration/internal/scheme_file_utils.h"
#include "tools/input_engine/data/data_set_layout.h"
#include "tools/input_engine/data/data_set_test_utils.h"
#include "tools/input_engine/data/typed_candidates.h"

namespace i18n_input::engine::hmm::data_sets {
namespace {

using ::testing::Contains;
using ::testing::Not;

constexpr char kUser[] = "default_user_id";
constexpr int kFirstCandidates = 5;
// Completions and next words: among the first three.
constexpr int kFirstThree = 3;

class TypingTest : public ::testing::Test {
 protected:
  HmmEngine* Engine(const std::string& name) {
    const std::string dir = EngineDir(name);
    EXPECT_TRUE(EnrollDataSchemeFromFile(dir + "/" + kDataSchemeFile, BINARY_SCHEME_FILE, dir,
                                         factory_.GetDataManager()));
    EXPECT_TRUE(EnrollSettingSchemeFromFile(dir + "/" + kSettingSchemeFile, BINARY_SCHEME_FILE,
                                            name, kUser, factory_.GetSettingManager()));
    engine_ = factory_.CreateEngine(name, kUser);
    return engine_.get();
  }

  // The first candidates after typing `typed` letter by letter.
  static std::vector<std::string> Candidates(HmmEngine* engine, const std::string& typed) {
    engine->Reset();
    int end = 0;
    for (char letter : typed) end = engine->Append({ScoredInput(std::string(1, letter), 0)}, 0);
    std::vector<std::string> candidates;
    if (end <= 0 || !engine->FillCandidateList(HmmEngine::Range{0, end})) return candidates;
    for (int i = 0; i < std::min(engine->GetCandidateCount(), kFirstCandidates); ++i) {
      candidates.push_back(engine->GetCandidateString(i));
    }
    return candidates;
  }

  HmmEngineFactory factory_;
  std::unique_ptr<HmmEngine> engine_;
};

TEST_F(TypingTest, TypedWordAmongTheFirstCandidates) {
  const struct {
    const char* engine;
    const char* typed;
    const char* intended;
  } kCases[] = {
      {kEnglishEngine, "house", "house"},
      {kEnglishEngine, "thank", "thank"},
      {kEnglishEngine, "paris", "Paris"},  // the capital of a name
      {kSpanishEngine, "casa", "casa"},
      {kSpanishEngine, "gobierno", "gobierno"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.engine) + " " + c.typed);
    HmmEngine* engine = Engine(c.engine);
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(engine->initialized());
    const std::vector<std::string> candidates = Candidates(engine, c.typed);
    EXPECT_NE(std::find(candidates.begin(), candidates.end(), c.intended), candidates.end())
        << ::testing::PrintToString(candidates);
  }
}

// The auto-completion state decoder completes the letters typed since the
// last word separator; a completion that adds more letters than were typed
// still ranks among the corrections of what was typed.
TEST_F(TypingTest, FirstLettersGiveTheWord) {
  const struct {
    const char* engine;
    const char* typed;
    const char* intended;
  } kCases[] = {
      {kEnglishEngine, "becau", "because"},
      {kEnglishEngine, "governm", "government"},
      {kEnglishEngine, "questio", "question"},
      {kEnglishEngine, "tomorr", "tomorrow"},
      {kSpanishEngine, "gracia", "gracias"},
      {kSpanishEngine, "gobier", "gobierno"},
      {kSpanishEngine, "tambi", "también"},  // the accent comes with the completion
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.engine) + " " + c.typed);
    HmmEngine* engine = Engine(c.engine);
    ASSERT_NE(engine, nullptr);
    const std::vector<std::string> candidates = TypedCandidates(engine, c.typed, kFirstThree);
    EXPECT_THAT(candidates, Contains(c.intended));
    // What was typed stays on offer.
    EXPECT_THAT(candidates, Contains(c.typed));
  }
}

// The engine carries the completions of the letters typed from one
// keystroke to the next. Letters taken back and typed anew, after another
// word and a reset, give the candidates (texts and scores) of the final text
// typed into a fresh engine.
TEST_F(TypingTest, LettersTakenBackGiveTheCandidatesOfTheFinalText) {
  const struct {
    const char* engine;
    const char* before;   // typed, then the engine is reset
    const char* typed;    // typed letter by letter
    int taken_back;       // letters then deleted from the end
    const char* retyped;  // then typed
  } kCases[] = {
      {kEnglishEngine, "house", "silicab", 2, "on"},
      {kEnglishEngine, "question", "quesr", 1, "tion"},
      {kEnglishEngine, "thank", "thx", 3, "the"},
      {kSpanishEngine, "casa", "gobiermo", 3, "erno"},
      {kSpanishEngine, "gracias", "tambo", 1, "ién"},
  };
  struct Listed {
    std::vector<std::string> strings;
    std::vector<float> scores;
  };
  const auto type = [](HmmEngine* engine, const std::string& text) {
    std::vector<std::string> letters;
    string_utils::SplitToUTF8Chars(text, &letters);
    int end = 0;
    for (const std::string& letter : letters) {
      end = engine->Append({ScoredInput(letter, 0)}, kCharacterInput);
    }
    return end;
  };
  const auto list = [](HmmEngine* engine, int end) {
    Listed listed;
    if (end > 0 && engine->FillCandidateList(HmmEngine::Range{0, end})) {
      for (int i = 0; i < engine->GetCandidateCount(); ++i) {
        listed.strings.push_back(engine->GetCandidateString(i));
        listed.scores.push_back(engine->GetCandidateRankingScore(i));
      }
    }
    return listed;
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.engine) + " " + c.typed);
    HmmEngine* engine = Engine(c.engine);
    ASSERT_NE(engine, nullptr);
    engine->Reset();
    type(engine, c.before);
    engine->Reset();
    const int typed = type(engine, c.typed);
    ASSERT_GE(typed, c.taken_back);
    engine->Delete(HmmEngine::Range{typed - c.taken_back, typed});
    const Listed edited = list(engine, type(engine, c.retyped));

    std::vector<std::string> letters;
    string_utils::SplitToUTF8Chars(c.typed, &letters);
    letters.resize(letters.size() - c.taken_back);
    std::string final_text;
    for (const std::string& letter : letters) final_text += letter;
    final_text += c.retyped;
    HmmEngineFactory fresh_factory;
    const std::string dir = EngineDir(c.engine);
    ASSERT_TRUE(EnrollDataSchemeFromFile(dir + "/" + kDataSchemeFile, BINARY_SCHEME_FILE, dir,
                                         fresh_factory.GetDataManager()));
    ASSERT_TRUE(EnrollSettingSchemeFromFile(dir + "/" + kSettingSchemeFile, BINARY_SCHEME_FILE,
                                            c.engine, kUser, fresh_factory.GetSettingManager()));
    const std::unique_ptr<HmmEngine> fresh = fresh_factory.CreateEngine(c.engine, kUser);
    ASSERT_NE(fresh, nullptr);
    const Listed expected = list(fresh.get(), type(fresh.get(), final_text));
    EXPECT_FALSE(expected.strings.empty());
    EXPECT_EQ(edited.strings, expected.strings);
    EXPECT_EQ(edited.scores, expected.scores);
  }
}

// Committed words are the context of the prediction language model, which
// learnt from present-day text: the next words are those the model has
// after the last two (not those of old verses: "king" after "the"; not
// those of the last word alone: "as" after "such", "be" after "not"), and
// typing (which is not committed text) predicts nothing.
TEST_F(TypingTest, CommittedWordsPredictTheNextWord) {
  const struct {
    const char* engine;
    std::vector<std::string> committed;
    const char* next;
    const char* not_next;
  } kCases[] = {
      {kEnglishEngine, {"thank"}, "you", "God"},
      {kEnglishEngine, {"the"}, "file", "king"},
      {kEnglishEngine, {"no", "such"}, "file", "as"},
      {kEnglishEngine, {"file", "not"}, "found", "be"},
      {kSpanishEngine, {"no", "se"}, "puede", "ha"},
      {kSpanishEngine, {"por", "favor"}, "introduzca", "de"},
      {kSpanishEngine, {"el", "archivo"}, "temporal", "en"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.engine) + " " + c.committed.back());
    HmmEngine* engine = Engine(c.engine);
    ASSERT_NE(engine, nullptr);
    const std::vector<std::string> next = PredictedWords(engine, c.committed, kFirstThree);
    EXPECT_THAT(next, Contains(c.next));
    EXPECT_THAT(next, Not(Contains(c.not_next)));

    engine->Reset();
    for (char letter : c.committed.back()) {
      engine->Append({ScoredInput(std::string(1, letter), 0)}, kCharacterInput);
    }
    EXPECT_FALSE(engine->FillPredictionCandidateList());
    EXPECT_EQ(engine->GetPredictionCandidateCount(), 0);
  }
}

}  // namespace
}  // namespace i18n_input::engine::hmm::data_sets

