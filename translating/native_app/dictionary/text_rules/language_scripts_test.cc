#include "translating/native_app/dictionary/text_rules/language_scripts.h"

#include <gtest/gtest.h>
#include <unicode/uloc.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "absl/strings/str_join.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

// The short names of `scripts` ("Latn"), sorted.
std::string ScriptNames(const std::vector<UScriptCode>& scripts) {
  std::vector<std::string> names;
  for (const UScriptCode script : scripts) names.push_back(uscript_getShortName(script));
  std::sort(names.begin(), names.end());
  return absl::StrJoin(names, " ");
}

// The scripts of `language` by ICU's codes for it or for a script.
void AddCodes(const char* name, std::set<UScriptCode>* scripts) {
  UScriptCode codes[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t count = uscript_getCode(name, codes, 8, &status);
  if (U_SUCCESS(status)) scripts->insert(codes, codes + count);
}

// Every language of ICU's locales gets the scripts that a walk over all of
// them finds: the language's own (its likely subtags) and the script each
// of its locales names.
TEST(ScriptsOfTest, HasTheScriptsOfEveryLocaleOfTheLanguage) {
  std::map<std::string, std::set<UScriptCode>> walked;
  for (int32_t i = 0; i < uloc_countAvailable(); ++i) {
    const char* locale = uloc_getAvailable(i);
    char code[ULOC_LANG_CAPACITY];
    char script[ULOC_SCRIPT_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    uloc_getLanguage(locale, code, sizeof(code), &status);
    uloc_getScript(locale, script, sizeof(script), &status);
    ASSERT_TRUE(U_SUCCESS(status)) << locale;
    auto [entry, inserted] = walked.try_emplace(code);
    if (inserted) AddCodes(code, &entry->second);
    if (script[0] != '\0' && !entry->second.empty()) AddCodes(script, &entry->second);
  }
  ASSERT_GT(walked.size(), 100u);
  for (const auto& [language, scripts] : walked) {
    EXPECT_EQ(ScriptNames(ScriptsOf(language)),
              ScriptNames(std::vector<UScriptCode>(scripts.begin(), scripts.end())))
        << language;
  }
}

TEST(ScriptsOfTest, KnownLanguagesAndOthers) {
  const struct {
    const char* language;
    const char* scripts;
  } kCases[] = {
      {"en", "Latn"},           {"es", "Latn"},      {"ja", "Hani Hira Kana"},
      {"ko", "Hang Hani"},      {"zh", "Hani Hans Hant"},     {"sr", "Cyrl Latn"},
      {"uz", "Arab Cyrl Latn"}, {"hi", "Deva Latn"}, {"ru", "Cyrl"},
      {"", ""},                 {"qqq", ""},         {"not a language", ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ScriptNames(ScriptsOf(c.language)), c.scripts) << c.language;
    // The second answer is the first, kept.
    EXPECT_EQ(&ScriptsOf(c.language), &ScriptsOf(c.language)) << c.language;
  }
}

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
