/*
 * Checks the load and rewrite contract of IcuRewrite with tiny rules whose effect is plain in the
 * output, such as "a > b ;" turning "aa" into "bb". A rewrite after each group of loads shows
 * which transliterator is held, and captured logs show what was reported on the way.
 */
#include "nlp/plimm/translit/icu/icu_rewrite.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/temp_dir.h"

namespace translit {
namespace api {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Puts an error in angle brackets instead of dereferencing it, so a failed rewrite shows its
// status in the comparison.
std::string RewriteOrError(const IcuRewrite& rewrite, const std::string& text) {
  absl::StatusOr<std::string> out = rewrite.Rewrite(text);
  return out.ok() ? *out : "<" + out.status().ToString() + ">";
}

TEST(IcuRewriteTest, NothingLoadedIsAnError) {
  IcuRewrite rewrite;
  EXPECT_EQ(rewrite.Rewrite("abc").status().code(), absl::StatusCode::kFailedPrecondition);
}

// One object goes through a good load, then a failure of each of rules, IDs and file, then a good
// file. "bb" after the failures proves the first rules are still held; "cc" proves the file took
// over.
TEST(IcuRewriteTest, FailedLoadsKeepWhatWasHeld) {
  tools::TempDir dir("translit_rules");
  IcuRewrite rewrite;
  ASSERT_TRUE(rewrite.LoadRules("a > b ;").ok());
  ASSERT_EQ(RewriteOrError(rewrite, "aa"), "bb");

  tools::LogCapture log;
  const absl::Status rules = rewrite.LoadRules("a > b c d > ;");
  EXPECT_THAT(std::string(rules.message()), StartsWith("Error: "));
  EXPECT_THAT(std::string(rules.message()), HasSubstr("Error parsing rule"));
  // The compile error is both returned and logged, and logged just once.
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "Error parsing rule"), 1);

  const absl::Status ids = rewrite.LoadIds("Any-Latin; Nope-Nothing");
  EXPECT_THAT(std::string(ids.message()),
              StartsWith("Creating transliterator Any-Latin; Nope-Nothing"));

  EXPECT_FALSE(rewrite.LoadFile((dir.path() / "missing.txt").string()).ok());
  EXPECT_EQ(RewriteOrError(rewrite, "aa"), "bb");

  // A readable file replaces it.
  tools::WriteFile(dir.path() / "rules.txt", "a > c ;\n");
  ASSERT_TRUE(rewrite.LoadFile((dir.path() / "rules.txt").string()).ok());
  EXPECT_EQ(RewriteOrError(rewrite, "aa"), "cc");
}

TEST(IcuRewriteTest, RulesMayNameTheBuiltInSets) {
  IcuRewrite rewrite;
  // The text starts with no load of a language, so LoadRules itself has to register the set that
  // gives "Kazakh-Latin".
  ASSERT_TRUE(rewrite.LoadRules("::Kazakh-Latin ; ::Any-Upper ;").ok());
  EXPECT_EQ(RewriteOrError(rewrite, "Алматы"), "ALMATY");
}

TEST(IcuRewriteTest, LanguagesWithoutARowUseAnyLatin) {
  // "he" has no row although "iw" does, and "RU" misses the row of "ru" because the lookup is
  // case-sensitive.
  for (const char* language : {"he", "ar", "km", "RU", ""}) {
    SCOPED_TRACE(language);
    tools::LogCapture log;
    IcuRewrite rewrite;
    ASSERT_TRUE(rewrite.LoadLanguage(language).ok());
    EXPECT_TRUE(log.Contains(
        google::GLOG_INFO, std::string("No ICU translit ID available for language: '") + language +
                               "'. Using the generic rule 'Any-Latin' for romanization."));
    EXPECT_EQ(RewriteOrError(rewrite, "мир"), "mir");
  }
}

}  // namespace
}  // namespace api
}  // namespace translit
