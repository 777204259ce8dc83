/*
 * These tests pin both lookups of PunctuationMapper and hold them against each other. The first
 * two feed MapPunctuation literal strings, mapped and unmapped. The last walks the Unicode code
 * points, encodes each as UTF-8 and requires MapToAscii to give the same answer as the string
 * lookup.
 */
#include "news/repository/punctuation_mapper.h"

#include <string>

#include "gtest/gtest.h"
#include "i18n/utf8/encoding_utils.h"

namespace news {
namespace repository {
namespace {

TEST(PunctuationMapperTest, MapsVariantsToTheirAsciiForm) {
  const struct {
    const char* from;
    const char* to;
  } cases[] = {
      {"\uFEFF", ""},  {"\xFF\xFE", ""},  {"\xFE\xFF", ""},
      {"\uFF01", "!"}, {"\u00A1", "!"},   {"\u201C", "\""},
      {"\u201D", "\""}, {"\uFF62", "\""}, {"\u2019", "'"},
      {"\u02BC", "'"}, {"\uFF08", "("},   {"\uFE36", ")"},
      {"\u00B1", "+"}, {"\uFF64", ","},   {"\u00B7", "-"},
      {"\u2014", "-"}, {"\u3002", "."},   {"\u0964", "."},
      {"\u2026", ":"}, {"\u037E", ";"},   {"\u00AB", "<"},
      {"\u00BB", ">"}, {"\uFF1F", "?"},   {"\uFF20", "@"},
      {"\u2216", "\\"}, {"\u30FC", "_"},  {"\u0300", "`"},
      {"\u00A6", "|"}, {"\uFF5E", "~"},
      // Keys listed twice: the later value holds.
      {"\u250C", "-"}, {"\u2518", "-"},   {"\u2534", "-"},
      {"\u2552", "-"}, {"\u2554", "-"},   {"\u255B", "-"},
      {"\u255C", "-"}, {"\u255D", "-"},   {"\u2550", "="},
      {"\u301B", "]"}, {"\u2584", "_"},   {"\u2035", "`"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PunctuationMapper::MapPunctuation(c.from), c.to) << c.from;
  }
}

TEST(PunctuationMapperTest, UnmappedCharacterComesBackItself) {
  for (const char* text : {"a", "\u4E2D", "\u300C", "\u300D", "", "ab"}) {
    const std::string character = text;
    const std::string& mapped = PunctuationMapper::MapPunctuation(character);
    // Addresses are compared, not text: an unmapped input must come back as a reference to the
    // argument itself. A caller therefore has to keep its string alive as long as it uses the
    // result.
    EXPECT_EQ(&mapped, &character) << text;
  }
}

// MapToAscii answers for code points what MapPunctuation gives for their
// characters when that is one byte.
TEST(PunctuationMapperTest, MapToAsciiAgreesWithMapPunctuation) {
  int ascii_forms = 0;
  for (char32 c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates are not characters and have no well-formed UTF-8 encoding.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string character = EncodingUtils::EncodeAsUTF8(&c, 1);
    const std::string& mapped = PunctuationMapper::MapPunctuation(character);
    const char expected = mapped.size() == 1 ? mapped[0] : 0;
    ASSERT_EQ(PunctuationMapper::MapToAscii(c), expected) << std::hex << c;
    // ASCII is left out of the count because it maps to itself. Without the count, the loop would
    // also pass if both lookups found nothing.
    ascii_forms += c >= 0x80 && expected != 0;
  }
  EXPECT_GT(ascii_forms, 200);
  EXPECT_EQ(PunctuationMapper::MapToAscii(-1), 0);
  EXPECT_EQ(PunctuationMapper::MapToAscii(0x110000), 0);
}

}  // namespace
}  // namespace repository
}  // namespace news
