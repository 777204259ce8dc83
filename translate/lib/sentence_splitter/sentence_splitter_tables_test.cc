// The splitter's tables and its character and word tests.

#include <cstdlib>
#include <set>
#include <string>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "absl/strings/str_split.h"
#include "gtest/gtest.h"
#include "i18n/identifiers/language_code_converter.h"
#include "i18n/languages/language_util.h"
#include "news/repository/punctuation_mapper.h"
#include "nlp/nmt/data/language_util.h"
#include "translate/lib/sentence_splitter/abbreviation_list.h"
#include "translate/lib/sentence_splitter/sentence_splitter.h"

namespace translate {
namespace sentence_splitter {
namespace {

using ::i18n::languages::Language;
namespace lang = ::i18n::languages;
using S = SentenceSplitter;

// Checks the splitter's lookups one by one: end marks, abbreviations, ordinal periods, citations,
// scripts, digits, closing quotes and the language code tables. Most tests ask a static function
// about literal cases; the last two compare written-out tables with the conversions they stand in
// for, over the whole language enumeration. The end-mark tables are built once per process and
// keep the semicolon flag they saw then, whereas the long-sentence limit follows its flag from
// call to call. A test that depends on the first kind of flag therefore needs a new process, and
// one that depends on the second only has to restore it.
TEST(SentenceSplitterTablesTest, IsSentenceEnd) {
  const struct {
    // The character before `cur`; empty when there is none. It matters because "." after "." is no
    // end, while in Amharic ":" is an end only after another ":".
    const char* prev;
    const char* cur;
    Language language;
    bool end;
  } cases[] = {
      {".", ".", lang::ENGLISH, false},
      {"a", ".", lang::ENGLISH, true},
      {"", ".", lang::ENGLISH, true},
      {"a", "|", lang::ENGLISH, true},
      {"a", "?", lang::ENGLISH, true},
      {"a", ";", lang::ENGLISH, true},
      {"a", ",", lang::ENGLISH, false},
      {"a", "\u2026", lang::KOREAN, true},
      {"a", "\u2026", lang::ENGLISH, false},
      {"a", ":", lang::ARMENIAN, true},
      {":", ":", lang::AMHARIC, true},
      {"a", ":", lang::AMHARIC, false},
      {":", ":", lang::ENGLISH, false},
      {"a", ":", lang::ENGLISH, false},
      // The two-character Ethiopic marker.
      {"\u1361", "\u1361", lang::AMHARIC, true},
      {"a", "\u1361", lang::AMHARIC, false},
      // Chinese marks are no end marks here.
      {"a", "\u3002", lang::ENGLISH, false},
      {"a", "\uFF0E", lang::ENGLISH, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(S::IsSentenceEnd(c.prev, c.cur, c.language), c.end)
        << "'" << c.prev << "' '" << c.cur << "' " << c.language;
  }
}

TEST(SentenceSplitterTablesTest, EveryListedEndMarkerEndsASentence) {
  // These marks end a sentence whatever the language, so English stands for all. Marks tied to a
  // language, such as the Korean ellipsis or the Armenian colon, belong in the test above.
  for (const char* marker :
       {".", "?", "!", ";", "\u1364", "\u061B", "\u0589", "\u061F", "\u06D4",
        "\u104A", "\u104B", "\u1362", "\u17D4", "\u17D5", "\u2024", "\uFE52",
        "\uFF0E", "\u0F0D", "\u0F0E", "\u0F11", "\u0F0F", "\u0F10", "\u0F12",
        "\u0964", "\u0965", "\u09F7", "\u1360", "\u1367", "\u1368", "\u1C7E",
        "\u1C7F", "\u0700", "\u0701", "\u0702", "\u07F9", "\uAA5E", "\u2CFE",
        "\u10FB", "\uABEB", "\u166E", "\uA8CE", "\uA8CF", "\u109F", "\uA60E",
        "\uA60F", "|"}) {
    EXPECT_TRUE(S::IsSentenceEnd("a", marker, lang::ENGLISH)) << marker;
  }
  for (const char* marker :
       {"\u2024", "\uFE52", "\uFF0E", "\u3002", "\u01C3", "\u203C", "\u00A1",
        "\uFE57", "\uFF01", "\u00BF", "\u203D", "\uFE56", "\uFF1F"}) {
    EXPECT_TRUE(S::IsChineseSentenceEnd(marker)) << marker;
  }
  // The ASCII marks are not in the Chinese set, and neither is a closing corner bracket.
  for (const char* other : {".", "!", "?", "\u300D", "a"}) {
    EXPECT_FALSE(S::IsChineseSentenceEnd(other)) << other;
  }
  // The Chinese strategy looks markers up only for characters whose
  // canonical punctuation is . ! or ?.
  for (const char* marker :
       {"\u2024", "\uFE52", "\uFF0E", "\u3002", "\u01C3", "\u203C", "\u00A1",
        "\uFE57", "\uFF01", "\u00BF", "\u203D", "\uFE56", "\uFF1F"}) {
    const std::string mapped =
        news::repository::PunctuationMapper::MapPunctuation(marker);
    EXPECT_TRUE(mapped == "." || mapped == "!" || mapped == "?") << marker;
  }
}

// The semicolon flag is read once, when the tables are built: the check
// runs in a fresh process of its own.
TEST(SentenceSplitterTablesDeathTest, SemicolonFlagTakesEffectOnlyAtInit) {
  // The threadsafe style starts the test binary again for the child. A plain fork would inherit
  // tables that an earlier test had already built with the flag off.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The first lookup builds the tables with the flag on, so none of the three semicolons may end a
  // sentence. Clearing the flag afterwards must change nothing, and the full stop shows that other
  // marks still work. The child reports all of this through its exit code, 0 when everything held.
  EXPECT_EXIT(
      {
        absl::SetFlag(&FLAGS_avoid_break_after_semicolon, true);
        const bool before = S::IsSentenceEnd("a", ";", lang::ENGLISH) ||
                            S::IsSentenceEnd("a", "\u061B", lang::ARABIC) ||
                            S::IsSentenceEnd("a", "\u1364", lang::AMHARIC);
        absl::SetFlag(&FLAGS_avoid_break_after_semicolon, false);
        const bool after = S::IsSentenceEnd("a", ";", lang::ENGLISH);
        const bool others = S::IsSentenceEnd("a", ".", lang::ENGLISH);
        std::exit(!before && !after && others ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(SentenceSplitterTablesTest, IsAbbreviation) {
  const struct {
    Language language;
    const char* word;
    bool abbreviation;
  } cases[] = {
      {lang::ENGLISH, "Mr.", true},
      {lang::ENGLISH, "U.S.A.", true},
      {lang::ENGLISH, "a.m.", true},
      {lang::GERMAN, "z.B.", true},
      {lang::GERMAN, "bzw.", true},
      {lang::GERMAN, "Nr.", true},
      {lang::RUSSIAN, "млн.", true},
      {lang::GREEK, "Αριθ.", true},
      {lang::THAI, "กทม.", true},
      {lang::HINDI, "ई.", true},
      // Exact and case-sensitive; whole words only.
      {lang::ENGLISH, "mr.", false},
      {lang::ENGLISH, "Mr", false},
      {lang::ENGLISH, "(Mr.", false},
      // Lists are per language.
      {lang::GERMAN, "Mr.", false},
      {lang::ENGLISH, "bzw.", false},
      // A language without entries.
      {lang::JAPANESE, "Mr.", false},
      {lang::KOREAN, "a.m.", false},
  };
  // The match covers the word as cut at white space, so "(Mr." is not found although "Mr." is
  // listed.
  for (const auto& c : cases) {
    EXPECT_EQ(S::IsAbbreviation(c.language, c.word), c.abbreviation)
        << c.language << " " << c.word;
  }
  // Each language's set is read on its first question: asking every
  // language reads the whole list (a duplicate in it fails a check).
  for (int value = 0; value < lang::NUM_LANGUAGES; ++value) {
    // Skips numbers in the range that name no language.
    if (!i18n::languages::Language_IsValid(value)) continue;
    // The empty word is in no set; the question is asked for its side effect of reading the set.
    EXPECT_FALSE(S::IsAbbreviation(static_cast<Language>(value), "")) << value;
  }
  // English must still answer correctly after the sets of the other languages have been read.
  EXPECT_TRUE(S::IsAbbreviation(lang::ENGLISH, "Mr."));
}

// The strategy consults this only when avoid_break_after_ordinals is off: then "Am 3. Tag" stays
// whole in German while "El 3. día." breaks in Spanish. An unknown language counts as having
// ordinal periods, so the break is held.
TEST(SentenceSplitterTablesTest, LanguageHasOrdinalPeriod) {
  EXPECT_FALSE(S::LanguageHasOrdinalPeriod(lang::ENGLISH));
  EXPECT_FALSE(S::LanguageHasOrdinalPeriod(lang::FRENCH));
  EXPECT_FALSE(S::LanguageHasOrdinalPeriod(lang::SPANISH));
  EXPECT_TRUE(S::LanguageHasOrdinalPeriod(lang::GERMAN));
  EXPECT_TRUE(S::LanguageHasOrdinalPeriod(lang::UNKNOWN_LANGUAGE));
}

// A citation is some text, a full stop and then bracketed numbers up to the end of the word. The
// strategy needs this test because such a word ends in "]" and its full stop lies too far back for
// the end-mark checks.
TEST(SentenceSplitterTablesTest, HasCitation) {
  const struct {
    const char* word;
    bool citation;
  } cases[] = {
      {"shown.[1]", true},
      {"shown.[12][3]", true},
      {"a.[7]", true},
      {"shown[1]", false},    // no full stop before the brackets
      {".[1]", false},        // nothing before the full stop
      {"shown.[a]", false},
      {"shown.[1]x", false},
      {"shown.", false},
      {"shown.[]", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(S::HasCitation(c.word), c.citation) << c.word;
  }
}

TEST(SentenceSplitterTablesTest, ContainsSEAText) {
  // One Thai, Lao, Khmer or Burmese letter is enough, wherever it stands in the text.
  for (const char* text : {"ภาษาไทย", "abc ສ", "ក", "x မ y"}) {
    EXPECT_TRUE(S::ContainsSEAText(text)) << text;
  }
  for (const char* text : {"", "hello", "中文", "한국어", "हिन्दी"}) {
    EXPECT_FALSE(S::ContainsSEAText(text)) << text;
  }
}

TEST(SentenceSplitterTablesTest, DigitsAndClosingQuotes) {
  for (const char* digit : {"0", "9", "\u0663", "\uFF13", "\u0E53", "\u096A"}) {
    EXPECT_TRUE(S::IsNumber(digit)) << digit;
  }
  // A half sign and a Roman numeral have numeric values but are not decimal digits; "12" fails
  // because exactly one character is expected.
  for (const char* other : {"a", "\u00BD", "\u2163", "12", ""}) {
    EXPECT_FALSE(S::IsNumber(other)) << other;
  }
  for (const char* quote : {"'", "\u00BB", "\u201D"}) {
    EXPECT_TRUE(S::IsQuoteEndMarker(quote)) << quote;
  }
  // The ASCII quote can open or close, so it is not listed here; the strategy decides from its
  // running quote state instead.
  for (const char* other : {"\"", "\u201C", "\u00AB", "\u2019"}) {
    EXPECT_FALSE(S::IsQuoteEndMarker(other)) << other;
  }
}

TEST(SentenceSplitterTablesTest, NonPositiveLongSentenceLimitIsRefused) {
  absl::FlagSaver saver;
  for (int value : {0, -5}) {
    absl::SetFlag(&FLAGS_long_sentence_limit, value);
    EXPECT_EQ(S::LongSentenceLimit(), 1000) << value;
  }
  // A valid value takes effect on the next call, so the limit is not cached.
  absl::SetFlag(&FLAGS_long_sentence_limit, 7);
  EXPECT_EQ(S::LongSentenceLimit(), 7);
}

// The written-out tables give what the conversions give, for every language.
TEST(SentenceSplitterTablesTest, ModelCodeLanguagesMatchTheConversions) {
  // Walks every number below NUM_LANGUAGES, without the validity filter that the abbreviation
  // loops use.
  for (int i = 0; i < lang::NUM_LANGUAGES; ++i) {
    const Language language = static_cast<Language>(i);
    const Language converted = internal::ModelCodeLanguageByConversion(language);
    // On a mismatch the message prints the row in source form, ready to go into the table.
    EXPECT_EQ(internal::ModelCodeLanguage(language), converted)
        << "row: {i18n::languages::" << lang::LanguageEnumName(language)
        << ", i18n::languages::" << lang::LanguageEnumName(converted) << "},";
  }
  // Values outside the enumeration are converted.
  const Language outside = static_cast<Language>(lang::NUM_LANGUAGES + 5);
  EXPECT_EQ(internal::ModelCodeLanguage(outside),
            internal::ModelCodeLanguageByConversion(outside));
}

TEST(SentenceSplitterTablesTest, AbbreviationListCodesMatchTheConversions) {
  using nlp::nmt::data::NormalizeLanguageCode;
  std::set<std::string> list_codes;
  // Skipping empty lines keeps the read of line[0] below within bounds.
  for (absl::string_view line : absl::StrSplit(kAbbreviationList, '\n', absl::SkipEmpty())) {
    // The code is the text before the first space or tab; the set keeps one copy however many
    // lines share it.
    if (line[0] != '#') list_codes.emplace(line.substr(0, line.find_first_of(" \t")));
  }
  // Shows that the list was really parsed; with no codes the checks below would pass on nothing.
  ASSERT_TRUE(list_codes.count("en"));
  for (const std::string& code : list_codes) {
    // These two codes name no particular language, so they are not required to convert.
    if (code == "und" || code == "un") continue;
    // A code in the list that the converter does not know fails here.
    EXPECT_NE(i18n_identifiers::LanguageCodeConverter::GetSingleton().FromOther(
                  NormalizeLanguageCode(code)),
              i18n_identifiers::LanguageCode::UNDEFINED())
        << code;
  }
  // A language's list code finds the runs of the list codes that normalize
  // to the language's normalized code, and only those.
  for (int i = 0; i < lang::NUM_LANGUAGES; ++i) {
    if (!lang::Language_IsValid(i)) continue;
    const Language language = static_cast<Language>(i);
    const std::string normalized = NormalizeLanguageCode(language);
    // Gathers all list codes with the same normalized form. The set on the other side holds at
    // most one, so two spellings of one language in the list make the comparison fail.
    std::set<std::string> by_conversion;
    for (const std::string& code : list_codes) {
      if (NormalizeLanguageCode(code) == normalized) by_conversion.insert(code);
    }
    std::set<std::string> by_list_code;
    // A language without entries leaves both sets empty, which counts as agreement.
    if (list_codes.count(internal::AbbreviationListCode(language))) {
      by_list_code.insert(internal::AbbreviationListCode(language));
    }
    EXPECT_EQ(by_list_code, by_conversion) << lang::LanguageEnumName(language);
  }
}

}  // namespace
}  // namespace sentence_splitter
}  // namespace translate
