/*
 * Checks the interchange coercion with a table of inputs, expected texts and replaced-byte counts.
 * The rows cover empty and valid text, control characters, noncharacters, surrogates and cut-off
 * sequences, including one bad byte between two long valid stretches.
 */
#include "i18n/utf8/utf8_conversion.h"

#include <gtest/gtest.h>

#include <string>

#include "absl/strings/escaping.h"

namespace {

TEST(CoerceToInterchangeValidTest, ReplacesEveryByteOfEachOffendingCharacter) {
  // Some literals are split, as in "\x01" "cd", because a hex escape would otherwise take in the
  // following hex digits.
  struct Case {
    std::string in;
    std::string out;
    int replaced;
  } cases[] = {
      {"", "", 0},
      {"plain text, longer than a word", "plain text, longer than a word", 0},
      {"tab\tLF\nFF\fCR\r", "tab\tLF\nFF\fCR\r", 0},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", 0},
      {"ab\x01" "cd", "ab?cd", 1},
      {"eight by\x7F", "eight by?", 1},
      {"\xC2\x85" "C1", "??C1", 2},                       // NEL, a C1 control
      {"\xE2\x82" "A", "??A", 2},                         // cut-off character
      {"\xED\xA0\x80", "???", 3},                         // each byte on its own
      {"x\xEF\xBF\xBE", "x???", 3},                       // U+FFFE
      {"\xEF\xBF\xBD ok", "\xEF\xBF\xBD ok", 0},          // U+FFFD is valid
      {"0123456789abcdef\x80" "0123456789abcdef", "0123456789abcdef?0123456789abcdef", 1},
      {"\xF0\x9F\x98", "???", 3},
  };
  for (const Case& c : cases) {
    // The call rewrites its buffer, so it gets a copy and c.in stays intact for the failure
    // message.
    std::string text = c.in;
    EXPECT_EQ(utf8_conversion::CoerceToInterchangeValid(
                  &text[0], static_cast<int>(text.size()), '?'),
              c.replaced)
        << absl::CHexEscape(c.in);
    EXPECT_EQ(text, c.out) << absl::CHexEscape(c.in);
  }
}

}  // namespace
