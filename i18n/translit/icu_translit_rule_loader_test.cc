/*
 * Tests loading against the real ICU registry, using built-in rule files and files written to a
 * temporary directory. Registrations last for the whole process and no test removes them, so each
 * test that registers a set needs an ID of its own. Results are checked by applying the registered
 * transform to a short text, and failed loads by finding that ICU still does not know the ID. The
 * excerpt function is tested directly, without ICU compiling anything.
 */
#include "i18n/translit/icu_translit_rule_loader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unicode/translit.h>

#include <memory>
#include <string>

#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/temp_dir.h"

namespace i18n_translit {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The registered transform `id` applied to `text`; "<none>" when ICU has no
// such ID.
std::string Apply(const std::string& id, const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Transliterator> t(icu::Transliterator::createInstance(
      icu::UnicodeString::fromUTF8(id), UTRANS_FORWARD, status));
  if (U_FAILURE(status) || t == nullptr) return "<none>";
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(text);
  t->transliterate(s);
  std::string out;
  return s.toUTF8String(out);
}

TEST(ICUTranslitRuleLoaderTest, RegistersABuiltInSetOnceAndReadsNothingTheSecondTime) {
  // The ID must be unknown at the start; otherwise the load below would return OK without reading
  // its file and the test would show nothing.
  ASSERT_EQ(Apply("Tajik-Latin", "x"), "<none>");
  ASSERT_TRUE(ICUTranslitRuleLoader::load("Tajik-Latin").ok());
  EXPECT_EQ(Apply("Tajik-Latin", "Душанбе"), "Dushanbe");

  // Capturing starts after the first load, so the message found can come only from the second.
  tools::LogCapture log;
  // The second load would fail on this path if it read the file.
  EXPECT_TRUE(ICUTranslitRuleLoader::LoadRules("Tajik-Latin", "/no/such/file.txt", FORWARD).ok());
  EXPECT_TRUE(log.Contains(google::GLOG_INFO, "ID Tajik-Latin has already been registered!"));
  // ICU's own transforms are known too.
  EXPECT_TRUE(ICUTranslitRuleLoader::LoadRules("Any-Latin", "/no/such/file.txt", FORWARD).ok());
}

TEST(ICUTranslitRuleLoaderTest, DropsEmptyAndHeaderLinesAndKeepsTheOrderOfTheRest) {
  tools::TempDir dir("translit_rules");
  const std::string path = (dir.path() / "rules.txt").string();
  // Without the header line "b > x" would be a rule; the two rules below
  // chain only in the order written (a rule's output is not read again).
  tools::WriteFile(path, "# b > x ;\n\na > b ; # a comment ICU reads\n\n#\nb > c ;\n");
  ASSERT_TRUE(ICUTranslitRuleLoader::LoadRules("Test-HeaderLines", path, FORWARD).ok());
  // The "a" becomes "b" and the cursor moves past it, then the original "b" becomes "c". Had the
  // header rule been kept, the second letter would have become "x".
  EXPECT_EQ(Apply("Test-HeaderLines", "ab"), "bc");
}

TEST(ICUTranslitRuleLoaderTest, LoadsInReverse) {
  // The ID differs from the file name on purpose of LoadRules' interface: the two are independent
  // arguments, and REVERSE makes Latin the source script of a Tifinagh-to-Latin file.
  ASSERT_TRUE(
      ICUTranslitRuleLoader::LoadRules(
          "Latin-TifinaghTest", std::string(kTranslitRulesDir) + "/Tifinagh-Latin.txt", REVERSE)
          .ok());
  EXPECT_EQ(Apply("Latin-TifinaghTest", "tamazight"), "ⵜⴰⵎⴰⵣⵉⴳⵀⵜ");
}

TEST(ICUTranslitRuleLoaderTest, RefusalsAreStatusesAndRegisterNothing) {
  tools::TempDir dir("translit_rules");
  const std::string broken = (dir.path() / "broken.txt").string();
  tools::WriteFile(broken, "# header\na > b ;\nc > d e f > ;\n");
  // The direction row names the broken file yet expects the direction message, which holds because
  // the direction is checked before the file is read and compiled.
  const struct {
    const char* id;
    std::string file;
    TransDirection direction;
    absl::StatusCode code;
    const char* message_part;
  } cases[] = {
      {"Test-Missing", (dir.path() / "missing.txt").string(), FORWARD, absl::StatusCode::kNotFound,
       "missing.txt"},
      {"Test-MissingBuiltIn", std::string(kTranslitRulesDir) + "/Test-MissingBuiltIn.txt", FORWARD,
       absl::StatusCode::kNotFound, "Test-MissingBuiltIn.txt"},
      {"Test-Direction", broken, static_cast<TransDirection>(3), absl::StatusCode::kInvalidArgument,
       "Invalid direction 3"},
      {"Test-Broken", broken, FORWARD, absl::StatusCode::kInvalidArgument,
       "Cannot compile rule set Test-Broken: U_"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const absl::Status status = ICUTranslitRuleLoader::LoadRules(c.id, c.file, c.direction);
    EXPECT_EQ(status.code(), c.code) << status;
    EXPECT_THAT(std::string(status.message()), HasSubstr(c.message_part));
    EXPECT_EQ(Apply(c.id, "a"), "<none>");
  }
  // The compile error shows where it happened.
  const absl::Status status = ICUTranslitRuleLoader::LoadRules("Test-Broken", broken, FORWARD);
  // This is the second attempt under the same ID. It fails to compile again, where a leftover
  // registration would have made it return OK.
  EXPECT_THAT(std::string(status.message()), HasSubstr("[Test-Broken]\n"));
  EXPECT_THAT(std::string(status.message()), HasSubstr("c > d e f"));
}

TEST(ICUTranslitRuleLoaderTest, ExcerptIsClampedToTheRules) {
  const std::u16string rules = u"0123456789abcdefghijklmnopqrstuvwxyz";
  // Offset 25 starts at unit 15, the "f", and takes 20 units up to "y". Offsets 3 and -7 clamp the
  // start to 0 and still give 20 units. Offset 1000 clamps the start to the length 36, which
  // leaves nothing.
  const struct {
    int offset;
    const char* excerpt;
  } cases[] = {
      {25, "fghijklmnopqrstuvwxy"},
      {10, "0123456789abcdefghij"},
      {3, "0123456789abcdefghij"},
      {-7, "0123456789abcdefghij"},
      {40, "uvwxyz"},  // past the end: what remains from 10 before it
      {1000, ""},
  };
  for (const auto& c : cases) {
    // The message prints the offset as given, -7 or 1000 included; clamping applies to the excerpt
    // alone.
    EXPECT_EQ(ICUTranslitRuleLoader::RulesExcerpt("Id", "U_ERR", c.offset, rules),
              ": U_ERR " + std::to_string(c.offset) + "[Id]\n" + c.excerpt)
        << c.offset;
  }
  // With empty rules both ends clamp to 0, so the header line stands without an excerpt.
  EXPECT_EQ(ICUTranslitRuleLoader::RulesExcerpt("Id", "U_ERR", 5, u""), ": U_ERR 5[Id]\n");
}

}  // namespace
}  // namespace i18n_translit
