/*
 * Checks three rule sets that swap ASCII marks for native ones: full stops for dandas, straight
 * quotes for guillemets, apostrophes for okinas. Some checks run the whole pipeline and compare
 * the printed text; others call the apostrophe step or read its word lists directly. The third
 * argument of Postprocess matters for casing: in the Hawaiian case "x" leaves the first letter
 * small and an empty string lets it be raised.
 */
#include <string>

#include "gtest/gtest.h"
#include "nlp/postproc/legacy/danda_postprocessing.h"
#include "nlp/postproc/legacy/kazakh_postprocessing.h"
#include "nlp/postproc/legacy/polynesian_postprocessing.h"
#include "nlp/postproc/legacy/polynesian_postprocessing_okina_whitelist.h"
#include "nlp/postproc/legacy/postproc_test_util.h"

namespace nlp {
namespace legacy_postproc {
namespace {

using ::i18n::languages::ENGLISH;
using ::i18n::languages::HAWAIIAN;
using ::i18n::languages::HINDI;
using ::i18n::languages::KAZAKH;
using ::i18n::languages::MARATHI;
using ::i18n::languages::SAMOAN;

TEST(DandaPostProcessorTest, FullStopBecomesDanda) {
  DandaPostProcessor hindi(HINDI);
  PreProcText text("यह अच्छा है .");
  ASSERT_TRUE(hindi.PostProcess(HINDI, "", false, false, &text).ok());
  // Token 3 is the full stop, and both of its strings must hold the danda.
  const Token* last = text.GetUnit(0)->GetConstToken(3);
  EXPECT_EQ(last->string_, "।");
  EXPECT_EQ(last->raw_string_, "।");
  EXPECT_EQ(text.GetRawString(" ", "\n"), "यह अच्छा है।");
  // Marathi goes through the same class without the danda table, so the full stop stays but still
  // attaches to the word before it.
  EXPECT_EQ(Postprocess(DandaPostProcessor(MARATHI), "हे चांगले आहे ."),
            "हे चांगले आहे.");
  // The stop inside 3.5 stays: the table replaces a token that is a full stop, not the character
  // wherever it occurs.
  EXPECT_EQ(Postprocess(hindi, "3.5 .", ""), "3.5।");
}

TEST(KazakhPostProcessorTest, QuotesBecomeGuillemets) {
  KazakhPostProcessor kazakh(KAZAKH);
  // The marks restart in every unit; the spacing counts quotes across units,
  // so the fourth quote is spaced as a closing one.
  EXPECT_EQ(Postprocess(kazakh, "\" сөз \" сөз \"\t\" а", "x"),
            "«сөз» сөз «\n« а");
}

TEST(PolynesianPostProcessorTest, ApostrophesBecomeOkinas) {
  struct Case {
    Language language;
    const char* token;
    const char* expected;
  };
  const Case kCases[] = {
      {HAWAIIAN, "'o", "ʻo"},
      {HAWAIIAN, "'apple", "'apple"},    // not on the list
      {HAWAIIAN, "Hawai'i", "Hawaiʻi"},  // not word-initial
      {HAWAIIAN, "'k", "'k"},            // before a consonant
      {HAWAIIAN, "'O", "ʻO"},            // looked up as ʻo
      {HAWAIIAN, "'āina", "'āina"},      // vowel outside ASCII
      {HAWAIIAN, "'", "'"},
      {HAWAIIAN, "'a'ole", "ʻaʻole"},
      {HAWAIIAN, "'apple'i", "'appleʻi"},  // only the initial one reverted
      {SAMOAN, "'ekalesia", "ʻekalesia"},
      {SAMOAN, "'oku", "'oku"},  // on the Hawaiian list only
      {ENGLISH, "'o", "'o"},     // empty list
      {ENGLISH, "Hawai'i", "Hawaiʻi"},
  };
  for (const Case& c : kCases) {
    // Built anew for each case, because the language given here selects the word list.
    PolynesianPostProcessor postprocessor(c.language);
    EXPECT_EQ(postprocessor.NormalizeApostrophesToOkinas(c.token), c.expected)
        << c.token;
  }
  PolynesianPostProcessor hawaiian(HAWAIIAN);
  EXPECT_EQ(Postprocess(hawaiian, "'o ia", "x"), "ʻo ia");
  // Casing passes over the okina and raises the letter after it.
  EXPECT_EQ(Postprocess(hawaiian, "'o ia", ""), "ʻO ia");
}

TEST(PolynesianPostProcessorTest, Whitelists) {
  // The processor is a temporary that is gone after this statement, so the test relies on the set
  // living outside it.
  const std::set<absl::string_view>* samoan =
      PolynesianPostProcessor(SAMOAN).GetWhitelist();
  EXPECT_EQ(*samoan, (std::set<absl::string_view>{
                         "ʻo", "ʻua", "ʻae", "ʻe", "ʻa", "ʻou", "ʻekalesia",
                         "ʻau", "ʻuma", "ʻotautolú", "ʻeseʻese", "ʻaua"}));
  // Counted in bytes, separators included, with two bytes for each okina.
  EXPECT_EQ(std::string(kSamoanOkinaInitialWords).size(), 79u);
  const std::set<absl::string_view>* hawaiian =
      PolynesianPostProcessor(HAWAIIAN).GetWhitelist();
  for (const char* word : {"ʻo", "ʻa", "ʻi", "ʻe", "ʻoku", "ʻia", "ʻana", "ʻoe",
                           "ʻailolo", "ʻadara", "ʻabirama", "ʻabia"}) {
    EXPECT_EQ(hawaiian->count(word), 1u) << word;
  }
  for (absl::string_view word : *hawaiian) {
    // The okina takes two bytes in UTF-8, so this compares exactly the first character.
    EXPECT_EQ(word.substr(0, 2), "ʻ") << word;
  }
  EXPECT_TRUE(PolynesianPostProcessor(ENGLISH).GetWhitelist()->empty());
  // The caller owns the returned set, hence the unique_ptr. Runs of spaces and line feeds, at the
  // ends as well, give no empty entry.
  std::unique_ptr<std::set<absl::string_view>> words(
      InitializeWhitelist(" \n a  b\n\nc \n"));
  EXPECT_EQ(*words, (std::set<absl::string_view>{"a", "b", "c"}));
}

}  // namespace
}  // namespace legacy_postproc
}  // namespace nlp
