/*
 * Drives the selector together with the real factory and the real components, from routing and
 * specs to rendered output, error statuses and the log report. Rows of language, input and
 * expected string go through the Postprocess helper, while the other tests call the selector
 * directly to see statuses and token counts. The selector and the factory are process-wide
 * singletons, so components created by one test are still there for later tests in the same
 * process.
 */
#include "nlp/postproc/legacy/postprocessor_selector.h"

#include <string>
#include <thread>
#include <vector>

#include "absl/flags/flag.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/languages/language_util.h"
#include "nlp/postproc/legacy/postproc_component_factory.h"
#include "tools/testing/log_capture.h"
#include "util/logging/user_text.h"

namespace nlp {
namespace legacy_postproc {
namespace {

using ::i18n::languages::Language;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace ::i18n::languages;  // NOLINT: the enum values

// The UTF-8 bytes of U+200B, spelled out because the character is invisible in an editor.
constexpr char kZeroWidthSpace[] = "\xE2\x80\x8B";

const PostProcessorSelector& Selector() {
  return *PostProcessorSelector::GetSingletonPostProcessorSelector();
}

// A failure comes back as a string starting with "error: ", so a table row that fails shows the
// status in its mismatch message instead of a half-processed text.
std::string Postprocess(Language language, const std::string& target,
                        const std::string& source = "") {
  PreProcText text;
  const absl::Status status = Selector().PostProcessString(
      language, target, source, false, false, &text);
  if (!status.ok()) return "error: " + status.ToString();
  return text.GetRawString(" ", "\n");
}

TEST(PostProcessorSelectorTest, EveryLanguageHasItsComponent) {
  ASSERT_EQ(&Selector(),
            PostProcessorSelector::GetSingletonPostProcessorSelector());
  const PostprocComponentFactory* factory =
      PostprocComponentFactory::GetSingletonFactory();
  int script_specific = 0;
  // The language values are taken as the contiguous range from 0 to NUM_LANGUAGES - 1. The first
  // ComponentFor call may create the component; the lookups after it must return the very same
  // pointer.
  for (int value = 0; value < NUM_LANGUAGES; ++value) {
    const Language language = static_cast<Language>(value);
    const PostprocComponent* component = Selector().ComponentFor(language);
    // Fatal, unlike the checks below, because those dereference the pointer.
    ASSERT_NE(component, nullptr) << value;
    EXPECT_EQ(factory->GetComponent(language), component) << value;
    EXPECT_EQ(Selector().ComponentFor(language), component) << value;
    EXPECT_EQ(component->Language(), language) << value;
    EXPECT_EQ(component->GetName(),
              PostProcessorSelector::ComponentType(language))
        << value;
    EXPECT_EQ(component->GetShortName(), LanguageCode(language)) << value;
    EXPECT_EQ(
        factory->GetComponent(PostProcessorSelector::ComponentSpec(language)),
        component)
        << value;
    // The comparison counts as 0 or 1. Building a std::string makes it compare characters; two
    // const char pointers would be compared by address.
    script_specific +=
        std::string(component->GetName()) != "LatinPostprocessor";
  }
  // The routing table gives 5 Arabic, 3 Chinese, 1 Korean, 1 Japanese, 1 Kazakh, 4 Thai and 5
  // Danda entries, together 20. Routing another language to a script-specific component means
  // raising this number.
  EXPECT_EQ(script_specific, 20);
  std::vector<const PostprocComponent*> all;
  factory->GetAllComponents(&all);
  // Languages of one type do not share a component: the four routed to ThaiPostprocessor have four
  // of them. The equality also requires that nothing else in the process has created an extra one.
  EXPECT_EQ(all.size(), static_cast<size_t>(NUM_LANGUAGES));
}

TEST(PostProcessorSelectorTest, SpecsAndRoutes) {
  struct Case {
    Language language;
    const char* spec;
  };
  const Case kCases[] = {
      {ARABIC, "ArabicPostprocessor/ar:language=ARABIC"},
      {ENGLISH, "LatinPostprocessor/en:language=ENGLISH"},
      {HEBREW, "LatinPostprocessor/iw:language=HEBREW"},
      {CHINESE_T, "ChinesePostprocessor/zh-TW:language=ChineseT"},
      {JAPANESE, "JapanesePostprocessor/ja:language=Japanese"},
      {UNKNOWN_LANGUAGE, "LatinPostprocessor/un:language=Unknown"},
      {GERMAN, "LatinPostprocessor/de:language=GERMAN"},
      {CREOLES_AND_PIDGINS_OTHER, "ChinesePostprocessor/"},
      {TG_UNKNOWN_LANGUAGE, "LatinPostprocessor/"},
      {KAZAKH, "KazakhPostprocessor/kk:language=KAZAKH"},
      {LAOTHIAN, "ThaiPostprocessor/lo:language=LAOTHIAN"},
      {SANSKRIT, "DandaPostprocessor/sa:language=SANSKRIT"},
      {KOREAN, "KoreanPostprocessor/ko:language=Korean"},
  };
  for (const Case& c : kCases) {
    // Only a prefix is compared, because two rows stop after the slash and leave the code and name
    // open. The other rows show that table names vary in style, such as ARABIC, Japanese and
    // ChineseT, and go into the spec unchanged.
    EXPECT_THAT(PostProcessorSelector::ComponentSpec(c.language),
                ::testing::StartsWith(c.spec))
        << c.language;
  }
}

// One case per language family, through the selector.
TEST(PostProcessorSelectorTest, PostprocessesEveryFamily) {
  struct Case {
    Language language;
    const char* target;
    const char* source;
    std::string expected;
  };
  // Rows that lose their spaces, such as the Korean one, still keep their tokens apart: a
  // component that merged them would change the count and the row would read "error: ". The Arabic
  // row shows a trailing "@" gluing its token to the next and vanishing. The Romanian row replaces
  // s with cedilla by s with comma below. Hindi and Marathi share a script but differ in the full
  // stop because they are routed differently.
  const Case kCases[] = {
      {GERMAN, "das ist gut , oder ?", "That is good, right?",
       "Das ist gut, oder?"},
      {ENGLISH, "they do n't know", "x", "they don't know"},
      {ROMANIAN, "\xC5\x9Fi", "x", "\xC8\x99i"},
      {CHINESE, "你好 , 世界 .", "", "你好，世界。"},
      {CHINESE_T, "\" 你好 \"", "", "“你好”"},
      {CREOLES_AND_PIDGINS_OTHER, "你好 , 世界", "", "你好，世界"},
      {JAPANESE, "日本 , 東京", "", "日本、東京"},
      {KOREAN, "학교 에 갑니다", "", "학교에갑니다"},
      {ARABIC, "نعم , كتاب@ جديد ?", "", "نعم، كتابجديد؟"},
      {URDU, "كتاب .", "", "كتاب."},
      {THAI, "ฉัน ชอบ iPhone มาก", "", "ฉันชอบ iPhone มาก"},
      {KHMER, "ខ្ញុំ ទៅ", "", std::string("ខ្ញុំ") + kZeroWidthSpace + "ទៅ"},
      {BURMESE, "သွား .", "", "သွား။"},
      {HINDI, "यह अच्छा है .", "", "यह अच्छा है।"},
      {MARATHI, "हे चांगले आहे .", "", "हे चांगले आहे."},
      {KAZAKH, "\" сөз \"", "x", "«сөз»"},
      {HAWAIIAN, "Hawai'i", "", "Hawai'i"},  // Latin: no ʻokina
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Postprocess(c.language, c.target, c.source), c.expected)
        << LanguageName(c.language) << ": " << c.target;
  }
}

TEST(PostProcessorSelectorTest, TextShapesAndErrors) {
  PreProcText text;
  ASSERT_TRUE(
      Selector().PostProcessString(ENGLISH, "", "", false, false, &text).ok());
  // An empty target still makes one unit, just without tokens, so code that looks at the first
  // unit finds one.
  EXPECT_EQ(text.NUnits(), 1);
  EXPECT_EQ(text.NTokens(), 0);
  EXPECT_EQ(text.GetRawString(" ", "\n"), "");

  EXPECT_EQ(Postprocess(ENGLISH, "one .\ttwo .", "x"), "one.\ntwo.");

  // NUM_LANGUAGES is the first value past the table, so this pins the upper bound of the range
  // check. The result has to be a status, not a crash.
  EXPECT_EQ(Selector().PostProcessString(static_cast<Language>(NUM_LANGUAGES),
                                         "a", "", false, false, &text),
            absl::InvalidArgumentError(
                "No postprocessor for language: invalid_language"));
  EXPECT_EQ(Selector().PostProcess(ENGLISH, "", false, false, nullptr),
            absl::InvalidArgumentError("pptext is null"));
  EXPECT_EQ(
      Selector().PostProcessString(ENGLISH, "a", "", false, false, nullptr),
      absl::InvalidArgumentError("pptext is null"));
}

TEST(PostProcessorSelectorTest, ChangedTokenCountIsReportedWithoutText) {
  // The Latin rule set reloads the text from its token texts, which splits
  // a token holding a space.
  PreProcText text;
  // Appending a unit from a vector keeps "secret words" as one token, which loading from a string
  // could not do because it splits at spaces. The count is therefore 2 before the run and 3 after
  // it.
  const std::vector<std::string> tokens = {"secret words", "here"};
  text.AppendNewUnit(&tokens);
  tools::LogCapture log;
  // The verbosity flag is global to the process, so it is saved, raised just for this one call and
  // put back before anything is checked.
  const int verbosity = FLAGS_v;
  FLAGS_v = util_logging::kUserTextVerbosity;
  const absl::Status status =
      Selector().PostProcess(ENGLISH, "private source", true, false, &text);
  FLAGS_v = verbosity;
  EXPECT_EQ(status, absl::InternalError(
                        "Postprocessing changed the number of tokens."));
  // The error does not roll the text back: it keeps the three tokens the component made.
  EXPECT_EQ(text.NTokens(), 3);
  // ElementsAre fixes the number and order of the lines too, so an additional error line that
  // might carry user text would fail here.
  EXPECT_THAT(
      log.Texts(google::GLOG_ERROR),
      ElementsAre("Postprocessing changed the number of tokens, which is an "
                  "error.",
                  "Language: ENGLISH", "Number of tokens in raw sentence: 2",
                  "Number of tokens in postprocessed sentence: 3",
                  "IS_PARTIAL_SENTENCE: true", "IS_TITLE_OR_HEADLINE: false"));
  for (const std::string& line : log.Texts(google::GLOG_ERROR)) {
    EXPECT_THAT(line, Not(HasSubstr("secret")));
    EXPECT_THAT(line, Not(HasSubstr("private")));
  }
  // The dumps go to the verbose log at the level that may show the user's
  // text: every token under one line per unit.
  std::vector<std::string> dump;
  // Other messages may be logged at INFO while the verbosity is raised, so only lines in the form
  // the dump writes are kept. Calling rfind with position 0 tests for a prefix.
  for (const std::string& line : log.Texts(google::GLOG_INFO)) {
    if (line == "SNT" || line == "SOURCE TEXT" ||
        line.rfind("TOKEN: '", 0) == 0) {
      dump.push_back(line);
    }
  }
  // The dumps before and after look alike, although "secret words" was one token at first, because
  // the dump splits at spaces. Only the logged counts, 2 and 3, tell the two states apart.
  EXPECT_THAT(
      dump,
      ElementsAre("SNT", "TOKEN: 'secret'", "TOKEN: 'words'", "TOKEN: 'here'",
                  "SNT", "TOKEN: 'secret'", "TOKEN: 'words'", "TOKEN: 'here'",
                  "SOURCE TEXT", "SNT", "TOKEN: 'private'", "TOKEN: 'source'"));
}

TEST(PostProcessorSelectorTest, ServesSeveralThreads) {
  std::vector<std::thread> threads;
  // Sized before the threads start, so no element moves while they run. Each thread writes only
  // its own slot, which makes a lock unnecessary.
  std::vector<std::string> results(8);
  for (int i = 0; i < 8; ++i) {
    // The index is captured by value because the loop changes it while the thread runs. Each round
    // overwrites the slot, so the last of the 50 results is the one compared.
    threads.emplace_back([i, &results] {
      const Language language = i % 2 == 0 ? CHINESE : GERMAN;
      for (int round = 0; round < 50; ++round) {
        results[i] = Postprocess(language, "a , b", "x");
      }
    });
  }
  // Joining makes the threads' writes visible here and must come before the results are read or go
  // out of scope.
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(results[i], i % 2 == 0 ? "a，b" : "a, b") << i;
  }
}

}  // namespace
}  // namespace legacy_postproc
}  // namespace nlp
