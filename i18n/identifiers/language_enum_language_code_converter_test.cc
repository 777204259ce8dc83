/*
 * Checks the mapping between the language enum and language codes, along with the Orvak and
 * language-identification helpers built around it. The compiled-in tables are checked row by row
 * first. Later cases go through the process-wide converter and compare exact lookups, best
 * matches, statuses and the way back from a code to its value. Tests running in the same process
 * share that converter, its best-match cache included. The death test alone builds converters of
 * its own, from small tables that break the rules.
 */
#include "i18n/identifiers/language_enum_language_code_converter.h"

#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/identifiers/named_language_codes.h"
#include "i18n/identifiers/test_codes.h"
#include "i18n/languages/language_util.h"

namespace i18n_identifiers {
namespace {

using ::i18n::languages::Language;

const LanguageEnumLanguageCodeConverter& EnumConverter() {
  return LanguageEnumLanguageCodeConverter::GetSingleton();
}

// Keeps synonyms apart, so that "he", "mo" and "tl" reach the converter under their own text.
// Code("he") folds to "iw" and would not reach the entries that are listed for the synonyms only.
LanguageCode DistinctCode(absl::string_view text) {
  return LanguageCodeConverter::GetSingleton().FromOtherGeneral(
      text, DISTINGUISH_SYNONYMS);
}

std::string Name(Language language) {
  return i18n::languages::Language_Name(language);
}

TEST(LanguageEnumLanguageCodeConverterTest, TwoWayTableFollowsTheEnumTable) {
  // Apart from a few chosen codes, each value's code is the enum table's.
  const LanguageEnumLanguageCodeConverter::Tables tables =
      LanguageEnumLanguageCodeConverter::DefaultTables();
  // The sizes belong together: no value may be entered twice for the forward direction, so 180
  // two-way rows and 3 forward-only rows give codes to 183 different values, the range 0 to 182
  // that EveryValueRoundTrips walks. A new enum value changes both places.
  ASSERT_EQ(tables.both_directions.size(), 180u);
  ASSERT_EQ(tables.backwards_only.size(), 13u);
  ASSERT_EQ(tables.forwards_only.size(), 3u);
  // Starts below 0 so that a first row with value 0 passes. The strict comparison in the loop
  // demands ascending order and also rules out a value listed twice.
  int previous = -1;
  for (const auto& mapping : tables.both_directions) {
    EXPECT_GT(mapping.language, previous);
    previous = mapping.language;
    // The named cases are the rows whose code is chosen apart from the enum table. A new exception
    // needs a case here, or the default branch fails for it.
    switch (mapping.language) {
      case Language::TG_UNKNOWN_LANGUAGE:
        EXPECT_STREQ(mapping.code, "mul");
        break;
      case Language::UNKNOWN_LANGUAGE:
        EXPECT_STREQ(mapping.code, "und");
        break;
      case Language::TAGALOG:
        EXPECT_STREQ(mapping.code, "fil");
        break;
      case Language::JAVANESE:
        EXPECT_STREQ(mapping.code, "jv");
        break;
      case Language::CHINESE_T:
        EXPECT_STREQ(mapping.code, "zh-Hant");
        break;
      case Language::PORTUGUESE_B:
        EXPECT_STREQ(mapping.code, "pt");
        break;
      default:
        // The qualified LanguageCode is a function of the enum library, not the class of this
        // namespace. EXPECT_STREQ compares the characters; EXPECT_EQ on two const char* would
        // compare addresses.
        EXPECT_STREQ(mapping.code,
                     i18n::languages::LanguageCode(mapping.language))
            << Name(mapping.language);
    }
  }
}

TEST(LanguageEnumLanguageCodeConverterTest, EveryValueRoundTrips) {
  // The bound is a literal, so values from 183 up are not visited until it is raised.
  for (int value = 0; value < 183; ++value) {
    const Language language = static_cast<Language>(value);
    const LanguageCode code = EnumConverter().FromOther(language);
    SCOPED_TRACE(Name(language) + " " + std::string(code.ToString()));
    // A code leads back to one value only. PORTUGUESE shares "pt-PT" with PORTUGUESE_P, and
    // MOLDAVIAN shares "ro" with ROMANIAN, so these two come back as the other value. TWI does
    // come back as itself, but only its exact lookup is checked here.
    switch (language) {
      case Language::PORTUGUESE:
        EXPECT_EQ(code.ToString(), "pt-PT");
        EXPECT_EQ(EnumConverter().ToOther(code), Language::PORTUGUESE_P);
        break;
      case Language::MOLDAVIAN:
        EXPECT_EQ(code.ToString(), "ro");
        EXPECT_EQ(EnumConverter().ToOther(code), Language::ROMANIAN);
        break;
      case Language::TWI:
        EXPECT_EQ(code.ToString(), "tw");
        EXPECT_EQ(EnumConverter().ToOther(code), Language::TWI);
        break;
      default:
        EXPECT_EQ(EnumConverter().ToOther(code), language);
        EXPECT_EQ(EnumConverter().ToOtherBestMatch(code), language);
    }
    // The code goes to ICU's locale and back to the same value. (The way
    // back may answer a synonym the locale converter saw first: "he".)
    const IcuLocaleConverter& icu = IcuLocaleConverter::GetSingleton();
    EXPECT_EQ(EnumConverter().ToOther(icu.FromOther(icu.ToOther(code))),
              EnumConverter().ToOther(code));
    // Relies on the order of the ConversionStatus values: SPECIAL and whatever ranks above it
    // pass.
    EXPECT_GE(EnumConverter().GetStatusFromOther(language), SPECIAL);
  }
}

TEST(LanguageEnumLanguageCodeConverterTest, FromOther) {
  // The last two rows lie outside the table on either side, NUM_LANGUAGES above and -1 below. Both
  // must give "und", the same text as the regular row for UNKNOWN_LANGUAGE.
  const struct {
    Language language;
    const char* code;
  } kCases[] = {
      {Language::ENGLISH, "en"},
      {Language::HEBREW, "iw"},
      {Language::PORTUGUESE, "pt-PT"},
      {Language::PORTUGUESE_B, "pt"},
      {Language::PORTUGUESE_P, "pt-PT"},
      {Language::MOLDAVIAN, "ro"},
      {Language::BIHARI, "bho"},
      {Language::SERBO_CROATIAN, "sr-Latn"},
      {Language::CHINESE_T, "zh-Hant"},
      {Language::TAGALOG, "fil"},
      {Language::LIMBU, "sit-NP"},
      {Language::MONTENEGRIN, "sr-ME"},
      {Language::UNKNOWN_LANGUAGE, "und"},
      {Language::TG_UNKNOWN_LANGUAGE, "mul"},
      {Language::NUM_LANGUAGES, "und"},
      {static_cast<Language>(-1), "und"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(EnumConverter().FromOther(c.language).ToString(), c.code)
        << static_cast<int>(c.language);
  }
  // Compares addresses, not values: for a value outside the table the reference must be to the
  // shared UNDEFINED object.
  EXPECT_EQ(&EnumConverter().FromOtherRef(Language::NUM_LANGUAGES),
            &language_code::UNDEFINED());
  // The text "und" does not tell a value outside the table from UNKNOWN_LANGUAGE; this status
  // marks it.
  EXPECT_EQ(EnumConverter().GetStatusFromOther(Language::NUM_LANGUAGES),
            ILL_FORMED);
  EXPECT_EQ(EnumConverter().GetUnknown(), LanguageCode::UNDEFINED());
}

TEST(LanguageEnumLanguageCodeConverterTest, ExactAndBestMatches) {
  // Where the two columns differ, the code has no entry of its own. "zh-TW" gives UNKNOWN_LANGUAGE
  // exactly and CHINESE_T by best match, and "pt-AO" goes to PORTUGUESE_P although plain "pt" is
  // PORTUGUESE_B. For "und", the empty code and "qaa" the best match finds nothing either.
  const struct {
    LanguageCode code;
    Language exact;
    Language best;
  } kCases[] = {
      {Code("en"), Language::ENGLISH, Language::ENGLISH},
      {Code("en-GB"), Language::UNKNOWN_LANGUAGE, Language::ENGLISH},
      {Code("zh-Hant"), Language::CHINESE_T, Language::CHINESE_T},
      {Code("zh-TW"), Language::UNKNOWN_LANGUAGE, Language::CHINESE_T},
      {Code("zh-Hans-CN"), Language::UNKNOWN_LANGUAGE, Language::CHINESE},
      {Code("pt"), Language::PORTUGUESE_B, Language::PORTUGUESE_B},
      {Code("pt-PT"), Language::PORTUGUESE_P, Language::PORTUGUESE_P},
      {Code("pt-BR"), Language::PORTUGUESE_B, Language::PORTUGUESE_B},
      {Code("pt-AO"), Language::UNKNOWN_LANGUAGE, Language::PORTUGUESE_P},
      {Code("he"), Language::HEBREW, Language::HEBREW},  // text "iw"
      {DistinctCode("he"), Language::HEBREW, Language::HEBREW},
      {DistinctCode("pt-BR"), Language::PORTUGUESE_B, Language::PORTUGUESE_B},
      {DistinctCode("mo"), Language::MOLDAVIAN, Language::MOLDAVIAN},
      {DistinctCode("tl"), Language::TAGALOG, Language::TAGALOG},
      {Code("sh"), Language::SERBO_CROATIAN, Language::SERBO_CROATIAN},
      {Code("ckb"), Language::KURDISH, Language::KURDISH},
      {Code("pcm"), Language::CREOLES_AND_PIDGINS_ENGLISH_BASED,
       Language::CREOLES_AND_PIDGINS_ENGLISH_BASED},
      // Romanian and Moldavian in Latin or no script are decided by rule.
      {Code("ro-MD"), Language::UNKNOWN_LANGUAGE, Language::ROMANIAN},
      {Code("ro-Latn"), Language::UNKNOWN_LANGUAGE, Language::ROMANIAN},
      {DistinctCode("mo-Latn"), Language::UNKNOWN_LANGUAGE,
       Language::MOLDAVIAN},
      {DistinctCode("sh-BA"), Language::UNKNOWN_LANGUAGE,
       Language::SERBO_CROATIAN},
      {Code("und"), Language::UNKNOWN_LANGUAGE, Language::UNKNOWN_LANGUAGE},
      {Code(""), Language::UNKNOWN_LANGUAGE, Language::UNKNOWN_LANGUAGE},
      {Code("qaa"), Language::UNKNOWN_LANGUAGE, Language::UNKNOWN_LANGUAGE},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.code.ToString()));
    EXPECT_EQ(EnumConverter().ToOther(c.code), c.exact);
    EXPECT_EQ(EnumConverter().ToOtherBestMatch(c.code), c.best);
    // The second answer comes from the cache and agrees.
    EXPECT_EQ(EnumConverter().ToOtherBestMatch(c.code), c.best);
  }
  // Cyrillic Romanian is left to the matcher, which finds no better code
  // than Romanian's or none at all; never MOLDAVIAN by rule.
  EXPECT_NE(EnumConverter().ToOtherBestMatch(Code("ro-Cyrl")), Language::MOLDAVIAN);
}

TEST(LanguageEnumLanguageCodeConverterTest, Statuses) {
  EXPECT_EQ(EnumConverter().GetStatus(Code("en")), CANONICAL);
  EXPECT_EQ(EnumConverter().GetStatus(Code("en-GB")), UNKNOWN);
  // "und" is exempt from the UNKNOWN status that "en-GB" gets. The expected status comes from the
  // code converter, so the test holds whichever status that one assigns.
  EXPECT_EQ(EnumConverter().GetStatus(Code("und")),
            LanguageCodeConverter::GetSingleton().GetStatus(Code("und")));
  EXPECT_EQ(
      EnumConverter().GetStatus(DistinctCode("he")),
      LanguageCodeConverter::GetSingleton().GetStatus(DistinctCode("he")));
}

TEST(LanguageEnumLanguageCodeConverterTest, OrvakConversions) {
  // Differs from the plain converter in "pt", which is PORTUGUESE here and PORTUGUESE_B there.
  // "pt-AO" and "zh-TW" show that codes without an Orvak rule still get their best match.
  const struct {
    const char* code;
    Language language;
  } kCases[] = {
      {"pt", Language::PORTUGUESE},      {"pt-BR", Language::PORTUGUESE_B},
      {"pt-PT", Language::PORTUGUESE_P}, {"pt-Latn", Language::PORTUGUESE},
      {"pt-AO", Language::PORTUGUESE_P}, {"zh-TW", Language::CHINESE_T},
      {"en", Language::ENGLISH},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(OrvakEnumFromLanguageCode(Code(c.code)), c.language) << c.code;
  }
  // The Chinese values carry regions in this direction: CHINESE_T is "zh-TW", where the plain
  // converter writes "zh-Hant".
  const struct {
    Language language;
    const char* code;
  } kBack[] = {
      {Language::PORTUGUESE, "pt"},      {Language::CHINESE, "zh-CN"},
      {Language::CHINESE_T, "zh-TW"},    {Language::PORTUGUESE_B, "pt-BR"},
      {Language::PORTUGUESE_P, "pt-PT"}, {Language::ENGLISH, "en"},
      {Language::NUM_LANGUAGES, "und"},
  };
  for (const auto& c : kBack) {
    EXPECT_EQ(OrvakLanguageCodeFromEnum(c.language).ToString(), c.code)
        << Name(c.language);
  }
}

TEST(LanguageEnumLanguageCodeConverterTest, LanguageIdentificationCodes) {
  EXPECT_EQ(HackEnumFromLangIdLanguageCode(Code("en-GB")), Language::ENGLISH);
  // Codes whose script the matcher does not bridge.
  for (const char* text :
       {"ru-Latn", "bg-Latn", "el-Latn", "ks-Deva", "ms-Arab", "pa-Arab"}) {
    const LanguageCode code = Code(text);
    const Language best = EnumConverter().ToOtherBestMatch(code);
    const Language hacked = HackEnumFromLangIdLanguageCode(code);
    // Whether the matcher bridges these scripts is left open. If it finds a language, the helper
    // must return the same one; if not, the helper's own rules must supply one.
    if (best == Language::UNKNOWN_LANGUAGE) {
      EXPECT_NE(hacked, Language::UNKNOWN_LANGUAGE) << text;
    } else {
      EXPECT_EQ(hacked, best) << text;
    }
  }
  // Pins the value, since the loop above would accept any known language where the matcher finds
  // none.
  EXPECT_EQ(HackEnumFromLangIdLanguageCode(Code("ru-Latn")), Language::RUSSIAN);
  EXPECT_EQ(HackEnumFromLangIdLanguageCode(Code("qaa")),
            Language::UNKNOWN_LANGUAGE);
  // A script alone must not make an unlisted language known.
  EXPECT_EQ(HackEnumFromLangIdLanguageCode(Code("qaa-Latn")),
            Language::UNKNOWN_LANGUAGE);
}

TEST(LanguageEnumLanguageCodeConverterTest, ConcurrentBestMatches) {
  const std::vector<std::string> texts = {
      "en-AU", "fr-BE", "de-CH", "es-MX", "zh-HK", "ar-EG", "sr-Cyrl-BA"};
  // Filled on one thread before the others start, so the threads are compared with answers given
  // without contention.
  std::vector<Language> expected;
  for (const std::string& text : texts) {
    expected.push_back(EnumConverter().ToOtherBestMatch(Code(text)));
  }
  std::vector<std::thread> threads;
  // One slot per thread: each thread writes only its own element, so the counts need neither a
  // lock nor atomics.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    // The loop variable t is captured by value because it changes while the threads run; the rest
    // is captured by reference and stays alive until the joins.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        for (size_t i = 0; i < texts.size(); ++i) {
          if (EnumConverter().ToOtherBestMatch(Code(texts[i])) != expected[i]) {
            ++failures[t];
          }
        }
      }
    });
  }
  // Joining comes before the counts are read. Destroying a joinable std::thread would end the
  // process.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

