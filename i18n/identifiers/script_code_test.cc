/*
 * Checks the script table, the operations the converter inherits, and the mapping to ICU's
 * numbering. Apart from one test that adds a text to a converter of its own, the tests read the
 * shared instance. The last test compares the table with the names in the ICU library the test is
 * linked with.
 */
#include "i18n/identifiers/script_code.h"

#include <string>

#include "gtest/gtest.h"
#include "unicode/uchar.h"
#include "unicode/uscript.h"

namespace i18n_identifiers {
namespace {

const ScriptCodeConverter& Scripts() {
  return ScriptCodeConverter::GetSingleton();
}

TEST(ScriptCodeConverterTest, FromOtherIgnoresCase) {
  const struct {
    const char* text;
    // An int, so the expected value prints as a number; a uint8_t is a character type.
    int code;
  } kCases[] = {
      {"hant", 74}, {"Hant", 74},  {"latn", 25}, {"LATN", 25}, {"lAtN", 25},
      {"Zzzz", 0},  {"Zyyy", 103}, {"Qaai", 1},  {"Aran", 200},
      // Unknown texts give Zzzz: empty, unlisted aliases, non-ASCII bytes.
      {"", 0},      {"Zinh", 0},   {"Abcd", 0},  {"L\xC3\xA4tn", 0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Scripts().FromOther(c.text), c.code) << c.text;
  }
}

TEST(ScriptCodeConverterTest, ToOtherAndGetStatus) {
  EXPECT_EQ(Scripts().ToOther(74), "Hant");
  EXPECT_EQ(Scripts().ToOther(0), "Zzzz");
  EXPECT_EQ(Scripts().ToOther(103), "Zyyy");
  EXPECT_EQ(Scripts().ToOther(200), "Aran");
  // Codes 201 and 250 have no text, so both fall back to that of code 0.
  EXPECT_EQ(Scripts().ToOther(201), "Zzzz");
  EXPECT_EQ(Scripts().ToOther(250), "Zzzz");
  EXPECT_EQ(Scripts().GetStatus(0), CANONICAL);
  EXPECT_EQ(Scripts().GetStatus(200), CANONICAL);
  EXPECT_EQ(Scripts().GetStatus(201), ILL_FORMED);
  EXPECT_EQ(Scripts().GetUnknown(), 0);
  // Every code round-trips through its text.
  for (int code = 0; code < kNumScriptCodes; ++code) {
    EXPECT_EQ(Scripts().FromOther(Scripts().ToOther(code)), code);
  }
}

// UNKNOWN needs exactly four ASCII letters. Zinh qualifies and is unlisted, because code 1 is
// written Qaai in the table.
TEST(ScriptCodeConverterTest, GetStatusFromOther) {
  const struct {
    const char* text;
    ConversionStatus status;
  } kCases[] = {
      {"Latn", CANONICAL}, {"LATN", CANONICAL},  {"hans", CANONICAL},
      {"Abcd", UNKNOWN},   {"Zinh", UNKNOWN},    {"Lat", ILL_FORMED},
      {"Lat1", ILL_FORMED}, {"Latin", ILL_FORMED}, {"", ILL_FORMED},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Scripts().GetStatusFromOther(c.text), c.status) << c.text;
  }
}

TEST(ScriptCodeConverterTest, FamilyOperations) {
  EXPECT_TRUE(Scripts().ContainsOther("Latn"));
  EXPECT_FALSE(Scripts().ContainsOther("LATN"));  // keys are normalized
  EXPECT_TRUE(Scripts().ContainsNorvaleCode(200));
  EXPECT_FALSE(Scripts().ContainsNorvaleCode(201));
  EXPECT_EQ(Scripts().Normalize("lATN"), "Latn");
  // A text with non-ASCII bytes comes back unchanged; not even its first letter is capitalized.
  EXPECT_EQ(Scripts().Normalize("l\xC3\xA4tn"), "l\xC3\xA4tn");

  // A later Add for a code replaces the text ToOther gives; the earlier
  // text still converts.
  ScriptCodeConverter converter;
  // Done on a local converter, so the shared one keeps Qaai for code 1. Add normalizes the text,
  // which is why ToOther gives Qaaq.
  converter.Add("qaaq", 1);
  EXPECT_EQ(converter.ToOther(1), "Qaaq");
  EXPECT_EQ(converter.FromOther("QAAQ"), 1);
  EXPECT_EQ(converter.FromOther("Qaai"), 1);
}

TEST(ScriptCodeIcuTest, MapsToAndFromUScriptCode) {
  using i18n_utils::ScriptCodeFromUScriptCode;
  using i18n_utils::UScriptCodeFromScriptCode;
  EXPECT_EQ(ScriptCodeFromUScriptCode(USCRIPT_COMMON), 103);
  EXPECT_EQ(ScriptCodeFromUScriptCode(USCRIPT_UNKNOWN), 0);
  // USCRIPT_INVALID_CODE is negative, so this covers the lower bound.
  EXPECT_EQ(ScriptCodeFromUScriptCode(USCRIPT_INVALID_CODE), 0);
  EXPECT_EQ(ScriptCodeFromUScriptCode(USCRIPT_LATIN), 25);
  EXPECT_EQ(ScriptCodeFromUScriptCode(200), 200);
  // Values a byte cannot hold are unknown rather than wrapped.
  EXPECT_EQ(ScriptCodeFromUScriptCode(256), 0);
  EXPECT_EQ(UScriptCodeFromScriptCode(0), USCRIPT_UNKNOWN);
  EXPECT_EQ(UScriptCodeFromScriptCode(103), USCRIPT_COMMON);
  EXPECT_EQ(UScriptCodeFromScriptCode(25), USCRIPT_LATIN);
  // Covers the exchanged pair as well: 0 goes to 103 and back to 0, and 103 goes to 0 and back to
  // 103.
  for (int code = 0; code < kNumScriptCodes; ++code) {
    EXPECT_EQ(ScriptCodeFromUScriptCode(UScriptCodeFromScriptCode(code)), code);
  }
}

// The table follows ICU's order; the installed ICU may stop before the last
// codes (ICU 72 has no Aran).
TEST(ScriptCodeIcuTest, TextsMatchIcuShortNames) {
  // The highest script number the linked ICU knows; the loop stops there, so an older ICU checks
  // fewer codes.
  const int icu_max = u_getIntPropertyMaxValue(UCHAR_SCRIPT);
  for (int code = 0; code < kNumScriptCodes && code <= icu_max; ++code) {
    if (code == 1) continue;  // written Qaai here, Zinh in ICU
    // The code is translated first: 0 asks ICU for its number 103 and must get Zzzz.
    const char* icu_name =
        uscript_getShortName(i18n_utils::UScriptCodeFromScriptCode(code));
    // ASSERT ends the test here, because comparing with a null C string below would be undefined.
    ASSERT_NE(icu_name, nullptr) << code;
    EXPECT_EQ(Scripts().ToOther(code), icu_name) << code;
  }
}

}  // namespace
}  // namespace i18n_identifiers
