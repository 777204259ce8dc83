/*
 * Pins the behaviour of the Latin rule set from two sides. A table of target and source strings
 * runs through the whole pipeline, while separate tests call SelectiveTrueCase and RemoveSuffixes
 * directly on hand-built texts and look at the tokens left behind. The remaining tests cover the
 * locale-aware case functions of unicase and the TitleCase pass, which the pipeline table does not
 * reach.
 */
#include "nlp/postproc/legacy/latin_postprocessing.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "nlp/postproc/legacy/postproc_test_util.h"
#include "nlp/postproc/legacy/unicase.h"
#include "tools/testing/log_capture.h"

namespace nlp {
namespace legacy_postproc {
namespace {

using ::i18n::languages::ENGLISH;
using ::i18n::languages::FRENCH;
using ::i18n::languages::MOLDAVIAN;
using ::i18n::languages::ROMANIAN;
using ::i18n::languages::SPANISH;
using ::i18n::languages::TURKISH;

TEST(LatinPostProcessorTest, PostprocessesByLanguage) {
  struct LanguageCase {
    Language language;
    PipelineCase c;
  };
  // A row reads target, expected output, source and an optional note. The source matters even
  // where casing is not the subject: "x" starts with a lower-case letter, which turns true-casing
  // off, so "they do n't" keeps its small "t" and the row shows the contraction alone. An empty
  // source does not start with a lower-case letter, so it leaves true-casing on.
  const LanguageCase kCases[] = {
      {SPANISH,
       {"el tiempo es bueno .", "El tiempo es bueno.", "The weather is nice."}},
      {SPANISH,
       {"el tiempo es bueno .", "el tiempo es bueno.", "the weather is nice."}},
      {SPANISH,
       {"qué tal ?", "Qué tal?", "\xC2\xBFQu\xC3\xA9 tal?",
        "leading non-ASCII punctuation, then upper case"}},
      {SPANISH, {"el tiempo", "El tiempo", "", "empty source"}},
      {SPANISH,
       {"hola . adios ! bien", "Hola. Adios! Bien", "",
        "every sentence start"}},
      {SPANISH,
       {"\" hola \" dijo", "\"Hola\" dijo", "", "a quote takes no turn"}},
      {SPANISH, {"3 gatos", "3 gatos", "", "a number takes the turn"}},
      // Tags and their placeholders that open a sentence do not: the word
      // after them is capitalised where the source's is.
      {SPANISH,
       {"[ 1 ] aviso [ 2 ] : el disco", "[1] Aviso [2]: el disco", "[1]Warning[2]: the disk",
        "placeholders first"}},
      {SPANISH,
       {"[ 1 ] aviso [ 2 ] : el disco", "[1] aviso [2]: el disco", "[1]warning[2]: the disk",
        "placeholders first, lower-case source"}},
      {SPANISH,
       {"< b > aviso < / b > . < i > hola", "<b> Aviso </ b>. <i> Hola", "<b>Warning</b>. <i>hi",
        "tags first, in every sentence"}},
      {SPANISH,
       {"uno .\tdos", "Uno.\nDos", "", "every unit starts a sentence"}},
      {TURKISH, {"istanbul", "\xC4\xB0stanbul", "", "Turkish dotted I"}},
      {ENGLISH, {"they do n't", "they don't", "x"}},
      {ENGLISH, {"They DO N'T", "They DON'T", "x", "ASCII case ignored"}},
      {ENGLISH, {"they ca n't", "they can't", "x"}},
      {ENGLISH, {"they do nt", "they do nt", "x"}},
      {ENGLISH, {"you n't", "you n't", "x", "not a first token"}},
      {FRENCH, {"they do n't", "they do n't", "x", "English only"}},
      {ROMANIAN,
       {"\xC5\x9Fi \xC5\xA2"
        "ara",
        "\xC8\x99i \xC8\x9A"
        "ara",
        "x", "cedilla to comma below"}},
      {MOLDAVIAN,
       {"\xC5\x9Fi \xC5\xA2"
        "ara",
        "\xC5\x9Fi \xC5\xA2"
        "ara",
        "x", "Romanian only"}},
      {ENGLISH, {"a #--# b", "A - B", "", "byline marker, then de-hyphenated"}},
  };
  // The language is fixed at construction, so a fresh processor is made for every row.
  for (const LanguageCase& c : kCases) {
    LatinPostProcessor postprocessor(c.language);
    EXPECT_EQ(Postprocess(postprocessor, c.c.target, c.c.source), c.c.expected)
        << c.c.target << " | " << c.c.what;
  }
}

// Calls the true-casing step alone, so that both strings of a token can be compared before later
// pipeline steps touch them.
TEST(LatinPostProcessorTest, TrueCasingSetsBothStringsAndReloads) {
  LatinPostProcessor postprocessor(SPANISH);
  PreProcText text("el tiempo");
  // Makes the raw text differ from the text on a token that true-casing does not change. Only the
  // reload can then explain why its raw text reads "tiempo" afterwards.
  text.GetUnit(0)->GetToken(1)->SetRawString("RAW");
  postprocessor.SelectiveTrueCase("The weather", false, false, &text);
  const Token* first = text.GetUnit(0)->GetConstToken(0);
  EXPECT_EQ(first->string_, "El");
  EXPECT_EQ(first->raw_string_, "El");
  // Reloaded from the token texts: the raw text follows the text again.
  EXPECT_EQ(text.GetUnit(0)->GetConstToken(1)->raw_string_, "tiempo");

  // A partial sentence is never true-cased; the byline marker is replaced
  // whether or not true-casing is on.
  for (bool partial : {false, true}) {
    // The empty source permits true-casing, so the partial flag alone decides between the two
    // results. With it off, "b" is capitalised as well, because the marker before it opens a new
    // sentence.
    PreProcText byline("a #--# b");
    postprocessor.SelectiveTrueCase("", partial, false, &byline);
    EXPECT_EQ(Strings(byline),
              partial ? (std::vector<std::string>{"a", "--", "b"})
                      : (std::vector<std::string>{"A", "--", "B"}));
  }
}

TEST(LatinPostProcessorTest, ReloadDropsEmptyTokensAndSplitsSpaces) {
  LatinPostProcessor postprocessor(ENGLISH);
  PreProcText text;
  // A unit made only of empty tokens loses its tokens but stays in the text, so the unit count is
  // still 2 after the reload.
  const std::vector<std::string> empty_tokens = {"", ""};
  text.AppendNewUnit(&empty_tokens);
  TextUnit* unit = text.AppendNewUnit("a b");
  // The token "x y" becomes two tokens, which moves "b" from index 1 to index 2. The flag set on
  // "b" below is gone after the reload, because the token there is a new one.
  unit->GetToken(0)->SetString("x y");
  unit->GetToken(1)->no_space_after_ = true;
  postprocessor.RemoveSuffixes(&text);
  ASSERT_EQ(text.NUnits(), 2);
  EXPECT_EQ(text.GetUnit(0)->NTokens(), 0);
  EXPECT_EQ(Strings(text), (std::vector<std::string>{"x", "y", "b"}));
  EXPECT_FALSE(text.GetUnit(1)->GetConstToken(2)->no_space_after_);
}

TEST(UnicaseTest, MapsCaseInTheLocale) {
  EXPECT_EQ(unicase::ToLower("tr", "I"), "\xC4\xB1");  // ı
  EXPECT_EQ(unicase::ToUpper("tr", "i"), "\xC4\xB0");  // İ
  // Upper-casing can change the number of letters: ß becomes SS, so six letters turn into seven.
  EXPECT_EQ(unicase::ToUpper("en",
                             "stra\xC3\x9F"
                             "e"),
            "STRASSE");
  // Only the first letter changes; the capitals in "wORLD" are kept rather than lowered.
  EXPECT_EQ(unicase::ToTitleFirst("en", "hello wORLD"), "Hello wORLD");
  // Leading punctuation is skipped to reach the first letter, but a digit is not: "3d" below stays
  // as it is.
  EXPECT_EQ(unicase::ToTitleFirst("en", "\xC2\xBFqu\xC3\xA9?"),
            "\xC2\xBFQu\xC3\xA9?");
  // Dutch treats an initial "ij" as one letter, so both characters are raised.
  EXPECT_EQ(unicase::ToTitleFirst("nl", "ijs"), "IJs");
  EXPECT_EQ(unicase::ToTitleFirst("en", "3d"), "3d");
  EXPECT_EQ(unicase::ToTitleFirst("en", ""), "");
  std::string word =
      "\xC7\x86"
      "emal";  // ǆ has a title-case form ǅ
  // The pointer overload edits the string in place. The title-case form ǅ is a character of its
  // own, distinct from the full upper-case Ǆ.
  unicase::ToTitleFirst("en", &word);
  EXPECT_EQ(word,
            "\xC7\x85"
            "emal");
  // Folding expands ß to "ss", so the result may not line up with its input by position.
  EXPECT_EQ(unicase::Fold("Stra\xC3\x9F"
                          "E"),
            "strasse");

  // A failure is logged by the ICU error name only.
  tools::LogCapture log;
  {
    // The inner block ends the life of the error object before the log is read.
    unicase::ErrorCode error;
    error.set(U_ILLEGAL_ARGUMENT_ERROR);
  }
  { unicase::ErrorCode fine; }
  // The exact one-element list also proves that the object without an error logged nothing.
  EXPECT_EQ(log.Texts(google::GLOG_ERROR),
            std::vector<std::string>{
                "Case mapping failed: U_ILLEGAL_ARGUMENT_ERROR"});
}

TEST(TitleCaseTest, CapitalizesAllButInnerMinorWords) {
  struct Case {
    const char* words;
    const char* expected;
  };
  // "into" is a minor word, yet it is raised at the end of its row as the last word. In the row
  // ending ". !", the last word is "of", because tokens without letters are not counted as words.
  const Case kCases[] = {
      {"the war of the worlds", "The War of the Worlds"},
      {"a story to look into", "A Story to Look Into"},
      {"the end of . !", "The End Of . !"},
      {"my iPhone is new", "My iPhone Is New"},
      {"12 angry men", "12 Angry Men"},
      {"ça va", "Ça Va"},
  };
  TitleCase title_case;
  for (const Case& c : kCases) {
    PreProcText text(c.words);
    EXPECT_TRUE(title_case.Process(&text));
    // The pass rewrites raw texts, so the comparison reads those and not the token texts.
    EXPECT_EQ(text.GetRawString(" ", "\n"), c.expected) << c.words;
  }
  EXPECT_EQ(title_case.DetermineTokenClass("!"), 0);
  EXPECT_EQ(title_case.DetermineTokenClass("of"), 1);
  // The minor-word lookup is case-sensitive: "of" is class 1, but "Of" is an ordinary word.
  EXPECT_EQ(title_case.DetermineTokenClass("Of"), 2);
  EXPECT_TRUE(title_case.IsUpperChar("Q", 1));
  EXPECT_FALSE(title_case.IsUpperChar("q", 1));
}

}  // namespace
}  // namespace legacy_postproc
}  // namespace nlp
