// A text appended whole (as the romanizers append it) must give the
// candidates of the same steps appended one by one with the engine decoding
// after each, as typing does: the same strings in the same order with the
// same scores, over the Korean, Chinese, English and Spanish data sets this
// build made. (The English and Spanish engines complete the word typed after
// every step, and those completions stay at the vertex they end at.)
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/decoder/hmm_engine.h"
#include "i18n/input/engine/hmm/internal/decoder/composition_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/hmm_engine_factory.h"
#include "i18n/input/engine/hmm/internal/decoder/scored_input.h"
#include "i18n/input/engine/hmm/internal/decoder/separator_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/token.h"
#include "i18n/input/engine/hmm/internal/storage/korean_pronunciation_generator.h"
#include "i18n/input/engine/lib/internal/string_utils.h"
#include "i18n/input/transliteration/internal/scheme_file_utils.h"
#include "tools/input_engine/data/data_set_layout.h"
#include "tools/input_engine/data/data_set_test_utils.h"

namespace i18n_input::engine::hmm::data_sets {
namespace {

constexpr char kDecodingUser[] = "default_user_id";

// Enrols the data and setting schemes of one engine's data set.
::testing::AssertionResult Enroll(const char* engine, HmmEngineFactory* factory) {
  const std::string dir = EngineDir(engine);
  if (!EnrollDataSchemeFromFile(dir + "/" + kDataSchemeFile, BINARY_SCHEME_FILE, dir,
                                factory->GetDataManager())) {
    return ::testing::AssertionFailure() << "the data scheme of " << dir;
  }
  if (!EnrollSettingSchemeFromFile(dir + "/" + kSettingSchemeFile, BINARY_SCHEME_FILE, engine,
                                   kDecodingUser, factory->GetSettingManager())) {
    return ::testing::AssertionFailure() << "the setting scheme of " << dir;
  }
  return ::testing::AssertionSuccess();
}

struct DecodedCandidates {
  int end = 0;
  std::vector<std::string> strings;
  std::vector<float> scores;
};

DecodedCandidates FillAll(HmmEngine* engine, int end) {
  DecodedCandidates c;
  c.end = end;
  if (end > 0 && engine->FillCandidateList(HmmEngine::Range{0, end})) {
    for (int i = 0; i < engine->GetCandidateCount(); ++i) {
      c.strings.push_back(engine->GetCandidateString(i));
      c.scores.push_back(engine->GetCandidateRankingScore(i));
    }
  }
  return c;
}

// The steps of AppendStr one by one: the word separator before each word,
// then each character of the word as the normalizer (if any) rewrites it.
DecodedCandidates StepByStep(HmmEngine* engine, const std::string& text, bool korean) {
  const KoreanPronunciationGenerator generator;
  engine->Reset();
  int r = 0;
  const std::vector<std::string> words = absl::StrSplit(text, ' ', absl::SkipEmpty());
  for (const std::string& word : words) {
    engine->SetSeparator(r == 0 ? 0 : r, kWordSeparator);
    std::string steps = word;
    if (korean) {
      const std::string normalized = generator.NormalizeInput(word);
      if (!normalized.empty()) steps = normalized;
    }
    std::vector<std::string> characters;
    string_utils::SplitToUTF8Chars(steps, &characters);
    for (const std::string& character : characters) {
      r = engine->Append({ScoredInput(character, 0.0f, 0.0f)}, kCharacterInput);
    }
  }
  return FillAll(engine, r);
}

DecodedCandidates Whole(HmmEngine* engine, const std::string& text) {
  engine->Reset();
  return FillAll(engine, engine->Append({ScoredInput(text, 0.0f, 0.0f)}, kWholeStringInput));
}

TEST(WholeTextDecodingTest, SameCandidatesAsDecodingEveryStep) {
  const struct {
    const char* engine;
    std::vector<const char*> texts;
  } kCases[] = {
      {kKoreanEngine,
       {"한국어", "같이", "좋아요", "생각합니다", "없습니다", "닭", "앉았는데", "KTX로", "2024년",
        "서울은 좋아.", "날씨가 같이", "알약 담요 꽃잎"}},
      {kChineseEngine,
       {"重庆", "银行", "我们在北京的银行工作", "我们A银行。", "你好，世界！", "重庆GDP增长",
        "音乐 会"}},
      // Misspelt words of the development lists whose candidates differed
      // when the completions of the earlier steps were missing, and words
      // typed right.
      {kEnglishEngine, {"siliconn", "waterss", "prroperty", "sli", "explded", "thank you"}},
      {kSpanishEngine,
       {"respnder", "tranquilidaf", "máximmo", "oficiio", "cia", "comnzar", "también"}},
  };
  for (const auto& c : kCases) {
    HmmEngineFactory factory;
    ASSERT_TRUE(Enroll(c.engine, &factory));
    const std::unique_ptr<HmmEngine> engine = factory.CreateEngine(c.engine, kDecodingUser);
    ASSERT_NE(engine, nullptr);
    const bool korean = std::string(c.engine) == kKoreanEngine;
    for (const char* text : c.texts) {
      SCOPED_TRACE(text);
      const DecodedCandidates steps = StepByStep(engine.get(), text, korean);
      const DecodedCandidates whole = Whole(engine.get(), text);
      EXPECT_GT(whole.end, 0);
      EXPECT_FALSE(whole.strings.empty());
      EXPECT_EQ(whole.end, steps.end);
      EXPECT_EQ(whole.strings, steps.strings);
      EXPECT_EQ(whole.scores, steps.scores);
    }
  }
}

// All an engine answers about one text appended whole: its candidates and
// their scores, the composition after filling them (segments with their
// ranges, words and tokens) and the token candidates over the whole text,
// which are ranked by the composition.
struct TextAnswers {
  DecodedCandidates candidates;
  std::vector<std::string> segments;
  std::vector<std::string> token_candidates;
};

TextAnswers AnswersOf(HmmEngine* engine, const std::string& text) {
  TextAnswers a;
  a.candidates = Whole(engine, text);
  for (int i = 0; i < engine->GetSegmentCount(); ++i) {
    const Segment* segment = engine->GetSegment(i);
    const HmmEngine::Range range = engine->GetSegmentRange(segment);
    std::string line = absl::StrCat(range.start, "-", range.end, " ",
                                    engine->GetSegmentConvertedString(segment), " |");
    for (int t = 0; t < engine->GetSegmentTokenCount(segment); ++t) {
      const Token* token = engine->GetSegmentToken(segment, t);
      absl::StrAppend(&line, " ", token->range.start, "-", token->range.end, ":",
                      token->value.token_id);
    }
    a.segments.push_back(line);
  }
  if (engine->FillTokenCandidateList(HmmEngine::Range{0, a.candidates.end}) != 0) {
    for (int i = 0; i < engine->GetTokenCandidateCount(); ++i) {
      a.token_candidates.push_back(engine->GetTokenCandidateString(i));
    }
  }
  return a;
}

// One engine romanizing text after text keeps what it found for one text
// (the words of the states, the storage of its lattices and composition)
// only while that text lasts: each answer must be the one a fresh engine
// gives, whatever came before it, longer or shorter, sharing words or not.
TEST(WholeTextDecodingTest, OneEngineAnswersEachTextAsAFreshOne) {
  const struct {
    const char* engine;
    std::vector<const char*> texts;
  } kCases[] = {
      {kKoreanEngine,
       {"대한민국의 수도", "한국어", "같이", "한국어", "알약 담요 꽃잎 앉았는데",
        "닭", "없습니다", "서울은 좋아.", "국"}},
      {kChineseEngine,
       {"我们在北京的银行工作", "银行", "重庆", "我们A银行。", "行", "你好，世界！", "音乐 会"}},
  };
  for (const auto& c : kCases) {
    HmmEngineFactory factory;
    ASSERT_TRUE(Enroll(c.engine, &factory));
    const std::unique_ptr<HmmEngine> kept = factory.CreateEngine(c.engine, kDecodingUser);
    ASSERT_NE(kept, nullptr);
    for (const char* text : c.texts) {
      SCOPED_TRACE(text);
      const std::unique_ptr<HmmEngine> fresh = factory.CreateEngine(c.engine, kDecodingUser);
      ASSERT_NE(fresh, nullptr);
      const TextAnswers expected = AnswersOf(fresh.get(), text);
      const TextAnswers got = AnswersOf(kept.get(), text);
      EXPECT_FALSE(expected.candidates.strings.empty());
      EXPECT_FALSE(expected.segments.empty());
      EXPECT_EQ(got.candidates.end, expected.candidates.end);
      EXPECT_EQ(got.candidates.strings, expected.candidates.strings);
      EXPECT_EQ(got.candidates.scores, expected.candidates.scores);
      EXPECT_EQ(got.segments, expected.segments);
      EXPECT_EQ(got.token_candidates, expected.token_candidates);
    }
  }
}

}  // namespace
}  // namespace i18n_input::engine::hmm::data_sets
