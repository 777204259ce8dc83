#include "nlp/preproc/internal/unicode_normalizer.h"

#include <string>

#include "gtest/gtest.h"

namespace nlp {
namespace {

struct Case {
  const char* input;
  const char* expected;
  const char* what;
};

TEST(UnicodeNormalizerTest, NormalizesStrings) {
  const Case kCases[] = {
      {"\xEF\xBD\xB6\xEF\xBE\x9E", "\xE3\x82\xAC",
       "halfwidth ka + voiced mark"},
      {"\xEF\xBD\xB6", "\xE3\x82\xAB", "halfwidth ka alone, second pass"},
      {"\xE3\x81\x8B\xE3\x82\x99", "\xE3\x81\x8C", "ka + combining U+3099"},
      {"\xE3\x81\x8B\xE3\x82\x9B", "\xE3\x81\x8C", "ka + spacing U+309B"},
      {"\xE3\x81\xAF\xE3\x82\x9A", "\xE3\x81\xB1", "ha + combining U+309A"},
      {"\xE3\x81\xBE\xE3\x82\x99", "\xE3\x81\xBE\xE3\x82\x99",
       "ma is not in the table"},
      {"\xE1\x8D\xA1\xE1\x8D\xA1", ".", "two Ethiopic wordspaces"},
      {"\xE1\x8D\xA1", " ", "one Ethiopic wordspace"},
      {"\xE1\x8D\xA1\xE1\x8D\xA1\xE1\x8D\xA1", ". ", "three wordspaces"},
      {"\xEF\xBC\xA1", "A", "fullwidth A"},
      {"\xD9\x83\xD9\x8E\xD8\xAA\xD9\x8E\xD8\xA8\xD9\x8E",
       "\xD9\x83\xD8\xAA\xD8\xA8", "Arabic word loses its harakat"},
      {"\xD9\xA1\xD9\xA2\xD9\xA3", "123", "Arabic-Indic digits"},
      {"plain text, unchanged.", "plain text, unchanged.", "no change"},
      {"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87", "ideographs"},
      {"", "", "empty"},
      {"\xFF", "\xEF\xBF\xBD", "lone 0xFF byte"},
      {"\xEF\xBC\x8C", ",", "fullwidth comma"},
      {"a\xE2\x80\x8D"
       "b",
       "ab", "zero width joiner deleted"},
      // The first pass's result is only looked up in the second: ガ (from
      // ｶﾞ) is not in the one-character map, ｶ is.
      {"\xEF\xBD\xB6\xEF\xBE\x9E\xEF\xBD\xB6", "\xE3\x82\xAC\xE3\x82\xAB",
       "both passes"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(UnicodeNormalizer::NormalizeString(c.input), c.expected)
        << c.what;
  }
}

TEST(UnicodeNormalizerTest, AsciiComesThroughAsItIs) {
  // Every ASCII character but NUL, alone (the shortcut for ASCII texts) and
  // before a fullwidth A (the two passes): the same either way.
  std::string ascii;
  for (int c = 1; c < 0x80; ++c) ascii += static_cast<char>(c);
  EXPECT_EQ(UnicodeNormalizer::NormalizeString(ascii), ascii);
  EXPECT_EQ(UnicodeNormalizer::NormalizeString(ascii + "\xEF\xBC\xA1"), ascii + "A");
}

TEST(UnicodeNormalizerTest, OneCharacterMapHoldsTheNamedRows) {
  struct Row {
    char32 code_point;
    const char* replacement;
  };
  const Row kRows[] = {
      {0x00A0, " "},
      {0x2019, "'"},
      {0x201C, "\""},
      {0x3001, ","},
      {0xFF0C, ","},
      {0x0660, "0"},
      {0x0964, "."},
      {0x1361, " "},
      {0xFEFF, " "},
      {0x200D, ""},
      {0x064E, ""},
      {0xFF71, "\xE3\x82\xA2"},  // ア
      // Rows described by kind.
      {0x0219, "\xC5\x9F"},          // comma below to cedilla
      {0x10A0, "\xE1\x83\x90"},      // Georgian capital to Mkhedruli
      {0x2D00, "\xE1\x83\x90"},      // Nuskhuri to Mkhedruli
      {0xFFA1, "\xE3\x84\xB1"},      // halfwidth Hangul to jamo
      {0xFB05, "ft"},                // long s t ligature
      {0x06C0, "\xDB\x95\xD9\x94"},  // heh with yeh above decomposed
      {0xFC60, "\xD9\x91\xD9\x8E"},  // shadda ligature: shadda + fatha
      {0xFE76, "\xD9\x8E"},          // isolated fatha to fatha
      {0x0F0D, "\xE0\xBC\x8B."},     // shad to tsheg + full stop
      {0x17A4, "\xE1\x9E\xA2\xE1\x9E\xB6"},
      {0x1D7CE, "0"},  // mathematical bold digit zero
  };
  const UnicodeNormalizer::CharMap& map = UnicodeNormalizer::GetMap();
  for (const Row& row : kRows) {
    const auto it = map.find(row.code_point);
    ASSERT_NE(it, map.end()) << std::hex << row.code_point;
    EXPECT_EQ(it->second, row.replacement) << std::hex << row.code_point;
  }
  // Bengali digit two is left as it is; the other Bengali digits are mapped.
  EXPECT_EQ(map.count(0x09E8), 0u);
  EXPECT_EQ(map.at(0x09E7), "1");
}

TEST(UnicodeNormalizerTest, TwoCharacterMapHasItsEntries) {
  const UnicodeNormalizer::TwoCharMap& map = UnicodeNormalizer::GetTwoCharMap();
  EXPECT_EQ(map.size(), 131u);
  EXPECT_EQ(map.at("\xEF\xBE\x8E\xEF\xBE\x9F"), "\xE3\x83\x9D");  // ﾎﾟ ポ
  EXPECT_EQ(map.at("\xE3\x81\x86\xE3\x82\x99"), "\xE3\x82\x94");  // ゔ ゔ
  EXPECT_EQ(map.at("\xE3\x83\x9B\xE3\x82\x9C"), "\xE3\x83\x9D");  // ホ゜ ポ
  EXPECT_EQ(&map, &UnicodeNormalizer::GetTwoCharMap());
}

}  // namespace
}  // namespace nlp
