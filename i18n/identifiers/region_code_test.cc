/*
 * Checks the packing of RegionCode, the table walk, and the shared converter's conversions,
 * statuses and dates. The expected positions and lists mirror the tables in the implementation, so
 * a change to a table usually needs a matching change here.
 */
#include "i18n/identifiers/region_code.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace i18n_identifiers {
namespace {

const CanonicalRegionConverter& Regions() {
  return CanonicalRegionConverter::GetSingleton();
}

TEST(RegionCodeTest, PacksUpToThreeCharacters) {
  EXPECT_EQ(RegionCode().text(), "ZZ");
  EXPECT_EQ(RegionCode("US").text(), "US");
  EXPECT_EQ(RegionCode("419").text(), "419");
  // The fourth character is cut off, so 4190 packs to the same value as 419.
  EXPECT_EQ(RegionCode("4190").text(), "419");
  // An empty text packs to zero bytes only, which still compare equal.
  EXPECT_EQ(RegionCode(""), RegionCode(""));
  // The value keeps the case it is given; folding is left to the converter.
  EXPECT_NE(RegionCode("US"), RegionCode("us"));
}

TEST(RegionCodeTest, IteratorWalksTheTableOnce) {
  RegionCode::Iterator it;
  std::vector<std::string> codes;
  for (int i = 0; i < RegionCode::NumCodes(); ++i) {
    codes.push_back(it.Next().ToString());
  }
  ASSERT_EQ(codes.size(), 308u);
  EXPECT_EQ(codes.front(), "AC");
  // The 277 two-letter codes fill indexes 0 to 276, so the first area code is at 277.
  EXPECT_EQ(codes[276], "ZZ");
  EXPECT_EQ(codes[277], "001");
  EXPECT_EQ(codes.back(), "419");
  // A used-up iterator keeps returning ZZ instead of reading past the table.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(it.Next(), RegionCode("ZZ"));
}

// Both zz and QM convert to ZZ; only the status tells the listed code from a text that was not
// found. UNKNOWN needs two letters or three digits, so Q1, 4a9 and the text with a leading space
// are ILL_FORMED.
TEST(CanonicalRegionConverterTest, FromOtherAndStatus) {
  const struct {
    const char* text;
    const char* code;
    ConversionStatus status;
  } kCases[] = {
      {"uk", "GB", NON_CANONICAL},  {"Uk", "GB", NON_CANONICAL},
      {"UK", "GB", NON_CANONICAL},  {"gb", "GB", CANONICAL},
      {"su", "SU", NON_CANONICAL},  {"YU", "YU", NON_CANONICAL},
      {"zz", "ZZ", CANONICAL},      {"EU", "EU", CANONICAL},
      {"419", "419", CANONICAL},    {"001", "001", CANONICAL},
      {"QM", "ZZ", UNKNOWN},        {"999", "ZZ", UNKNOWN},
      {"Q1", "ZZ", ILL_FORMED},     {"1234", "ZZ", ILL_FORMED},
      {"", "ZZ", ILL_FORMED},       {" GB", "ZZ", ILL_FORMED},
      {"U", "ZZ", ILL_FORMED},      {"4a9", "ZZ", ILL_FORMED},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Regions().FromOther(c.text), RegionCode(c.code)) << c.text;
    EXPECT_EQ(Regions().GetStatusFromOther(c.text), c.status) << c.text;
  }
}

TEST(CanonicalRegionConverterTest, ToOtherAndGetStatusOfCodes) {
  EXPECT_EQ(Regions().ToOther(RegionCode("GB")), "GB");
  EXPECT_EQ(Regions().ToOther(RegionCode("SU")), "SU");
  EXPECT_EQ(Regions().ToOther(RegionCode("419")), "419");
  EXPECT_EQ(Regions().ToOther(RegionCode("QM")), "ZZ");
  // UK is an alias for texts only. As a packed value it has no entry, so it gives ZZ and not GB.
  EXPECT_EQ(Regions().ToOther(RegionCode("UK")), "ZZ");
  EXPECT_EQ(Regions().GetStatus(RegionCode("GB")), CANONICAL);
  EXPECT_EQ(Regions().GetStatus(RegionCode("SU")), NON_CANONICAL);
  // Codes outside the table are not checked.
  EXPECT_EQ(Regions().GetStatus(RegionCode("QM")), CANONICAL);
  EXPECT_EQ(Regions().GetUnknown(), RegionCode("ZZ"));
  // Repeats the whole withdrawn list, so dropping one of its codes from the implementation fails
  // here.
  for (const char* region : {"AN", "BU", "CS", "DD", "FX", "NT", "QU", "SU",
                             "TP", "YD", "YU", "ZR"}) {
    EXPECT_EQ(Regions().GetStatus(RegionCode(region)), NON_CANONICAL)
        << region;
  }
}

TEST(CanonicalRegionConverterTest, Dates) {
  // TP has a row in both date tables, so both of its dates are set.
  EXPECT_EQ(Regions().GetCanonicalDate(RegionCode("TP")), "19751128");
  EXPECT_EQ(Regions().GetNoncanonicalDate(RegionCode("TP")), "20020520");
  EXPECT_EQ(Regions().GetCanonicalDate(RegionCode("LT")), "19920615");
  EXPECT_EQ(Regions().GetCanonicalDate(RegionCode("MF")), "20070921");
  EXPECT_EQ(Regions().GetNoncanonicalDate(RegionCode("CS")), "20061005");
  // GB has no row in either table and shows both fallbacks: the default start date and an empty
  // end date.
  EXPECT_EQ(Regions().GetCanonicalDate(RegionCode("GB")), "19741215");
  EXPECT_EQ(Regions().GetNoncanonicalDate(RegionCode("GB")), "");
}

}  // namespace
}  // namespace i18n_identifiers
