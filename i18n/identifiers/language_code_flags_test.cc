/*
 * Checks the flag text forms through the flags library's own ParseFlag and UnparseFlag, so that
 * the overloads are found by argument lookup as they are for real flags. The cases cover accepted
 * and refused text, what the target and the error string hold afterwards, and the text written
 * back. Four flags declared at the top prove that the types work with ABSL_FLAG. The last tests
 * cover streaming of code pointers and the fatal check on null lists.
 */
#include "i18n/identifiers/language_code_flags.h"

#include <sstream>
#include <string>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/flags/marshalling.h"
#include "gtest/gtest.h"
#include "i18n/identifiers/language_code_converter.h"
#include "i18n/identifiers/test_codes.h"

ABSL_FLAG(i18n_identifiers::LanguageCode, test_language,
          i18n_identifiers::LanguageCode::UNDEFINED(), "A language flag.");
ABSL_FLAG(i18n_identifiers::LanguageCodeList, test_languages, {},
          "A list of languages.");
ABSL_FLAG(i18n_identifiers::RegionCode, test_region,
          i18n_identifiers::RegionCode(), "A region flag.");
ABSL_FLAG(std::vector<i18n_identifiers::RegionCode>, test_regions, {},
          "A list of regions.");

namespace i18n_identifiers {
namespace {

std::vector<std::string> Texts(const LanguageCodeList& codes) {
  std::vector<std::string> texts;
  for (const LanguageCode& code : codes) texts.emplace_back(code.ToString());
  return texts;
}

// Compares as strings, so a failed expectation prints readable codes.
std::vector<std::string> Texts(const std::vector<RegionCode>& codes) {
  std::vector<std::string> texts;
  for (const RegionCode& code : codes) texts.push_back(code.ToString());
  return texts;
}

TEST(LanguageCodeFlagsTest, OneLanguageCode) {
  LanguageCode code = Code("fr");
  // The seeded text shows two things: successful parses leave the error string alone, and a
  // failing one appends to it.
  std::string error = "earlier. ";
  ASSERT_TRUE(absl::ParseFlag("und", &code, &error));
  EXPECT_EQ(code, LanguageCode::UNDEFINED());
  ASSERT_TRUE(absl::ParseFlag("zh_tw", &code, &error));
  EXPECT_EQ(code.ToString(), "zh-TW");
  // The converter replaces "he" by its synonym "iw", so the text read back can differ from the
  // text given.
  ASSERT_TRUE(absl::ParseFlag("he", &code, &error));
  EXPECT_EQ(code.ToString(), "iw");
  // Empty text is the root code and is accepted, unlike an empty region, which is refused below.
  ASSERT_TRUE(absl::ParseFlag("", &code, &error));
  EXPECT_EQ(code.ToString(), "");
  EXPECT_EQ(error, "earlier. ");

  // Reset to a known value, so that the refused parse can be seen to leave it unchanged.
  code = Code("fr");
  EXPECT_FALSE(absl::ParseFlag("12", &code, &error));
  EXPECT_EQ(error, "earlier. Can't convert '12' to a valid language code. ");
  EXPECT_EQ(code.ToString(), "fr");
  // A single value is not trimmed.
  error.clear();
  EXPECT_FALSE(absl::ParseFlag(" en", &code, &error));
  EXPECT_EQ(error, "Can't convert ' en' to a valid language code. ");
  EXPECT_EQ(code.ToString(), "fr");

  EXPECT_EQ(absl::UnparseFlag(Code("zh-Hant-TW")), "zh-Hant-TW");
  EXPECT_EQ(absl::UnparseFlag(LanguageCode::ROOT()), "");
}

TEST(LanguageCodeFlagsTest, LanguageCodeLists) {
  // The `codes` column holds the expected list even for a failing row: "en, 12 ,fr" keeps "en",
  // stops at "12" and never reaches "fr". The message quotes the item after trimming. Duplicates
  // are kept, as in "en,en".
  const struct {
    const char* text;
    bool ok;
    std::vector<std::string> codes;
    const char* error;
  } kCases[] = {
      {"en,  fr ,,de", true, {"en", "fr", "de"}, ""},
      {"en,,, ", true, {"en"}, ""},
      {"", true, {}, ""},
      {" , \t,\n", true, {}, ""},
      {"en,en", true, {"en", "en"}, ""},
      {"en, 12 ,fr",
       false,
       {"en"},
       "Can't convert '12' to a valid language code. "},
  };
  for (const auto& c : kCases) {
    // The list starts with "ja", which no row expects, so each row also proves that old content is
    // dropped.
    LanguageCodeList codes = {Code("ja")};
    std::string error;
    EXPECT_EQ(absl::ParseFlag(c.text, &codes, &error), c.ok) << c.text;
    EXPECT_EQ(Texts(codes), c.codes) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  EXPECT_EQ(absl::UnparseFlag(LanguageCodeList{Code("en-GB"), Code("fr")}),
            "en-GB,fr");
  EXPECT_EQ(absl::UnparseFlag(LanguageCodeList{}), "");
}

TEST(LanguageCodeFlagsTest, RegionCodes) {
  // For refused rows `region` is "FR", the value set before parsing. "uk" shows a synonym being
  // replaced by "GB", while "zz" and "QQ" show that the explicit unknown region is accepted and an
  // unassigned one is not.
  const struct {
    const char* text;
    bool ok;
    const char* region;
  } kCases[] = {
      {"uk", true, "GB"},  {"419", true, "419"}, {"zz", true, "ZZ"},
      {"ZZ", true, "ZZ"},  {"SU", true, "SU"},   {"us", true, "US"},
      {"QQ", false, "FR"}, {"A1", false, "FR"},  {"", false, "FR"},
  };
  for (const auto& c : kCases) {
    RegionCode region("FR");
    std::string error;
    EXPECT_EQ(absl::ParseFlag(c.text, &region, &error), c.ok) << c.text;
    EXPECT_EQ(region.ToString(), c.region) << c.text;
    EXPECT_EQ(error, c.ok ? ""
                          : "Can't convert '" + std::string(c.text) +
                                "' to a valid region code. ")
        << c.text;
  }
  EXPECT_EQ(absl::UnparseFlag(RegionCode("419")), "419");

  std::vector<RegionCode> regions;
  std::string error;
  ASSERT_TRUE(absl::ParseFlag(" uk, ,de ,", &regions, &error));
  EXPECT_EQ(Texts(regions), (std::vector<std::string>{"GB", "DE"}));
  EXPECT_EQ(absl::UnparseFlag(regions), "GB,DE");
  // The vector still holds GB and DE from the parse above; the result is just FR because the list
  // is cleared before the first item is read.
  EXPECT_FALSE(absl::ParseFlag("fr,A1,de", &regions, &error));
  EXPECT_EQ(Texts(regions), (std::vector<std::string>{"FR"}));
  EXPECT_EQ(error, "Can't convert 'A1' to a valid region code. ");
  EXPECT_EQ(absl::UnparseFlag(std::vector<RegionCode>{}), "");
}

TEST(LanguageCodeFlagsTest, DeclaredFlagsUseTheTextForms) {
  // Only this flag is set. The other three are read with their declared defaults, so no other test
  // here may set them.
  absl::SetFlag(&FLAGS_test_languages,
                LanguageCodeList{Code("en-GB"), Code("fr")});
  EXPECT_EQ(absl::GetFlag(FLAGS_test_languages).size(), 2u);
  EXPECT_EQ(absl::GetFlag(FLAGS_test_language), LanguageCode::UNDEFINED());
  EXPECT_EQ(absl::GetFlag(FLAGS_test_region), RegionCode("ZZ"));
  EXPECT_TRUE(absl::GetFlag(FLAGS_test_regions).empty());
}

TEST(LanguageCodeFlagsTest, StreamingCodePointers) {
  std::ostringstream out;
  const LanguageCode code = Code("en-GB");
  const LanguageCode* none = nullptr;
  // A pointer prints the code it points to rather than an address, and a null one prints a fixed
  // word.
  out << &code << " " << none;
  EXPECT_EQ(out.str(), "en-GB nullptr");
}

TEST(LanguageCodeFlagsDeathTest, NullListsAreCallerErrors) {
  std::string error;
  // The cast picks the overload, as a bare nullptr would fit several. The expected pattern is the
  // parameter name, which the failed CHECK prints as part of its condition.
  EXPECT_DEATH(
      AbslParseFlag("en", static_cast<LanguageCodeList*>(nullptr), &error),
      "language_codes");
  EXPECT_DEATH(
      AbslParseFlag("GB", static_cast<std::vector<RegionCode>*>(nullptr),
                    &error),
      "region_codes");
}

}  // namespace
}  // namespace i18n_identifiers
