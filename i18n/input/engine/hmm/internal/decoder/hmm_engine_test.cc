/*
 * Tests of the engine through its public operations, run on small model files written to a
 * temporary directory. A typical test appends text, which adds one lattice vertex per character
 * and normally decodes it, then fills the candidate list for a vertex range and reads or selects
 * candidates by index. Other tests change settings or data in the factory's managers while an
 * engine lives; the engine takes these up at RefreshData, so that call has to follow the
 * enrolment. The last test needs no engine and checks the debug dumps line by line.
 */
#include "i18n/input/engine/hmm/internal/decoder/hmm_engine.h"

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/decoder/hmm_engine_factory.h"
#include "i18n/input/engine/hmm/internal/decoder/separator_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/touch_point.pb.h"
#include "i18n/input/engine/hmm/internal/decoder/testing/engine_fixture.h"
#include "i18n/input/engine/hmm/internal/storage/data_info.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "i18n/input/transliteration/internal/scheme_file_utils.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/temp_dir.h"

namespace i18n_input::engine::hmm {
namespace {

using ::testing::ElementsAre;
using lib::lattice::Range;
using testing::EngineFixture;
using testing::kFixtureEngineId;
using testing::kFixtureUserId;

// Saves a test from knowing the input length: for the five characters of nihao the range {0,
// kLast} gives candidates that cover {0, 5}.
constexpr int kLast = 32767;

// The factory is a member while engines are locals of the test bodies, so an engine is destroyed
// before the managers it draws on, and a test can enrol new data or settings while its engine is
// in use.
class HmmEngineTest : public ::testing::Test {
 protected:
  // Writes the fixture, enrols it and makes an engine of it.
  std::unique_ptr<HmmEngine> Create(EngineFixture fixture) {
    fixture_ = std::move(fixture);
    // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and this method
    // returns a pointer. After a failure the method goes on and still tries to make an engine.
    EXPECT_TRUE(testing::WriteEngineFixture(dir_, &fixture_).ok());
    EXPECT_TRUE(EnrollDataSchemeFromFile(dir_ + "/" + testing::kFixtureDataScheme,
                                         BINARY_SCHEME_FILE, dir_, factory_.GetDataManager()));
    EXPECT_TRUE(EnrollSettingSchemeFromFile(dir_ + "/" + testing::kFixtureSettingScheme,
                                            BINARY_SCHEME_FILE, "", kFixtureUserId,
                                            factory_.GetSettingManager()));
    return factory_.CreateEngine(kFixtureEngineId, kFixtureUserId);
  }
  std::unique_ptr<HmmEngine> Create() { return Create(testing::DefaultEngineFixture()); }

  // Replaces the enrolled decoder setting.
  void EnrollDecoderSetting(const proto::DecoderSetting& setting) {
    // This changes the setting manager alone; a live engine keeps its old configuration until its
    // next RefreshData. A failing ASSERT leaves this helper, not the test that called it.
    ASSERT_TRUE(factory_.GetSettingManager()->EnrollSetting(
        kFixtureEngineId, kFixtureUserId, proto::DECODER_SETTING, setting.SerializeAsString()));
  }

  // The references engines hold to the model of `data_id`.
  int EngineReferences(const char* data_id) {
    // With one engine holding the model the count is 3: the manager, the engine and this local
    // pointer, which gives 1. A pointer the test itself holds to the same model would be counted
    // as an engine.
    ScopedTaggedRefcountedPtr<DataModelInterface> model(
        factory_.GetDataManager()->RefAndGetDataModel(data_id));
    return model == nullptr ? 0 : model->ref_count() - 2;  // the manager's and this one
  }

  // The whole road of one transliteration: the best candidate of the text.
  static std::string Transliterate(HmmEngine* engine, const std::string& text) {
    // Reset drops earlier input, so calls on one engine are independent. A refused Append gives
    // the end -1; the range {0, -1} then yields no candidates and the answer is "". The caller
    // cannot tell a refusal from a text without candidates.
    engine->Reset();
    const int end = engine->Append({ScoredInput(text, 0.0f, 0.0f)}, kWholeStringInput);
    if (!engine->FillCandidateList({0, end}) || engine->GetCandidateCount() == 0) return "";
    return engine->GetCandidateString(0);
  }

