#include "nlp/plimm/translit/api/translit_util.h"

#include <gtest/gtest.h>

namespace translit {
namespace api {
namespace {

// The letters a romanizer left in their own script, whatever script that
// is; Latin letters with their marks, digits, punctuation, spaces and
// ill-formed bytes are none.
TEST(TranslitUtilTest, UnromanizedLetters) {
  const struct {
    const char* romanized;
    int letters;
  } kCases[] = {
      {"", 0},
      {"hangugeo seoul", 0},
      {"běijīng yínháng, 2024nián3yuè15rì.", 0},
      {"Samsung gaelleoksi (TM) \xE2\x80\x9Cx\xE2\x80\x9D", 0},
      {"e\xCC\x81", 0},                  // a combining accent
      {"seoul\xC3", 0},                    // a byte cut off
      {"\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 seoul", 3},  // 한국어
      {"\xE5\x8C\x97jīng", 1},           // 北
      {"wǒmen\xE3\x80\x82", 0},           // 。
      {"Privet \xD0\xBC\xD0\xB8\xD1\x80", 3},  // мир
      {"\xE3\x81\x8B\xE3\x82\xAB", 2},  // かカ
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(UnromanizedLetters(c.romanized), c.letters) << c.romanized;
  }
}

// What a caller is told: nothing for a romanization in Latin script, the
// count of letters left (one or several) with the romanizer's language.
TEST(TranslitUtilTest, UnromanizedLettersError) {
  const struct {
    const char* language;
    const char* romanized;
    const char* error;
  } kCases[] = {
      {"ko", "hangugeo seoul", ""},
      {"zh", "\xE5\x8C\x97jīng", "The romanizer of zh left 1 letter of the text unromanized."},
      {"ko", "seoul \xE5\x8C\x97\xE4\xBA\xAC",  // 北京
       "The romanizer of ko left 2 letters of the text unromanized."},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(UnromanizedLettersError(c.language, c.romanized), c.error) << c.romanized;
  }
}

}  // namespace
}  // namespace api
}  // namespace translit
