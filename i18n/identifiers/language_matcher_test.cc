/*
 * Checks how a LanguagePriorityList parses, orders, merges and prints weighted language codes, and
 * how a LanguageMatcher picks among supported languages. The list tests compare the whole list as
 * pairs of printed code and weight, so order and exact weights both count. The matcher tests build
 * a matcher from a priority list or from a Builder, then ask for a best match, an index or a
 * score. Builders are changed between checks, and a matcher is constructed after the settings it
 * is meant to show.
 */
#include "i18n/identifiers/language_matcher.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/identifiers/language_code_converter.h"
#include "i18n/identifiers/test_codes.h"

namespace i18n_identifiers {
namespace {

// Prints each code and keeps its weight, in list order, so that one EXPECT_EQ covers order,
// spelling and exact double values.
std::vector<std::pair<std::string, double>> Entries(
    const LanguagePriorityList& list) {
  std::vector<std::pair<std::string, double>> entries;
  for (const LanguageWeightPair& pair : list.GetList()) {
    entries.emplace_back(std::string(pair.code.ToString()), pair.weight);
  }
  return entries;
}

using EntryList = std::vector<std::pair<std::string, double>>;

TEST(LanguagePriorityListTest, AcceptLanguageTextAndItsPrintedForm) {
  LanguagePriorityList list;
  list.AddLangListString("da, en-gb;q=0.8, en;q=0.7");
  EXPECT_EQ(Entries(list),
            (EntryList{{"da", 1.0}, {"en-GB", 0.8}, {"en", 0.7}}));
  // A weight of 1 is left out of the text, and the lower-case "en-gb" of the input prints as
  // "en-GB".
  EXPECT_EQ(list.ToString(), "da, en-GB;q=0.8, en;q=0.7");
  EXPECT_EQ(list.GetList()[1], LanguageWeightPair(Code("en-GB"), 0.8));
  EXPECT_NE(list.GetList()[1], LanguageWeightPair(Code("en-GB"), 0.7));
}

TEST(LanguagePriorityListTest, ListTextCases) {
  const struct {
    const char* text;
    EntryList expected;
  } kCases[] = {
      {"", {}},
      {" , ,, ", {}},
      {"english", {{"en", 1.0}}},
      {"French, Deutsch, italian", {{"fr", 1.0}, {"de", 1.0}, {"it", 1.0}}},
      {"  EN  ", {{"en", 1.0}}},
      {"und", {{"und", 1.0}}},
      {"UND", {{"und", 1.0}}},
      {"12, en", {{"en", 1.0}}},
      {"not a tag, fr", {{"fr", 1.0}}},
      // q=0 removes an earlier entry of the code and adds nothing.
      {"en, fr, en;q=0", {{"fr", 1.0}}},
      // Out-of-range and unreadable weights.
      {"en;q=1.5, fr;q=-1, de;q=nan", {}},
      {" de ; q = 0.5 ", {{"de", 0.5}}},
      // A repeated code moves to the end with its new weight.
      {"en, fr, en;q=0.3", {{"fr", 1.0}, {"en", 0.3}}},
      // "he" is read as the preferred "iw".
      {"he;q=0.9", {{"iw", 0.9}}},
  };
  // Each case starts from an empty list, so the expected entries come from that text alone. In
  // "12, en" the unreadable item is dropped and parsing goes on to "en".
  for (const auto& c : kCases) {
    LanguagePriorityList list;
    list.AddLangListString(c.text);
    EXPECT_EQ(Entries(list), c.expected) << '"' << c.text << '"';
  }
}

TEST(LanguagePriorityListTest, AddOperations) {
  LanguagePriorityList list;
  list.AddLangSet({Code("en"), Code("fr"), Code("de")});
  // "en" leaves its first place and goes to the end: en, fr, de becomes fr, de, en, with weight
  // 0.5 for "en".
  list.AddLangAndWeight(Code("en"), 0.5);
  // A NaN weight acts like a weight of 0 here: "fr" is removed and not added again, which leaves
  // de and en.
  list.AddLangAndWeight(Code("fr"), std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(Entries(list), (EntryList{{"de", 1.0}, {"en", 0.5}}));

  LanguagePriorityList other;
  other.AddLangAndWeight(Code("ja"), 0.25);
  other.AddLang(Code("de"));
  // Merging adds the other list's entries in their order: "ja" is appended, and "de" moves behind
  // it because it was already present.
  list.AddLangPriorityList(other);
  EXPECT_EQ(Entries(list), (EntryList{{"en", 0.5}, {"ja", 0.25}, {"de", 1.0}}));
  // Merging a list into itself must change nothing, although the entries being read are the ones
  // being moved. Moving each entry to the end once, in order, restores the order.
  list.AddLangPriorityList(list);
  EXPECT_EQ(Entries(list), (EntryList{{"en", 0.5}, {"ja", 0.25}, {"de", 1.0}}));

  // Highest weight first, equal weights in list order.
  list.AddLangAndWeight(Code("ko"), 0.5);
  // "de" has 1.0, "en" and "ko" share 0.5 with "en" added first, and "ja" has 0.25.
  std::vector<std::string> sorted;
  for (const auto& pair : list.GetSortedList()) {
    sorted.emplace_back(pair.code.ToString());
  }
  EXPECT_EQ(sorted, (std::vector<std::string>{"de", "en", "ko", "ja"}));
}

TEST(LanguagePriorityListTest, AddingASetIsAddingEachCodeInTurn) {
  const struct {
    EntryList before;
    std::vector<std::string> codes;
    EntryList expected;
  } kCases[] = {
      {{}, {}, {}},
      {{{"en", 0.5}}, {}, {{"en", 0.5}}},
      {{}, {"en", "fr", "en", "de", "fr"}, {{"en", 1.0}, {"de", 1.0}, {"fr", 1.0}}},
      // An entry of the list moves to its last place in the set, weight 1.
      {{{"en", 0.5}, {"ja", 0.25}}, {"de", "en"}, {{"ja", 0.25}, {"de", 1.0}, {"en", 1.0}}},
      {{{"und", 1.0}}, {"und", "en-GB", "en", "en-GB"}, {{"und", 1.0}, {"en", 1.0}, {"en-GB", 1.0}}},
  };
  for (const auto& c : kCases) {
    LanguagePriorityList set;
    // Receives the same codes through AddLang one at a time, as the reference for the result of
    // AddLangSet.
    LanguagePriorityList one_by_one;
    for (const auto& [code, weight] : c.before) {
      set.AddLangAndWeight(Code(code), weight);
      one_by_one.AddLangAndWeight(Code(code), weight);
    }
    std::vector<LanguageCode> codes;
    for (const std::string& code : c.codes) codes.push_back(Code(code));
    // For en, fr, en, de, fr the list grows as en; en fr; fr en; fr en de; en de fr, so a repeated
    // code ends at its last place in the set.
    set.AddLangSet(codes);
    for (const LanguageCode& code : codes) one_by_one.AddLang(code);
    EXPECT_EQ(Entries(set), c.expected) << c.codes.size() << " codes";
    EXPECT_EQ(Entries(set), Entries(one_by_one)) << c.codes.size() << " codes";
  }
}

TEST(LanguagePriorityListTest, WeightsPrintInShortestRoundTripForm) {
  LanguagePriorityList list;
  list.AddLangAndWeight(Code("en"), 0.1);
  list.AddLangAndWeight(Code("fr"), 1.0 / 3.0);
  list.AddLangAndWeight(Code("de"), 1e-5);
  // One third needs sixteen digits to read back as the same double, 0.1 needs one, and 1e-5 is
  // printed with an exponent.
  EXPECT_EQ(list.ToString(), "en;q=0.1, fr;q=0.3333333333333333, de;q=1e-05");
}

TEST(LanguageMatcherBuilderTest, DebugString) {
  LanguageMatcher::Builder builder;
  builder.supported = {Code("en"), Code("fr")};
  builder.direction = 1;
  EXPECT_EQ(builder.ToDebugString(),
            "LanguageMatcher::Builder(supported=[en, fr] only-two-way)");
  builder.direction = 0;
  builder.default_code = Code("fr");
  EXPECT_EQ(builder.ToDebugString(),
            "LanguageMatcher::Builder(supported=[en, fr] default=fr)");

  // Fresh builder settings.
  const LanguageMatcher::Builder fresh;
  EXPECT_TRUE(fresh.use_default_language);
  EXPECT_TRUE(fresh.demote_per_desired_language);
  EXPECT_FALSE(fresh.favor_script);
  EXPECT_EQ(fresh.direction, 0);
  EXPECT_TRUE(fresh.supported.empty());
  EXPECT_FALSE(fresh.default_code.has_value());
}

class LanguageMatcherTest : public ::testing::Test {
 protected:
  // The weights give another order than the text: en 1.0, fr 0.9, de 0.9, und 0.1. The index
  // checks below rely on en at 0, fr at 1, de at 2 and und at 3.
  static LanguagePriorityList Supported() {
    LanguagePriorityList list;
    list.AddLangListString("fr;q=0.9, en, de;q=0.9, und;q=0.1");
    return list;
  }
  // Turns a missing answer into "(none)", so that it compares as text with real codes and shows in
  // failure messages.
  static std::string Answer(const absl::optional<LanguageCode>& code) {
    return code.has_value() ? std::string(code->ToString()) : "(none)";
  }
};

TEST_F(LanguageMatcherTest, BestMatchForOneCode) {
  const LanguageMatcher matcher(Supported());
  ASSERT_EQ(matcher.supported().size(), 4u);
  EXPECT_EQ(matcher.supported()[0], Code("en"));  // weight order
  // No default was set, so the supported code with the highest weight serves as one.
  EXPECT_EQ(Answer(matcher.default_code()), "en");

  const struct {
    const char* desired;
    const char* answer;
    int index;
  } kCases[] = {
      {"en", "en", 0},
      {"en-GB", "en", 0},
      {"fr-CA", "fr", 1},
      {"de-AT", "de", 2},
      {"und", "und", 3},
      // Nothing close: the default, index -1.
      {"ja", "en", -1},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Answer(matcher.GetBestMatchForLang(Code(c.desired))), c.answer)
        << c.desired;
    // The index tells a real match from the default: "en-GB" and "ja" both answer "en", but with 0
    // and -1.
    EXPECT_EQ(matcher.GetBestSupportedIndexForLang(Code(c.desired)), c.index)
        << c.desired;
  }
}

TEST_F(LanguageMatcherTest, DefaultSettings) {
  LanguageMatcher::Builder builder;
  builder.SetSupportedLanguagesFromPriorityList(Supported());

  builder.default_code = Code("de");
  EXPECT_EQ(Answer(LanguageMatcher(builder).GetBestMatchForLang(Code("ja"))),
            "de");

  // No default: a failed match answers nothing, even with a default code.
  builder.use_default_language = false;
  const LanguageMatcher no_default(builder);
  EXPECT_EQ(Answer(no_default.GetBestMatchForLang(Code("ja"))), "(none)");
  EXPECT_EQ(Answer(no_default.GetBestMatchForLang(Code("fr-BE"))), "fr");

  // Nothing supported at all.
  const LanguageMatcher empty{LanguageMatcher::Builder()};
  // use_default_language is on in a fresh builder, but with no supported language and no default
  // code there is nothing to fall back to.
  EXPECT_EQ(Answer(empty.GetBestMatchForLang(Code("en"))), "(none)");
  EXPECT_EQ(empty.GetBestSupportedIndexForLang(Code("en")), -1);
}

TEST_F(LanguageMatcherTest, PriorityListsAndListTexts) {
  const LanguageMatcher matcher(Supported());
  LanguagePriorityList desired;
  desired.AddLangAndWeight(Code("de-CH"), 0.5);
  desired.AddLang(Code("ja"));
  // "ja" has the higher weight but matches nothing, so "de-CH" decides and the default "en" is not
  // used.
  EXPECT_EQ(Answer(matcher.GetBestMatchForLangPriorityList(desired)), "de");
  EXPECT_EQ(Answer(matcher.GetBestMatchForLangListString("ja, fr-CA;q=0.4")),
            "fr");
  EXPECT_EQ(Answer(matcher.GetBestMatchForLangListString("ko, ja")), "en");
  EXPECT_EQ(Answer(matcher.GetBestMatchForLangListString("")), "en");
  // The higher weight wins over list order.
  EXPECT_EQ(
      Answer(matcher.GetBestMatchForLangListString("fr;q=0.2, de-AT;q=0.8")),
      "de");
}

TEST_F(LanguageMatcherTest, MaxDistanceLimitsMatches) {
  LanguageMatcher::Builder builder;
  builder.supported = {Code("en"), Code("de")};
  builder.use_default_language = false;
  // Without a limit the regional variant is accepted, which shows that the refusal below comes
  // from the limit.
  EXPECT_EQ(Answer(LanguageMatcher(builder).GetBestMatchForLang(Code("en-GB"))),
            "en");
  // No distance above that of identical locales is accepted.
  builder.max_distance_desired = Code("en");
  builder.max_distance_supported = Code("en");
  const LanguageMatcher strict(builder);
  EXPECT_EQ(Answer(strict.GetBestMatchForLang(Code("en-GB"))), "(none)");
  EXPECT_EQ(Answer(strict.GetBestMatchForLang(Code("de"))), "de");
  // IsMatch applies the same limit as the best-match search.
  EXPECT_FALSE(strict.IsMatch(Code("en-GB"), Code("en")));
}

TEST_F(LanguageMatcherTest, OnlyTwoWayMatches) {
  // Swiss German may be served by German, but not the other way round.
  LanguageMatcher::Builder builder;
  builder.supported = {Code("de")};
  builder.use_default_language = false;
  EXPECT_EQ(Answer(LanguageMatcher(builder).GetBestMatchForLang(Code("gsw"))),
            "de");
  builder.direction = 1;
  EXPECT_EQ(Answer(LanguageMatcher(builder).GetBestMatchForLang(Code("gsw"))),
            "(none)");
}

TEST_F(LanguageMatcherTest, ScriptPreferenceAndDemotion) {
  LanguageMatcher::Builder builder;
  builder.supported = {Code("sr"), Code("hr"), Code("en")};
  builder.use_default_language = false;
  EXPECT_EQ(
      Answer(LanguageMatcher(builder).GetBestMatchForLang(Code("ja-Latn"))),
      "(none)");
  // "hr" wins although "sr" comes first in the supported list.
  EXPECT_EQ(Answer(LanguageMatcher(builder).GetBestMatchForLang(Code("bs"))),
            "hr");
  builder.favor_script = true;
  EXPECT_EQ(
      Answer(LanguageMatcher(builder).GetBestMatchForLang(Code("ja-Latn"))),
      "en");

  // An exact match of a later requested code beats a regional match of an
  // earlier one only without demotion.
  LanguageMatcher::Builder demoting;
  demoting.supported = {Code("en"), Code("de-CH"), Code("fr")};
  EXPECT_EQ(Answer(LanguageMatcher(demoting).GetBestMatchForLangListString(
                "de-AT, fr")),
            "de-CH");
  demoting.demote_per_desired_language = false;
  EXPECT_EQ(Answer(LanguageMatcher(demoting).GetBestMatchForLangListString(
                "de-AT, fr")),
            "fr");
}

TEST_F(LanguageMatcherTest, IsMatchAndScores) {
  const LanguageMatcher matcher(Supported());
  EXPECT_TRUE(matcher.IsMatch(Code("en-GB"), Code("en")));
  EXPECT_FALSE(matcher.IsMatch(Code("ja"), Code("en")));

  EXPECT_DOUBLE_EQ(LanguageMatcher::Match(Code("en"), Code("en")), 1.0);
  EXPECT_DOUBLE_EQ(
      LanguageMatcher::Match(Code("en-Latn-US"), Code("en-Latn-US")), 1.0);
  // One side leaves out its script and region, which may cost a little, so a bound is checked
  // rather than equality.
  EXPECT_GT(LanguageMatcher::Match(Code("en"), Code("en-Latn-US")), 0.99);
  const double regional = LanguageMatcher::Match(Code("en-GB"), Code("en"));
  const double foreign = LanguageMatcher::Match(Code("ja"), Code("en"));
  EXPECT_LT(regional, 1.0);
  // Just the ranking of identical, regional and foreign pairs is checked, so the exact scores may
  // change as long as that order holds.
  EXPECT_LT(foreign, regional);
  EXPECT_GE(foreign, 0.0);
}

TEST_F(LanguageMatcherTest, MovedMatcherKeepsItsAnswers) {
  LanguageMatcher first(Supported());
  LanguageMatcher second(std::move(first));
  EXPECT_EQ(Answer(second.GetBestMatchForLang(Code("fr-CH"))), "fr");
  // Starts with nothing supported, so the answers after the assignment can come only from the
  // moved state, default and index order included.
  LanguageMatcher third{LanguageMatcher::Builder()};
  third = std::move(second);
  EXPECT_EQ(Answer(third.GetBestMatchForLang(Code("ja"))), "en");
  EXPECT_EQ(third.GetBestSupportedIndexForLang(Code("de")), 2);
}

}  // namespace
}  // namespace i18n_identifiers