  static std::vector<std::string> Candidates(HmmEngine* engine) {
    std::vector<std::string> texts;
    for (int i = 0; i < engine->GetCandidateCount(); ++i) {
      texts.push_back(engine->GetCandidateString(i));
    }
    return texts;
  }

  tools::TempDir temp_{"hmm_engine"};
  const std::string dir_ = temp_.path().string();
  HmmEngineFactory factory_;
  EngineFixture fixture_;
};

TEST_F(HmmEngineTest, AppendedWordsGiveTheirCandidates) {
  auto engine = Create();
  ASSERT_TRUE(engine->initialized());
  const struct {
    const char* text;
    const char* best;
  } cases[] = {
      {"nihao", "hello"},
      {"ni", "you"},
      {"hao", "good"},
      {"  ni   ", "you"},
      {"", ""},
      {"   ", ""},
  };
  // One engine runs through all cases, so the table also shows that nothing of an earlier text
  // leaks into the next. Leading and trailing spaces do not change the result, and spaces alone
  // give no candidate.
  for (const auto& c : cases) {
    EXPECT_EQ(Transliterate(engine.get(), c.text), c.best) << c.text;
  }
  // Every candidate of a fill covers the appended word.
  engine->Reset();
  ASSERT_EQ(engine->Append({ScoredInput("nihao", 0)}, kWholeStringInput), 5);
  ASSERT_TRUE(engine->FillCandidateList({0, kLast}));
  EXPECT_EQ(engine->GetCandidateString(0), "hello");
  EXPECT_EQ(engine->GetCandidateRange(0), (Range{0, 5}));
  // Candidates are ordered by falling ranking score. The comparison needs a second candidate: an
  // index past the list would answer 0.0 instead of a real score.
  EXPECT_LE(engine->GetCandidateRankingScore(1), engine->GetCandidateRankingScore(0));
}

// The input length limit refuses a whole string that does not fit and leaves
// the input as it was; with the default limit 0 nothing is ever appended.
TEST_F(HmmEngineTest, InputLengthLimitRollsBackTheWholeString) {
  EngineFixture fixture = testing::DefaultEngineFixture();
  // The limit itself is still allowed: the three characters of hao fit into 3.
  fixture.decoder_setting.set_max_input_length(3);
  auto engine = Create(fixture);
  EXPECT_EQ(Transliterate(engine.get(), "hao"), "good");
  engine->Reset();
  ASSERT_EQ(engine->Append({ScoredInput("ma", 0)}, kWholeStringInput), 2);
  // The input holds 2 steps and ni needs 2 more, 4 against a limit of 3. The n alone would have
  // fitted, so the unchanged range {0, 2} shows that no part of a refused string stays behind.
  EXPECT_EQ(engine->Append({ScoredInput("ni", 0)}, kWholeStringInput), -1);
  EXPECT_EQ(engine->GetDecodingRange(), (Range{0, 2}));
  EXPECT_EQ(Transliterate(engine.get(), "nihao"), "");
  EXPECT_EQ(engine->GetDecodingRange(), (Range{0, 0}));

  fixture.decoder_setting.clear_max_input_length();
  EnrollDecoderSetting(fixture.decoder_setting);
  engine->RefreshData();
  EXPECT_EQ(engine->Append({ScoredInput("n", 0)}, kCharacterInput), -1);
  EXPECT_EQ(Transliterate(engine.get(), "ni"), "");
}

// FitsInput answers whether a whole-string Append onto an empty input is
// taken, counting what Append counts: the characters after the input
// normalizer, the word markers, not the spaces.
TEST_F(HmmEngineTest, FitsInputAgreesWithAppend) {
  const struct {
    const char* name;
    // Characters are counted, not bytes: 你好吗你好 is 5 characters in 15 bytes and fits the limit of
    // 5. Text that is not valid UTF-8 does not fit, however short it is.
    int limit;
    // Markers add two steps to each word. Against the limit of 9, "ni hao" becomes {ni}{hao} with
    // 4 + 5 = 9 and fits, nihaoma takes 7 + 2 = 9 and fits, while nihaomam takes 8 + 2 = 10 and
    // does not.
    bool markers;
    // Typed spaces are free, but spaces written by the normalizer count. So abcdef takes 6 letters
    // and 5 spaces, 11 of 12, and abcdefg takes 7 and 6, 13, and is refused.
    const char* normalizer;
    std::vector<std::pair<std::string, bool>> texts;  // text, fits
  } kCases[] = {
      {"plain", 5, false, "",
       {{"nihao", true}, {"nihaom", false}, {"ni hao", true}, {"  ni   hao ", true},
        {"ni haom", false}, {"", true}, {"你好吗你好", true}, {"你好吗你好吗", false},
        {"\xffni", false}}},
      {"word markers", 9, true, "",
       {{"ni hao", true}, {"nihaoma", true}, {"ni hao m", false}, {"nihaomam", false}}},
      // 서울 is rewritten as "s_ eo_ u_ l_" (twelve characters), 서 and 울
      // as "s_ eo_" and "u_ l_", abcdef as "a b c d e f".
      {"normalized", 12, false, "KoreanPronunciationGenerator",
       {{"서울", true}, {"서울시", false}, {"서 울", true}, {"abcdef", true},
        {"abcdefg", false}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EngineFixture fixture = testing::DefaultEngineFixture();
    fixture.decoder_setting.set_max_input_length(c.limit);
    fixture.decoder_setting.set_word_boundary_marks(c.markers);
    fixture.decoder_setting.set_insert_word_boundary_marks(c.markers);
    fixture.decoder_setting.set_input_normalizer_name(c.normalizer);
    // Each case writes its fixture again and enrols it over the previous one in the same factory,
    // then gets an engine of its own.
    auto engine = Create(fixture);
    ASSERT_TRUE(engine->initialized());
    for (const auto& [text, fits] : c.texts) {
      SCOPED_TRACE(text);
      // FitsInput is asked before Reset, with the previous text still in the engine. The answer
      // must not depend on that text: the third "ni hao" style text with extra spaces fits
      // although the one before it already fills the limit of 5.
      EXPECT_EQ(engine->FitsInput(text), fits);
      engine->Reset();
      EXPECT_EQ(engine->Append({ScoredInput(text, 0)}, kWholeStringInput) != -1, fits);
    }
  }
}

// The word separator goes where each appended string starts, also after
// earlier input.
TEST_F(HmmEngineTest, WordSeparatorsMarkWhereEachStringStarts) {
  auto engine = Create();
  ASSERT_EQ(engine->Append({ScoredInput("ni", 0)}, kWholeStringInput), 2);
  EXPECT_EQ(engine->GetSeparator(0), kWordSeparator);
  EXPECT_EQ(engine->GetSeparator(1), kNoSeparator);
  // The string starts at vertex 2. Its space takes no step, so hao covers 2 to 5 and ma covers 5
  // to 7, which puts word separators at 2 and 5 and none inside a word.
  ASSERT_EQ(engine->Append({ScoredInput("hao ma", 0)}, kWholeStringInput), 7);
  EXPECT_EQ(engine->GetSeparator(2), kWordSeparator);
  EXPECT_EQ(engine->GetSeparator(5), kWordSeparator);
  EXPECT_EQ(engine->GetSeparator(3), kNoSeparator);
}

TEST_F(HmmEngineTest, InvalidUtf8IsRefused) {
  auto engine = Create();
  // In the first and last text valid letters come before the broken sequence. The range {0, 0}
  // shows that these letters are not kept either.
  for (const char* text : {"ni\xe4\xb8", "\xff", "n\xc3"}) {
    EXPECT_EQ(engine->Append({ScoredInput(text, 0)}, kWholeStringInput), -1);
    EXPECT_EQ(engine->GetDecodingRange(), (Range{0, 0}));
  }
}

// With word markers each word is wrapped in "{" and "}" steps; candidate
// strings come back without the markers, words separated by one space.
TEST_F(HmmEngineTest, WordMarkersWrapWordsAndAreStripped) {
  EngineFixture fixture = testing::DefaultEngineFixture();
  // The dictionary entries carry the markers on both sides, since the input steps they are matched
  // against contain them. The last entry maps one source word to two target words.
  fixture.words = {{"{ni}", "{you}", -1.0f},
                   {"{hao}", "{good}", -1.0f},
                   {"{nihao}", "{you}{good}", -0.5f}};
  fixture.decoder_setting.set_word_boundary_marks(true);
  fixture.decoder_setting.set_insert_word_boundary_marks(true);
  auto engine = Create(fixture);
  // The two words become {ni}{hao}, 4 + 5 = 9 steps. Vertex 4 is the border between them and has
  // no word separator: with markers on, the braces show the border instead.
  ASSERT_EQ(engine->Append({ScoredInput("ni hao", 0)}, kWholeStringInput), 9);
  EXPECT_EQ(engine->GetSeparator(4), kNoSeparator);
  EXPECT_EQ(Transliterate(engine.get(), "ni"), "you");
  // The result {you}{good} loses its braces, and the border between the two words turns into one
  // space.
  EXPECT_EQ(Transliterate(engine.get(), "nihao"), "you good");

  // A closing marker that does not fit withdraws the word with it.
  fixture.decoder_setting.set_max_input_length(3);
  EnrollDecoderSetting(fixture.decoder_setting);
  engine->RefreshData();
  EXPECT_EQ(engine->Append({ScoredInput("ni", 0)}, kWholeStringInput), -1);
  EXPECT_EQ(engine->GetDecodingRange(), (Range{0, 0}));
}

TEST_F(HmmEngineTest, DeleteOnlyASuffix) {
  auto engine = Create();
  ASSERT_EQ(engine->Append({ScoredInput("nima", 0)}, kWholeStringInput), 4);
  // The range ends at vertex 2 while the input ends at 4, so the call answers 0 and removes
  // nothing.
  EXPECT_EQ(engine->Delete({0, 2}), 0);
  EXPECT_EQ(engine->GetDecodingRange(), (Range{0, 4}));
  EXPECT_NE(engine->Delete({1, kLast}), 0);
  EXPECT_EQ(engine->GetDecodingRange(), (Range{0, 1}));
  // After the deletion the n is left. The new i takes the step to vertex 2, and the candidate for
  // ni shows that new input joins what was kept.
  EXPECT_EQ(engine->Append({ScoredInput("i", 0)}, kCharacterInput), 2);
  ASSERT_TRUE(engine->FillCandidateList({0, kLast}));
  EXPECT_EQ(engine->GetCandidateString(0), "you");
}

TEST_F(HmmEngineTest, TokenSeparators) {
  auto engine = Create();
  ASSERT_EQ(engine->Append({ScoredInput("nihao", 0)}, kWholeStringInput), 5);
  // kLast is resolved to vertex 5 here, which is why the separator is found at 5 afterwards.
  // Vertex 6 lies past the input and is refused, and positions outside the input read as having no
  // separator.
  EXPECT_TRUE(engine->SetSeparator(kLast, kTokenSeparator));
  EXPECT_TRUE(engine->HasTokenSeparator(5));
  EXPECT_TRUE(engine->RemoveTokenSeparator(5));
  EXPECT_FALSE(engine->HasTokenSeparator(5));
  EXPECT_FALSE(engine->HasTokenSeparator(-1));
  EXPECT_FALSE(engine->SetTokenSeparator(6));
  EXPECT_EQ(engine->GetSeparator(-1), 0);
  EXPECT_EQ(engine->GetSeparator(99), 0);
}

// Batch editing defers decoding to its end: no composition meanwhile.
TEST_F(HmmEngineTest, BatchEditingDecodesOnce) {
  auto engine = Create();
  engine->BeginBatchEditing();
  for (const char* c : {"h", "a", "o"}) {
    engine->Append({ScoredInput(c, 0)}, kCharacterInput);
    EXPECT_EQ(engine->GetSegmentCount(), 0);
  }
  // The decoding done here covers all three steps. The candidate for hao shows that the input
  // given during the batch was kept even though no segments existed yet.
  engine->EndBatchEditing();
  EXPECT_GT(engine->GetSegmentCount(), 0);
  ASSERT_TRUE(engine->FillCandidateList({0, kLast}));
  EXPECT_EQ(engine->GetCandidateString(0), "good");
}

// Decoding tokens only: states wait for the candidate request.
TEST_F(HmmEngineTest, TokenOnlyDecodingDefersStatesToTheFill) {
  EngineFixture fixture = testing::DefaultEngineFixture();
  fixture.decoder_setting.set_stop_after_token_decoding(true);
  auto engine = Create(fixture);
  ASSERT_EQ(engine->Append({ScoredInput("nihao", 0)}, kWholeStringInput), 5);
  // In this mode Append alone builds no composition. The fill below makes up for it, and segments
  // exist from then on, so reading candidates also changes what GetSegmentCount answers.
  EXPECT_EQ(engine->GetSegmentCount(), 0);
  ASSERT_TRUE(engine->FillCandidateList({0, kLast}));
  EXPECT_EQ(engine->GetCandidateString(0), "hello");
  EXPECT_GT(engine->GetSegmentCount(), 0);
}

TEST_F(HmmEngineTest, FillCandidateListRefusesEmptyAndInvalidRanges) {
  auto engine = Create();
  ASSERT_EQ(engine->Append({ScoredInput("nihao", 0)}, kWholeStringInput), 5);
  // The ranges are empty inside the input, start below 0, empty at the start, and reversed. A
  // refused fill leaves no candidates to read.
  for (const Range& range : {Range{2, 2}, Range{-1, 5}, Range{0, 0}, Range{3, 1}}) {
    EXPECT_FALSE(engine->FillCandidateList(range)) << range.start << "," << range.end;
    EXPECT_EQ(engine->GetCandidateCount(), 0);
  }
  // An end beyond the input is cut to the last vertex by default.
  EXPECT_TRUE(engine->FillCandidateList({0, 9}));
}

TEST_F(HmmEngineTest, SelectingACandidateConvertsItsRange) {
  auto engine = Create();
  ASSERT_EQ(engine->Append({ScoredInput("nihao", 0)}, kWholeStringInput), 5);
  ASSERT_TRUE(engine->FillCandidateList({0, kLast}));
  // The count is the first index outside the list. The refused call leaves the list usable, as the
  // highlight and the selection that follow show.
  EXPECT_FALSE(engine->SelectCandidate(engine->GetCandidateCount()));
  EXPECT_TRUE(engine->HighlightCandidate(0));
  EXPECT_EQ(engine->GetHighlightedCandidate(), 0);
  ASSERT_TRUE(engine->SelectCandidate(0));
  EXPECT_EQ(engine->GetConvertedSegmentsRange(), (Range{0, 5}));
  EXPECT_EQ(engine->UnconvertSegments({0, kLast}), 1);
  EXPECT_EQ(engine->GetConvertedSegmentsRange(), (Range{0, 0}));

  // A re-decoding from inside the selection drops the selected states it
  // rebuilds, and the candidates that pointed at them.
  ASSERT_TRUE(engine->FillCandidateList({0, kLast}));
  ASSERT_TRUE(engine->SelectCandidate(0));
  // This fill after the selection gives candidates that refer to the selected states, which is the
  // situation the next step has to clean up.
  ASSERT_TRUE(engine->FillCandidateList({0, kLast}));
  // The new separator cuts through the selection from 0 to 5, so the converted range can reach
  // vertex 2 at most. The candidate list is emptied with it; indexes and pointers taken from it
  // are no longer valid, and a new fill is needed.
  ASSERT_TRUE(engine->SetTokenSeparator(2));
  EXPECT_LT(engine->GetConvertedSegmentsRange().end, 3);
  EXPECT_EQ(engine->GetCandidateCount(), 0);
  EXPECT_TRUE(engine->FillCandidateList({0, kLast}));
}

TEST_F(HmmEngineTest, AccessorsAnswerNeutrallyOutsideTheLists) {
  auto engine = Create();
  ASSERT_EQ(engine->Append({ScoredInput("nihao", 0)}, kWholeStringInput), 5);
  ASSERT_TRUE(engine->FillCandidateList({0, kLast}));
  const int count = engine->GetCandidateCount();
  // These are the nearest invalid indexes on either side. The prediction and token candidate lists
  // were not filled in this test, so the count lies outside them too.
  for (int i : {-1, count}) {
    EXPECT_EQ(engine->GetCandidateString(i), "");
    EXPECT_EQ(engine->GetCandidateAnnotation(i), "");
    EXPECT_EQ(engine->GetCandidateRange(i), (Range{-1, -1}));
    EXPECT_EQ(engine->GetCandidateRankingScore(i), 0.0f);
    EXPECT_EQ(engine->GetCandidateChannelScore(i), 0.0f);
    EXPECT_EQ(engine->GetCandidateWordScore(i), 0.0f);
    EXPECT_EQ(engine->GetCandidateType(i), 0);
    EXPECT_EQ(engine->GetCandidateSegmentCount(i), 0);
    EXPECT_EQ(engine->GetCandidateTokenCount(i), 0);
    EXPECT_EQ(engine->GetCandidatePrimaryDataSource(i), -1);
    EXPECT_EQ(engine->GetCandidateDataSourceMask(i), 0u);
    EXPECT_FALSE(engine->IsCandidateCorrected(i));
    EXPECT_FALSE(engine->IsCandidateDuplicated(i));
    EXPECT_FALSE(engine->IsCandidateFromSingleDataSource(i));
    EXPECT_FALSE(engine->DeleteCandidate(i));
    EXPECT_FALSE(engine->HighlightCandidate(i));
    EXPECT_EQ(engine->GetPredictionCandidateString(i), "");
    EXPECT_EQ(engine->GetTokenCandidateString(i), "");
    EXPECT_EQ(engine->GetTokenCandidateRange(i), (Range{-1, -1}));
  }
  // Here the candidate index is valid and the inner index is not; both levels are checked, and the
  // answer is null.
  EXPECT_EQ(engine->GetCandidateSegment(0, engine->GetCandidateSegmentCount(0)), nullptr);
  EXPECT_EQ(engine->GetCandidateToken(0, -1), nullptr);
  EXPECT_EQ(engine->GetCandidateTokenFeatureCount(0, 0), 0);
  EXPECT_EQ(engine->GetCandidateTokenFeatureCount(0, 8), 0);
  EXPECT_EQ(engine->GetSegment(-1), nullptr);
  EXPECT_EQ(engine->GetSegmentToken(nullptr, 0), nullptr);
  EXPECT_EQ(engine->GetTokenCategory(nullptr), -1);
  EXPECT_EQ(engine->GetTokenInputUnit(nullptr, 0), nullptr);

  // The segment of the composition and its tokens read back the input.
  ASSERT_GT(engine->GetSegmentCount(), 0);
  const Segment* segment = engine->GetSegment(0);
  ASSERT_NE(segment, nullptr);
  // The tokens are joined in order, so the check holds however the decoder cuts the word into
  // tokens.
  std::string typed;
  for (int i = 0; i < engine->GetSegmentTokenCount(segment); ++i) {
    typed += engine->GetTokenString(engine->GetSegmentToken(segment, i));
  }
  EXPECT_EQ(typed, "nihao");
}

// An engine that no decoder setting initialized is safe on every operation
// and answers neutrally; a transliteration gives "".
TEST_F(HmmEngineTest, UninitializedEngineIsSafe) {
  EngineFixture fixture = testing::DefaultEngineFixture();
  fixture.has_decoder_setting = false;
  auto engine = Create(fixture);
  ASSERT_FALSE(engine->initialized());
  EXPECT_EQ(Transliterate(engine.get(), "nihao"), "");
  EXPECT_EQ(engine->Append({ScoredInput("n", 0)}, kCharacterInput), -1);
  EXPECT_EQ(engine->AddInputEdge(0, 1, ScoredInput("n", 0), kCharacterInput), -1);
  EXPECT_EQ(engine->BulkInput({}, {0, 0}), (Range{-1, -1}));
  EXPECT_EQ(engine->AppendTouchPoint(keyboard::decoder::TouchPoint()), -1);
  EXPECT_FALSE(engine->SetSeparator(0, kTokenSeparator));
  EXPECT_FALSE(engine->HasTokenSeparator(0));
  EXPECT_EQ(engine->Delete({0, 0}), 0);
  EXPECT_EQ(engine->SelectRange({0, 0}), 0);
  EXPECT_EQ(engine->SelectRangeText({0, 0}, "x"), 0);
  EXPECT_EQ(engine->UnconvertSegments({0, 0}), 0);
  EXPECT_EQ(engine->UnselectTokens({0, 0}), 0);
  EXPECT_EQ(engine->SelectTokens({}), 0);
  engine->BeginBatchEditing();
  engine->EndBatchEditing();
  EXPECT_EQ(engine->GetSegmentCount(), 0);
  EXPECT_EQ(engine->FillTokenCandidateList({0, 1}), 0);
  EXPECT_FALSE(engine->SelectTokenCandidate(0));
  EXPECT_FALSE(engine->FillCandidateList({0, 1}));
  EXPECT_EQ(engine->GetCandidateCount(), 0);
  EXPECT_EQ(engine->GetCandidateString(0), "");
  EXPECT_FALSE(engine->SelectCandidate(0));
  // The answer is 0 even with no candidates, so this value alone does not show that something is
  // highlighted. Check the candidate count first.
  EXPECT_EQ(engine->GetHighlightedCandidate(), 0);
  EXPECT_FALSE(engine->FillPredictionCandidateList());
  EXPECT_EQ(engine->GetPredictionCandidateCount(), 0);
  EXPECT_EQ(engine->GetInputChannelScore(), 0.0f);
  EXPECT_EQ(engine->GetDecodingRange(), (Range{0, 0}));

  // A decoder setting enrolled later initializes it on the next refresh.
  EnrollDecoderSetting(testing::FixtureDecoderSetting());
  // The same engine object becomes usable; a caller holding an uninitialized engine does not have
  // to ask the factory for another.
  engine->RefreshData();
  ASSERT_TRUE(engine->initialized());
  EXPECT_EQ(Transliterate(engine.get(), "nihao"), "hello");
}

// A changed decoder setting reconfigures the engine; an unparsable one
// changes nothing.
TEST_F(HmmEngineTest, DecoderSettingChangesApply) {
  auto engine = Create();
  proto::DecoderSetting setting = testing::FixtureDecoderSetting();
  // With the limit 2 the text ni fits exactly and hao, with 3 characters, is refused, so the
  // results show the new limit at work and not just stored.
  setting.set_max_input_length(2);
  EnrollDecoderSetting(setting);
  engine->RefreshData();
  EXPECT_EQ(engine->decoder_setting().max_input_length(), 2);
  EXPECT_EQ(Transliterate(engine.get(), "ni"), "you");
  EXPECT_EQ(Transliterate(engine.get(), "hao"), "");

  tools::LogCapture log;
  // The bytes go straight to the engine and not through the setting manager. The engine has to
  // parse them before it replaces anything, otherwise the limit of 2 would be lost.
  engine->OnSettingChanged(proto::DECODER_SETTING, "\xff\xff");
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR, "Parse decoder setting failed."));
  EXPECT_EQ(engine->decoder_setting().max_input_length(), 2);
  // Raw setting bytes reach the log escaped.
  engine->OnSettingChanged(proto::EMOJI_DICTIONARY_DATA_SETTING, "\xff\x0a");
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR,
                           "Parsing emoji dictionary setting failed: \\xff\\n"));
}