// EXPECT_DEATH runs its statement in a child process. The suite name ends in "DeathTest", which
// makes googletest run it ahead of the other suites, before this process has started threads.
TEST(LanguageEnumLanguageCodeConverterDeathTest,
     DuplicateEntriesEndTheProcess) {
  using Mapping = LanguageEnumLanguageCodeConverter::Mapping;
  // One code for two values breaks the code-to-value direction. The message names the value
  // entered first, then the rejected one.
  static constexpr Mapping kTwice[] = {{Language::ENGLISH, "en"},
                                       {Language::GERMAN, "en"}};
  EXPECT_DEATH(LanguageEnumLanguageCodeConverter(
                   {kTwice, absl::Span<const Mapping>(), {}}),
               "en is already mapped to ENGLISH. Can't map it to GERMAN");
  static constexpr Mapping kTwoWay[] = {{Language::ENGLISH, "en"}};
  // Here the two codes differ and only the value repeats, so the clash is in the value-to-code
  // direction. The two-way table is applied first, hence "en" is the code that is kept.
  static constexpr Mapping kForward[] = {{Language::ENGLISH, "en-GB"}};
  EXPECT_DEATH(LanguageEnumLanguageCodeConverter({kTwoWay, {}, kForward}),
               "ENGLISH is already mapped to en. Can't map it to en-GB");
}

}  // namespace
}  // namespace i18n_identifiers
