/*
 * Exercises the normalizers on small tables of input and expected output, and checks the edit
 * record each one leaves in an OffsetMap. Spans() flattens a record into tuples for exact
 * comparison, while ExpectConsistent() checks properties that must hold for any record, so table
 * cases need not spell out their spans. One test runs the match normalization over each code point
 * that UTF-8 can encode. The last tests cover reuse of a filled map and output written into the
 * input's own string.
 */
#include "utf8_normalization/normalize_utf8.h"

#include <string>
#include <tuple>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "unicode/uchar.h"
#include "unicode/utf8.h"

namespace NormalizeUTF8 {
namespace {

using ::testing::ElementsAre;

// Edits as (old length, new length, changed).
using Span = std::tuple<int, int, bool>;

// Uses the fine iterator because the coarse one merges neighbouring changes: two adjacent digits
// of two bytes each must come out as two (2, 1) spans, not one (4, 2). Unchanged runs are listed
// too, with old and new length equal.
std::vector<Span> Spans(const icu::Edits& edits) {
  std::vector<Span> spans;
  auto it = edits.getFineIterator();
  UErrorCode status = U_ZERO_ERROR;
  while (it.next(status)) {
    spans.emplace_back(it.oldLength(), it.newLength(), it.hasChange());
  }
  return spans;
}

// Every output offset maps back into the input, and the record covers both
// texts exactly.
void ExpectConsistent(const std::string& input, const std::string& output,
                      const OffsetMap& map) {
  // A fatal failure here leaves only this helper; the calling test goes on with its next case.
  ASSERT_TRUE(map.has_edits());
  // The delta is new length minus old: "e&#x301;" shrinks from 8 bytes to 2, so the record must
  // say -6.
  EXPECT_EQ(map.edits().lengthDelta(),
            static_cast<int32_t>(output.size()) -
                static_cast<int32_t>(input.size()));
  // The lengths are summed as well because a forgotten unchanged run adds 0 to the delta and would
  // pass the check above.
  int old_total = 0;
  int new_total = 0;
  for (const Span& span : Spans(map.edits())) {
    old_total += std::get<0>(span);
    new_total += std::get<1>(span);
  }
  EXPECT_EQ(old_total, static_cast<int>(input.size()));
  EXPECT_EQ(new_total, static_cast<int>(output.size()));
  auto it = map.edits().getFineIterator();
  UErrorCode status = U_ZERO_ERROR;
  // The bound is inclusive so that the end of the text, a valid offset, is mapped too; with empty
  // output this is the one offset tested.
  for (int32_t i = 0; i <= static_cast<int32_t>(output.size()); ++i) {
    const int32_t source = it.sourceIndexFromDestinationIndex(i, status);
    EXPECT_GE(source, 0);
    EXPECT_LE(source, static_cast<int32_t>(input.size()));
  }
  EXPECT_TRUE(U_SUCCESS(status));
}

TEST(NormalizeForDisplayTest, RemovesBidiControlsWithOffsets) {
  OffsetMap map;
  std::string out;
  // The literal is split because a hex escape takes in all hex digits that follow, and "b" is one.
  // The control, U+202B, is three bytes long, hence the deletion span (3, 0).
  const std::string input = "a\xE2\x80\xAB" "b";
  NormalizeForDisplay(input, true, &out, &map);
  EXPECT_EQ(out, "ab");
  EXPECT_THAT(Spans(map.edits()),
              ElementsAre(Span(1, 1, false), Span(3, 0, true),
                          Span(1, 1, false)));
  // As references, when they are decoded.
  NormalizeForDisplay("a&#x2067;b&#8238;", false, &out, &map);
  // One reference is hexadecimal and one decimal (8238 is U+202E); both name removed controls, so
  // neither leaves any bytes behind.
  EXPECT_EQ(out, "ab");
  ExpectConsistent("a&#x2067;b&#8238;", out, map);
  // Plain NFC keeps them.
  NormalizeToGNFC(input, true, &out, nullptr);
  EXPECT_EQ(out, input);
}

TEST(NormalizeToGNFCTest, ReferencesAndBrackets) {
  // The first two rows differ only in is_plain_text, which decides whether the reference is
  // decoded and composed or kept as eight literal bytes. The rows with U+0338 are a pair as well:
  // it composes with '=' but not with '<'.
  const struct {
    std::string input;
    bool is_plain_text;
    std::string output;
  } kCases[] = {
      {"e&#x301;", false, "\xC3\xA9"},
      {"e&#x301;", true, "e&#x301;"},
      {"&lt;b&gt;", false, "&lt;b&gt;"},
      {"&#60;b&#x3E;", false, "&lt;b&gt;"},
      {"&#40;", false, "("},
      {"&quot;&apos;&amp;", false, "&quot;&apos;&amp;"},
      {"<\xCC\xB8", false, "<\xCC\xB8"},  // not composed across '<'
      {"=\xCC\xB8", false, "\xE2\x89\xA0"},
      {"x & y", false, "x & y"},          // '&' starting no reference
      {"Cafe\xCC\x81 &eacute;", false, "Caf\xC3\xA9 \xC3\xA9"},
      {"\xFF\xC3(e\xCC\x81", false, "\xFF\xC3(\xC3\xA9"},  // invalid kept
  };
  for (const auto& c : kCases) {
    std::string out;
    OffsetMap map;
    // A map is passed for each row, so the record is checked with decoded references and invalid
    // bytes too, not just the text.
    NormalizeToGNFC(c.input, c.is_plain_text, &out, &map);
    EXPECT_EQ(out, c.output) << c.input;
    ExpectConsistent(c.input, out, map);
  }
  // Without references the record relates the NFC change to its input.
  OffsetMap map;
  std::string out;
  // "e" (1 byte) and U+0301 (2 bytes) become the 2-byte U+00E9, so the middle span is (3, 2) and
  // both neighbours stay outside the change.
  NormalizeToGNFC("xe\xCC\x81y", true, &out, &map);
  EXPECT_THAT(Spans(map.edits()),
              ElementsAre(Span(1, 1, false), Span(3, 2, true),
                          Span(1, 1, false)));
}

TEST(NormalizeForMatchTest, RulesOfTheMatchData) {
  // Rows whose input equals their output pin down what the rules must leave alone; the others show
  // one mapping each, some yielding several characters, such as U+1F19C.
  const struct {
    const char* input;
    const char* output;
  } kCases[] = {
      {"\xEF\xBC\xA6\xEF\xBD\x89\xEF\xBD\x8C\xEF\xBD\x85", "file"},  // wide
      {"\xEF\xAC\x81ne", "fine"},                  // U+FB01
      {"\xC3\x89", "\xC3\xA9"},                    // É -> é
      {"\xE2\x91\xA0", "\xE2\x91\xA0"},            // ① stays
      {"Stra\xC3\x9F" "e", "stra\xC3\x9F" "e"},    // ß stays
      {"\xE1\xBA\x9E", "\xC3\x9F"},                // U+1E9E -> ß
      {"\xC4\xB0", "i"},                           // U+0130
      {"a\xE2\x80\x8D" "b", "ab"},                 // U+200D removed
      {"\xC2\xAD\xE2\x80\x8B", "\xC2\xAD\xE2\x80\x8B"},  // kept
      {"\xCF\x82", "\xCF\x83"},                    // final sigma
      {"\xE2\x85\xA3", "\xE2\x85\xB3"},            // U+2163 -> U+2173
      {"\xE2\x92\xB6", "\xE2\x93\x90"},            // U+24B6 -> U+24D0
      {"\xEA\xAD\xB0", "\xE1\x8E\xA0"},            // Cherokee small
      {"\xEF\xBE\xA1", "\xE3\x84\xB1"},            // U+FFA1 -> U+3131
      {"\xEF\xBD\xA1", "\xEF\xBD\xA1"},            // U+FF61 stays
      {"<\xCC\xB8", "<\xCC\xB8"},                  // U+226E never composed
      {"\xE2\x89\xAE", "\xE2\x89\xAE"},
      {"\xE3\x81\x8B\xE3\x82\x9B", "\xE3\x81\x8C"},  // か + U+309B -> が
      {"\xEF\xAC\x9F", "\xD7\x99\xD7\x99\xD6\xB7"},  // U+FB1F
      {"\xE0\xB5\xBA", "\xE0\xB4\xA3\xE0\xB5\x8D"},  // chillu nn
      {"\xEF\xB9\xB2", "\xD9\x8C"},                // U+FE72 -> U+064C
      {"\xF0\x9F\x86\x9C", "2nd scr"},             // U+1F19C
      {"\xC7\x84", "d\xC5\xBE"},                   // U+01C4 -> dž
      {"\xE2\x84\xAB", "\xC3\xA5"},                // Angstrom -> å
      {"\xEA\xB0\x81", "\xEA\xB0\x81"},            // Hangul stays
      {"\xE1\x84\x80\xE1\x85\xA1", "\xEA\xB0\x80"},  // jamo compose
      {"\xE2\x85\x93", "\xE2\x85\x93"},            // fractions stay
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(NormalizeForMatch(c.input), c.output) << c.input;
    // The expected output must itself count as normalized, which also catches a table entry that
    // is not a fixed point.
    EXPECT_TRUE(IsNormalizedForMatch(c.output)) << c.output;
  }
  // One text fails for its capital letter, the other because its two characters would compose.
  EXPECT_FALSE(IsNormalizedForMatch("File"));
  EXPECT_FALSE(IsNormalizedForMatch("e\xCC\x81"));

  std::string out;
  OffsetMap map;
  // U+FF26 takes three bytes and folds to the single byte "f", giving the span (3, 1).
  const std::string input = "\xEF\xBC\xA6x";
  NormalizeForMatch(input, &out, &map);
  EXPECT_EQ(out, "fx");
  EXPECT_THAT(Spans(map.edits()),
              ElementsAre(Span(3, 1, true), Span(1, 1, false)));
}

// Over every code point: the match normalization is idempotent, agrees with
// IsNormalizedForMatch, and leaves alone what no rule maps (characters
// without a decomposition, case folding or special handling).
TEST(NormalizeForMatchTest, EveryCodePoint) {
  int unchanged = 0;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates have no UTF-8 form, and the unsafe append macro below does not check for them.
    if (U_IS_SURROGATE(c)) continue;
    char buffer[U8_MAX_LENGTH];
    int32_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, c);
    // The length is passed explicitly: the buffer has no terminator, and U+0000 must become a text
    // of one byte rather than an empty one.
    const std::string text(buffer, length);
    const std::string once = NormalizeForMatch(text);
    // ASSERT ends the test at the first bad code point, so a broken rule does not print a message
    // for each of a million characters.
    ASSERT_EQ(NormalizeForMatch(once), once) << std::hex << c;
    ASSERT_TRUE(IsNormalizedForMatch(once)) << std::hex << c;
    // A code point is plain when no Unicode property used here suggests a mapping. Those listed by
    // number are exempted separately; the table above shows mappings for two of them, U+0D7A and
    // U+1F19C.
    const bool plain =
        u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE) == U_DT_NONE &&
        u_foldCase(c, U_FOLD_CASE_DEFAULT) == c &&
        !u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) &&
        !(c >= 0x05F0 && c <= 0x05F2) && !(c >= 0x0D7A && c <= 0x0D7F) &&
        !(c >= 0x1F19B && c <= 0x1F1AC) && c != 0x0640 && c != 0xFE73 &&
        !(c >= 0x180B && c <= 0x180F);
    if (plain) {
      ASSERT_EQ(once, text) << std::hex << c;
      ++unchanged;
    }
  }
  // Guards against a `plain` condition that excludes too much and so tests little: the loop visits
  // 1,112,064 code points, and over a million must be plain.
  EXPECT_GT(unchanged, 1000000);
}