// With Viterbi off (n-best 0) no language model is fetched.
TEST_F(HmmEngineTest, NoLanguageModelWithoutViterbi) {
  EngineFixture fixture = testing::DefaultEngineFixture();
  fixture.decoder_setting.set_viterbi_nbest(0);
  auto engine = Create(fixture);
  ASSERT_TRUE(engine->initialized());
  EXPECT_EQ(EngineReferences(testing::kFixtureLanguageModel), 0);
  // A single word still gets its candidate from the dictionary, without a language model.
  EXPECT_EQ(Transliterate(engine.get(), "ni"), "you");
}

// The held language model is fetched again only after its data id is
// enrolled again (which tags the held one obsolete).
TEST_F(HmmEngineTest, ObsoleteLanguageModelIsReloaded) {
  auto engine = Create();
  DataManager* data = factory_.GetDataManager();
  ScopedTaggedRefcountedPtr<DataModelInterface> first(
      data->RefAndGetDataModel(testing::kFixtureLanguageModel));
  ASSERT_NE(first, nullptr);
  // The count includes this test's own pointer, which keeps the old model alive so that its
  // references can be read after the engine has let go of it. A refresh with nothing enrolled must
  // leave the count as it is.
  const int held = first->ref_count();
  engine->RefreshData();
  EXPECT_EQ(first->ref_count(), held);

  const DataInfo* info = data->GetDataInfo(testing::kFixtureLanguageModel);
  ASSERT_NE(info, nullptr);
  // The argument is a copy of the entry, so enrolling does not depend on the info pointer while
  // the entry it came from is replaced.
  ASSERT_TRUE(data->EnrollData(testing::kFixtureLanguageModel, DataInfo(*info)));
  // The tag is set at enrolment, but the engine holds the old model until the refresh below.
  EXPECT_TRUE(first->IsObsolete());
  engine->RefreshData();
  EXPECT_EQ(first->ref_count(), 1);  // only this test holds the old model
  EXPECT_EQ(EngineReferences(testing::kFixtureLanguageModel), 1);
  EXPECT_EQ(Transliterate(engine.get(), "nihao"), "hello");
}

