/*
 * Checks tag splitting and script resolution through tables of tags, and compares the hand-written
 * splitter with the regular expression over a large generated set. The expected scripts come from
 * the built-in locale tags, not from a fake, so a change to that data can change results here. One
 * case also captures the log to pin which lookups ask for a new entry.
 */
#include "nlp/plimm/translit/api/locale_tag_info.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tools/testing/log_capture.h"

namespace translit {
namespace api {
namespace {

using ::testing::ElementsAreArray;

TEST(LocaleTagInfoTest, TagSplit) {
  const struct {
    const char* tag;
    // Kept apart from the parts because a single part does not tell a match from a miss: "hi" and
    // "EN" both come back alone.
    bool locale;
    std::vector<std::string> parts;
  } cases[] = {
      {"hi", true, {"hi"}},
      {"zh-Hant", true, {"zh", "Hant"}},
      {"sr_latn", true, {"sr", "Latn"}},
      {"sr-latn", true, {"sr", "Latn"}},
      {"sr_LATN", true, {"sr", "LATN"}},  // only the first letter is capitalized
      {"ar_Latn/deva", true, {"ar", "Latn", "Deva"}},
      {"hi/latn", true, {"hi", "", "Latn"}},
      {"zh_TW", true, {"zh_TW"}},  // a language with its region
      {"zh_tw", true, {"zh_tw"}},
      {"zh-TW-hant", true, {"zh-TW", "Hant"}},
      // The tag alone; all but pt-BR do not match.
      {"pt-BR", true, {"pt-BR"}},  // a region, in any case
      {"EN", false, {"EN"}},
      {"und_x_xsampa", false, {"und_x_xsampa"}},
      {"min_fst_test", false, {"min_fst_test"}},
      {"", false, {""}},
      {"hi/", false, {"hi/"}},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(LocaleTagInfo::TagSplit(c.tag), ElementsAreArray(c.parts)) << c.tag;
    EXPECT_EQ(LocaleTagInfo::IsLocale(c.tag), c.locale) << c.tag;
  }
}

// The hand split of ASCII tags agrees with the pattern on every tag of up
// to eight characters over letters of both cases and the three separators,
// and on tags of the shapes in use.
TEST(LocaleTagInfoTest, AsciiSplitAgreesWithThePattern) {
  const RE2 pattern(kLocalePat);
  ASSERT_TRUE(pattern.ok());
  // Returns a bool rather than asserting inside, so each caller chooses whether a mismatch stops
  // the test and can print the tag.
  const auto agree = [&pattern](const std::string& tag) {
    std::string language, src, tgt;
    const std::optional<bool> split = impl::SplitAsciiTag(tag, &language, &src, &tgt);
    std::string p_language, p_src, p_tgt;
    const bool matched = RE2::FullMatch(tag, pattern, &p_language, &p_src, &p_tgt);
    // All tags passed in are ASCII, so an undecided answer counts as a disagreement too.
    if (!split.has_value() || *split != matched) return false;
    // The groups mean something only after a match, so they are not compared when both sides
    // refuse the tag.
    return !matched || (language == p_language && src == p_src && tgt == p_tgt);
  };
  // One letter of each case is enough, as the splitter treats all letters of a case alike.
  const std::string alphabet = "aZ_-/";
  std::vector<std::string> tags = {""};
  // The list grows while it is walked, so the loop uses an index: push_back may move the elements
  // and would invalidate iterators. Each tag shorter than eight characters adds five longer ones,
  // which makes 488281 tags in all, from the empty one up.
  for (size_t from = 0; from < tags.size(); ++from) {
    ASSERT_TRUE(agree(tags[from])) << tags[from];
    // Eight characters are enough for a three-letter language with a source or a target script, as
    // in "aaa_aaaa" (3 + 5).
    if (tags[from].size() == 8) continue;
    for (char c : alphabet) tags.push_back(tags[from] + c);
  }
  // Longer shapes need examples of their own: a region with a source script takes at least 2 + 3 +
  // 5 = 10 characters, and a target adds five more.
  for (const char* tag : {"en", "hi_latn", "sr-Latn/cyrl", "zh_hant", "und_x_xsampa", "pt-BR",
                          "pt_br_latn/Deva", "yue", "ja/latn", "abcd", "ab_cd_efgh/ijkl",
                          "abc-de-fghi", "ab_cdefg", "EN", "en_", "en_US_Latn", "ab/cdef/ghij"}) {
    EXPECT_TRUE(agree(tag)) << tag;
  }
  // Tags beyond ASCII are left to the pattern.
  std::string language, src, tgt;
  // "en_" and the Kelvin sign U+212A before "atn".
  EXPECT_EQ(impl::SplitAsciiTag("en_\xE2\x84\xAA" "atn", &language, &src, &tgt), std::nullopt);
}

TEST(LocaleTagInfoTest, DefaultAndNativeScripts) {
  const struct {
    const char* tag;
    // This column follows the script named in the tag, while the native one ignores it; "sr_Latn"
    // shows the two apart.
    const char* default_script;
    const char* native_script;
    const char* language_only;
  } cases[] = {
      {"hi", "Deva", "Deva", "hi"},
      {"sr_Latn", "Latn", "Cyrl", "sr"},
      {"sr_LATN", "LATN", "Cyrl", "sr"},
      {"hi/deva", "", "Deva", "hi"},  // a target but no source script
      {"ar_latn/deva", "Latn", "Arab", "ar"},
      {"zh_TW", "Hant", "Hant", "zh_TW"},
      {"zh_tw", "Zzzz", "Zzzz", "zh_tw"},  // only zh_TW has a locale tag
      {"yue", "Hant", "Hant", "yue"},
      {"EN", "Zzzz", "Zzzz", "EN"},
      {"und", "Zzzz", "Zzzz", "und"},
      {"und_x_xsampa", "Latn", "Latn", "und_x_xsampa"},
      {"min_fst_test", "Latn", "Latn", "min_fst_test"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LocaleTagInfo::DefaultScript(c.tag), c.default_script) << c.tag;
    EXPECT_EQ(LocaleTagInfo::NativeScript(c.tag), c.native_script) << c.tag;
    EXPECT_EQ(LocaleTagInfo::LanguageOnly(c.tag), c.language_only) << c.tag;
  }
  EXPECT_TRUE(LocaleTagInfo::LanguageUsesLatin("en"));
  // The script in the tag decides, although "hi" alone is written in "Deva".
  EXPECT_TRUE(LocaleTagInfo::LanguageUsesLatin("hi_Latn"));
  EXPECT_FALSE(LocaleTagInfo::LanguageUsesLatin("ru"));
}

TEST(LocaleTagInfoTest, OnlyLanguagesWithoutATagOtherThanUndAskForOne) {
  // The capture has to exist before the first lookup whose messages are checked.
  tools::LogCapture log;
  EXPECT_EQ(LocaleTagInfo::DefaultScript("und"), "Zzzz");
  EXPECT_EQ(LocaleTagInfo::DefaultScript("hi"), "Deva");
  // Checked before "EN" is asked for, so that silence is proved for "und" and for a known language
  // on their own.
  EXPECT_TRUE(log.Texts(google::GLOG_INFO).empty());
  // The message is logged at each such lookup, not once per language, so earlier tests that asked
  // for "EN" do not use it up.
  EXPECT_EQ(LocaleTagInfo::DefaultScript("EN"), "Zzzz");
  EXPECT_THAT(log.Texts(google::GLOG_INFO),
              ElementsAreArray({"Consider adding a default script entry for 'EN' in "
                                "//nlp/plimm/translit/api/locale_tag."}));
}

// Each row gives the inputs, then both forms of source and target. For "sr_Latn" with source
// "Cyrl", the source equals the default of "sr", so its minimal form is empty; the tag's "Latn"
// then becomes the target, whose minimal form is empty as well.
TEST(LocaleTagInfoTest, MinimalAndStandardScripts) {
  const struct {
    const char* tag;
    const char* src;
    const char* tgt;
    const char* min_src;
    const char* std_src;
    const char* std_tgt;
    const char* min_tgt;
  } cases[] = {
      {"hi", "", "", "", "Deva", "Latn", ""},
      {"hi", "", "Latn", "", "Deva", "Latn", ""},
      {"hi", "Deva", "", "", "Deva", "Latn", ""},
      {"hi", "Latn", "", "Latn", "Latn", "Deva", ""},  // deromanization
      {"hi", "Latn", "Deva", "Latn", "Latn", "Deva", ""},
      {"hi", "", "latn", "", "Deva", "latn", "latn"},  // only "Latn" is minimal
      {"hi", "", "und_x_xsampa", "", "Deva", "und_x_xsampa", "und_x_xsampa"},
      // The tag's script is the source, or with an explicit source the
      // target.
      {"sr_Latn", "", "", "Latn", "Latn", "Cyrl", ""},
      {"sr_Latn", "Cyrl", "", "", "Cyrl", "Latn", ""},
      {"ar_latn/deva", "", "", "Latn", "Latn", "Deva", "Deva"},
      {"zh-Hant", "", "", "Hant", "Hant", "Latn", ""},
      {"en", "", "", "", "Latn", "Latn", ""},
      {"und_x_xsampa", "", "", "", "Latn", "Latn", ""},
  };
  for (const auto& c : cases) {
    // Four checks share a row, so the trace names the inputs for whichever of them fails.
    SCOPED_TRACE(std::string(c.tag) + " " + c.src + " " + c.tgt);
    EXPECT_EQ(LocaleTagInfo::MinSrcScript(c.tag, c.src), c.min_src);
    EXPECT_EQ(LocaleTagInfo::StdSrcScript(c.tag, c.src), c.std_src);
    EXPECT_EQ(LocaleTagInfo::StdTgtScript(c.tag, c.src, c.tgt), c.std_tgt);
    EXPECT_EQ(LocaleTagInfo::MinTgtScript(c.tag, c.src, c.tgt), c.min_tgt);
  }
}

TEST(LocaleTagInfoTest, TranslitTagAndRomanization) {
  const struct {
    const char* tag;
    const char* src;
    const char* tgt;
    const char* translit_tag;
    // True only when the target is exactly "Latn" and the source is not: "hi" into "und_x_xsampa"
    // is false, although that pseudo-tag counts as Latin when it is the tag itself.
    bool romanize;
  } cases[] = {
      {"hi", "", "Latn", "hi", true},
      {"hi", "", "", "hi", true},
      {"hi", "Latn", "", "hi_latn", false},
      {"hi", "", "und_x_xsampa", "hi/und_x_xsampa", false},
      {"zh", "Hant", "", "zh_hant", true},
      {"sd", "", "deva", "sd/deva", false},
      {"sd_deva", "", "latn", "sd_deva/latn", false},  // "latn" is not "Latn"
      {"ar_latn", "", "", "ar_latn", false},
      {"ru", "", "", "ru", true},
      {"ja", "", "", "ja", true},
      {"en", "", "", "en", false},
      {"xx", "", "", "xx", true},  // no locale tag: script Zzzz
      {"und_x_xsampa", "", "", "und_x_xsampa", false},
      {"min_fst_test", "", "", "min_fst_test", false},
      {"zh_TW", "", "", "zh_TW", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " " + c.src + " " + c.tgt);
    EXPECT_EQ(LocaleTagInfo::TranslitTag(c.tag, c.src, c.tgt), c.translit_tag);
    EXPECT_EQ(LocaleTagInfo::IsRomanize(c.tag, c.src, c.tgt), c.romanize);
  }
  EXPECT_EQ(LocaleTagInfo::SrcLangScript("hi", "Latn"), "hi_latn");
  // The tag is rebuilt with "_" before the script, whichever separator it came with.
  EXPECT_EQ(LocaleTagInfo::SrcLangScript("zh-Hant", ""), "zh_hant");
  // Naming the default script gives the same tag as naming none.
  EXPECT_EQ(LocaleTagInfo::SrcLangScript("hi", "Deva"), "hi");
}

}  // namespace
}  // namespace api
}  // namespace translit