TEST(NormalizeForMatchHtmlTest, EntityStrings) {
  // Fullwidth characters written directly and as references must give the same entity strings. In
  // the fourth row U+200D arrives as a reference and is still removed, so decoding comes before
  // the match rules.
  const struct {
    const char* input;
    const char* output;
  } kCases[] = {
      {"\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\x86", "ab&amp;"},
      {"&#xFF1C;x&lt;", "&lt;x&lt;"},
      {"<B>", "<b>"},  // brackets are ordinary here
      {"&Eacute;&#x200D;T", "\xC3\xA9t"},
      {"\xEF\xBC\x82\xEF\xBC\x87", "&quot;&apos;"},
  };
  for (const auto& c : kCases) {
    std::string out;
    OffsetMap map;
    NormalizeForMatchHtml(c.input, &out, &map);
    EXPECT_EQ(out, c.output) << c.input;
    ExpectConsistent(c.input, out, map);
  }
}

TEST(NormalizeDecimalDigitsTest, DigitsAndOffsets) {
  std::string out;
  OffsetMap map;
  NormalizeDecimalDigits("\xD9\xA3\xD9\xA4", &out, &map);
  EXPECT_EQ(out, "34");
  EXPECT_THAT(Spans(map.edits()),
              ElementsAre(Span(2, 1, true), Span(2, 1, true)));

  std::string text = "12";
  // The pointer argument selects the in-place overload. The map still holds the previous call's
  // two changes, so a single unchanged span also shows that it was reset.
  NormalizeDecimalDigits(&text, &map);
  EXPECT_EQ(text, "12");
  EXPECT_THAT(Spans(map.edits()), ElementsAre(Span(2, 2, false)));

  // The invalid byte FF and the "b" after it are both kept and share one unchanged span (2, 2).
  text = "a\xE0\xA5\xA7\xFF" "b\xEF\xBC\x99";  // Devanagari 1, fullwidth 9
  NormalizeDecimalDigits(&text, &map);
  EXPECT_EQ(text, "a1\xFF" "b9");
  EXPECT_THAT(Spans(map.edits()),
              ElementsAre(Span(1, 1, false), Span(3, 1, true),
                          Span(2, 2, false), Span(3, 1, true)));

  // The output may be the input's own string.
  std::string same = "x\xD9\xA3";
  // The input view points into the string being written, so the result must not overwrite text
  // that is still to be read.
  NormalizeDecimalDigits(same, &same, nullptr);
  EXPECT_EQ(same, "x3");
}

TEST(OffsetMapTest, GetOffsetMapEditsResets) {
  OffsetMap map;
  std::string out;
  // The replacement is two bytes for two, so only the change flag in the span tells it from a kept
  // run.
  NormalizeForMatch("\xC3\x89", &out, &map);
  ASSERT_TRUE(map.has_edits());
  const icu::Edits edits = GetOffsetMapEdits(&map);
  EXPECT_THAT(Spans(edits), ElementsAre(Span(2, 2, true)));
  EXPECT_FALSE(map.has_edits());
  // edits() can be read whatever the flag says, so the record is checked for being empty as well.
  EXPECT_EQ(map.edits().numberOfChanges(), 0);
}

TEST(NormalizeToGNFCTest, OutputMayAliasInput) {
  // The text shrinks from 12 bytes to 6 while it is both source and destination, with decoding and
  // composition both at work.
  std::string text = "e&#x301;&lt;";
  NormalizeToGNFC(text, false, &text, nullptr);
  EXPECT_EQ(text, "\xC3\xA9&lt;");
}

}  // namespace
}  // namespace NormalizeUTF8