// The two debug dumps: exact lines, and only where the user's text may be
// logged.
TEST(HmmEngineDebugDumpTest, ScoredInputsAndTokenSequences) {
  // The texts are padded to two columns, where 你 already takes both and n gets one space. Scores
  // take 8 places with 4 decimals. The third value of the second input does not appear in the
  // dump.
  const std::vector<ScoredInput> inputs = {{"n", -0.5f}, {"你", 1.25f, 3.0f}, {"ab", -12.0625f}};
  ScoredTokenSequence ni_hao;
  ni_hao.tokens = {{"ni", 1}, {"hao", 1}};
  ni_hao.score = -1.5f;
  ni_hao.second_score = -2.25f;
  // A sequence without tokens still gets its line, with just the index and the scores; the second
  // score was not set and prints as 0.0000.
  ScoredTokenSequence none;
  none.score = 0.125f;
  const std::vector<ScoredTokenSequence> sequences = {ni_hao, none};
  const std::vector<std::string> kExpected = {
      ">>>>>>>> Scored Input Vector >>>>>>>>",
      "[0] n ( -0.5000)",
      "[1] 你(  1.2500)",
      "[2] ab(-12.0625)",
      "<<<<<<<< Scored Input Vector <<<<<<<<",
      ">>>>>>>> Scored Token Sequence Vector >>>>>>>>",
      "[  0]  ni      hao    ( -1.5000,  -2.2500)",
      "[  1] (  0.1250,   0.0000)",
      "<<<<<<<< Scored Token Sequence Vector <<<<<<<<",
  };
  // Two conditions must hold: GLOG_v is at least 5, and the verbosity asked for is not above it.
  // With GLOG_v 4 a verbosity of 1 stays silent, and with GLOG_v 5 a verbosity of 6 does too.
  const struct {
    int glog_v;
    int verbosity;
    bool logged;
  } kCases[] = {{5, 1, true}, {5, 5, true}, {4, 1, false}, {0, 0, false}, {5, 6, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "GLOG_v=" << c.glog_v << ", verbosity " << c.verbosity);
    tools::ScopedVerbosity verbose(c.glog_v);
    tools::LogCapture log;
    HmmEngine::DebugPrintScoredInputs(inputs, c.verbosity);
    HmmEngine::DebugPrintScoredTokenSequences(sequences, c.verbosity);
    // The whole log is compared, so a suppressed dump must not leave even its frame lines behind.
    EXPECT_EQ(log.Texts(google::GLOG_INFO), c.logged ? kExpected : std::vector<std::string>());
  }
}

}  // namespace
}  // namespace i18n_input::engine::hmm
