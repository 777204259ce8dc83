/*
 * Exercises the UTF-8 helpers on byte strings spelled as hex escapes, so that each case fixes
 * exact bytes, well-formed or broken. Stepping over one character is tested first, then the
 * delimiters, which run through absl::StrSplit, and last the functions that strip, trim, collapse,
 * compare or replace. Ill-formed input recurs throughout because its treatment differs: some
 * functions drop it, one turns it into a space, and others leave the text as it is. The tests
 * share no state and can run in any order.
 */
#include "i18n/utf8/utf8_string_utils.h"

#include <string>
#include <vector>

#include "absl/strings/str_split.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/utf8/unicode_property.h"
#include "util/utf8/unicode_props.h"

namespace UTF8StringUtils {
namespace {

using ::testing::ElementsAre;

// Converting the lazy StrSplit result to a vector of strings copies every piece, so the result
// does not depend on the lifetime of the text.
template <typename Delimiter>
std::vector<std::string> Split(absl::string_view text, Delimiter d) {
  return absl::StrSplit(text, d);
}

// A broken sequence is passed in one step as far as its bytes could still begin a character. For
// E2 82 41 that is two bytes, leaving 0x41 to be read as a character of its own; E0 80 80 gives 1,
// because 80 cannot follow E0.
TEST(AdvanceOneCharTest, PassesWellFormedCharactersAndBrokenBeginnings) {
  struct Case {
    std::string bytes;
    int step;
  };
  const Case cases[] = {
      {"a", 1},
      {"\xC3\xA9", 2},
      {"\xC3\x41", 1},
      {"\xC0\x80", 1},
      {"\xC1\xBF", 1},
      {"\xE2\x82\xAC", 3},
      {"\xE2\x82\x41", 2},
      {"\xE2\x82", 2},
      {"\xE0\x80\x80", 1},  // overlong: bad second byte
      {"\xED\xA0\x80", 1},  // surrogate
      {"\xF0\x9F\x98\x80", 4},
      {"\xF0\x9F\x98\x41", 3},
      {"\xF0\x9F\x98", 3},
      {"\xF0\x9F\x41", 2},
      {"\xF0\x9F", 2},
      {"\xF0\x80\x80\x80", 1},
      {"\xF4\x90\x80\x80", 1},
      {"\xF5\x80\x80\x80", 1},
      {"\x80\x80", 1},
      {"\xFF", 1},
  };
  for (const Case& c : cases) {
    const char* cursor = c.bytes.data();
    int remaining = static_cast<int>(c.bytes.size());
    AdvanceOneChar(&cursor, &remaining);
    // Pointer and count must move together: 4 bytes with a step of 3 leave 1 remaining.
    EXPECT_EQ(cursor - c.bytes.data(), c.step)
        << "case of " << c.bytes.size() << " bytes";
    EXPECT_EQ(remaining, static_cast<int>(c.bytes.size()) - c.step);
  }
  const char* text = "abc";
  const char* cursor = text;
  // With nothing remaining the cursor must stay put, even though readable bytes follow it here.
  int remaining = 0;
  AdvanceOneChar(&cursor, &remaining);
  EXPECT_EQ(cursor, text);
  EXPECT_EQ(remaining, 0);
}

TEST(FirstCharScriptTest, ScriptLetters) {
  // The literal is cut before "a" because a is a hex digit and would otherwise be read as part of
  // the escape \xAD. The same cut appears before b and c further down.
  EXPECT_TRUE(IsFirstCharChinese("\xE4\xB8\xAD" "a", 4));
  EXPECT_FALSE(IsFirstCharChinese("a\xE4\xB8\xAD", 4));
  EXPECT_TRUE(IsFirstCharJapanese("\xE3\x81\x8B", 3));  // hiragana KA
  EXPECT_TRUE(IsFirstCharKorean("\xED\x95\x9C", 3));    // HAN
  EXPECT_FALSE(IsFirstCharKorean("\xE4\xB8\xAD", 3));
  // The character must lie within the given length.
  EXPECT_FALSE(IsFirstCharChinese("\xE4\xB8\xAD", 2));
  EXPECT_FALSE(IsFirstCharJapanese("", 0));
  EXPECT_FALSE(IsFirstCharKorean(nullptr, 0));
}

// The delimiter matches an empty stretch after every N characters, so no text is lost between
// pieces. A match at the very end counts as none, which is why "abcdef" gives three pieces and no
// empty fourth.
TEST(FixedUTF8LengthTest, CutsIntoPiecesOfNCharacters) {
  EXPECT_THAT(Split("abcdef", FixedUTF8Length(2)),
              ElementsAre("ab", "cd", "ef"));
  EXPECT_THAT(Split("abcde", FixedUTF8Length(2)),
              ElementsAre("ab", "cd", "e"));
  EXPECT_THAT(Split("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xA7",
                    FixedUTF8Length(2)),
              ElementsAre("\xE6\x97\xA5\xE6\x9C\xAC",
                          "\xE8\xAA\x9E\xE3\x81\xA7"));
  EXPECT_THAT(Split("a\xC3\xA9" "b", FixedUTF8Length(1)),
              ElementsAre("a", "\xC3\xA9", "b"));
  // A broken sequence counts as one character per step.
  EXPECT_THAT(Split("\xE2\x82" "a\xE2", FixedUTF8Length(1)),
              ElementsAre("\xE2\x82", "a", "\xE2"));
  const FixedUTF8Length d(3);
  const absl::string_view text = "abcdef";
  // Three characters on from offset 1 is offset 4. From offset 4 only two characters are left, so
  // the result is the end, as it is for an offset beyond the text.
  EXPECT_EQ(d.Find(text, 1).data(), text.data() + 4);
  EXPECT_TRUE(d.Find(text, 1).empty());
  EXPECT_EQ(d.Find(text, 4).data(), text.data() + 6);  // none: the end
  EXPECT_EQ(d.Find(text, 99).data(), text.data() + 6);
}

TEST(FixedUTF8LengthDeathTest, NonPositiveLengthIsFatal) {
  EXPECT_DEATH(FixedUTF8Length(0), "0 < length");
  EXPECT_DEATH(FixedUTF8Length(-2), "0 < length");
}

// A whole run of whitespace is one delimiter, so two spaces do not produce an empty piece between
// them.
TEST(PropertyDelimiterTest, SplitsAtWholeRuns) {
  EXPECT_THAT(Split("a  b", UTF8WhitespaceDelimiter()), ElementsAre("a", "b"));
  EXPECT_THAT(Split("a\xE3\x80\x80" "b\tc", UTF8WhitespaceDelimiter()),
              ElementsAre("a", "b", "c"));
  // Runs at the edges still delimit, which leaves an empty piece on either side.
  EXPECT_THAT(Split(" a ", UTF8WhitespaceDelimiter()),
              ElementsAre("", "a", ""));

  const char32 kSeparators[] = {',', 0x3001};
  const EnumeratedUnicodeProperty separators(kSeparators, 2);
  const UnicodePropertyDelimiter by_separator(separators);
  // Delimiters are passed by value on their way into StrSplit, so a copy has to split like its
  // source. The text also shows that a run may mix members: U+3001 followed by a comma is one
  // delimiter.
  const UnicodePropertyDelimiter copy = by_separator;
  EXPECT_THAT(Split("a,b\xE3\x80\x81,c", copy), ElementsAre("a", "b", "c"));
}

TEST(PropertyDelimiterTest, IllFormedTextEndsTheSplit) {
  // The run of non-members stops before the stray byte, where neither run
  // can start: the rest becomes the last piece.
  EXPECT_THAT(Split("a\x80 b", UTF8WhitespaceDelimiter()),
              ElementsAre("a", "\x80 b"));
  // With the broken bytes at the front no run can start at all, so the later space never splits
  // and the text stays whole.
  EXPECT_THAT(Split("\xE2\x82 b", UTF8WhitespaceDelimiter()),
              ElementsAre("\xE2\x82 b"));
}

// Unlike the property delimiters, this one matches a single character at a time, so "a,,b" yields
// an empty middle piece.
TEST(AnyOfDelimiterTest, SplitsAtListedCharacters) {
  EXPECT_THAT(Split("a,b\xE3\x80\x81" "c", AnyOfUTF8Delimiter(",\xE3\x80\x81")),
              ElementsAre("a", "b", "c"));
  EXPECT_THAT(Split("\xC3\xA9,x", AnyOfUTF8Delimiter(",")),
              ElementsAre("\xC3\xA9", "x"));
  EXPECT_THAT(Split("a,,b", AnyOfUTF8Delimiter(",")),
              ElementsAre("a", "", "b"));
  EXPECT_THAT(Split("abc", AnyOfUTF8Delimiter("")), ElementsAre("abc"));
  // A character cut off by the end is read only as far as the end.
  EXPECT_THAT(Split("a\xE3\x80", AnyOfUTF8Delimiter("\xE3\x80\x81")),
              ElementsAre("a\xE3\x80"));
}

// Whitespace goes wherever it stands, and ill-formed bytes go with it.
TEST(StripTest, RemovesAllWhitespace) {
  EXPECT_EQ(StripUTF8Whitespace(" a b\t"), "ab");
  EXPECT_EQ(StripUTF8Whitespace("a\xE3\x80\x80" "b\xC2\xA0" "c"), "abc");
  EXPECT_EQ(StripUTF8Whitespace("a\x80 b\xE2\x82"), "ab");
  EXPECT_EQ(StripUTF8Whitespace(""), "");
  // The explicit length carries the NUL into the call; a plain literal would already end there.
  // The output stops at the NUL although the view goes on.
  EXPECT_EQ(StripUTF8Whitespace(absl::string_view("a\0b c", 5)), "a");

  const char text[] = " x \xE4\xB8\xAD ";
  // Sized like the source including its terminator, since the result can be as long as the input
  // and is NUL-terminated. Here 7 bytes shrink to 4: x and one three-byte character.
  char dest[sizeof(text)];
  EXPECT_EQ(StripUTF8Whitespace(text, sizeof(text) - 1, dest), 4);
  EXPECT_STREQ(dest, "x\xE4\xB8\xAD");
}

TEST(StripDeathTest, SourceMustNotBeDestination) {
  char buffer[] = "a b";
  EXPECT_DEATH(StripUTF8Whitespace(buffer, 3, buffer), "src != dest");
}

// Only the edges are trimmed, so the inner space of "a b" survives. Ill-formed bytes at an edge
// are trimmed like whitespace.
TEST(TrimTest, TrimsLeadingAndTrailingRuns) {
  EXPECT_EQ(TrimUTF8Whitespace("  a b \t"), "a b");
  EXPECT_EQ(TrimUTF8Whitespace("\xE3\x80\x80" "a\xE3\x80\x80"), "a");
  EXPECT_EQ(TrimUTF8Whitespace("  a ", 3), "a");
  EXPECT_EQ(TrimUTF8Whitespace("   "), "");
  EXPECT_EQ(TrimUTF8Whitespace(" \x80" "a "), "a");
  EXPECT_EQ(TrimUTF8Whitespace(" a\xE2\x82"), "a");

  const absl::string_view blank = "  \t ";
  EXPECT_TRUE(TrimPropertySequencesFast(blank, UnicodeProps::Whitespace())
                  .empty());
  const absl::string_view text = " ab c ";
  const absl::string_view trimmed =
      TrimPropertySequencesFast(text, UnicodeProps::Whitespace());
  EXPECT_EQ(trimmed, "ab c");
  // The result is a view into the caller's text, starting one byte in, so that text must outlive
  // it.
  EXPECT_EQ(trimmed.data(), text.data() + 1);
  EXPECT_EQ(TrimPropertySequences("123abc456", UnicodeProps::Letter()), "");
  const char32 kDigits[] = {'1', '2', '3', '4', '5', '6'};
  const EnumeratedUnicodeProperty digits(kDigits, 6);
  EXPECT_EQ(TrimPropertySequences("123abc456", digits), "abc");
}

// Each inner run becomes one ASCII space, even if it was U+3000, and edge runs vanish. Ill-formed
// bytes count as whitespace: a stray 80 between a and b becomes a space.
TEST(RemoveExtraWhitespaceTest, CollapsesRuns) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"  a \t b  ", "a b"},
      {"a\xE3\x80\x80" "b", "a b"},
      {"a", "a"},
      {"", ""},
      {" \t ", ""},
      {"a\x80" "b", "a b"},
      {"\xE2\x82" "ab\xE2\x82", "ab"},
      {"one  two\n\nthree", "one two three"},
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    RemoveExtraUTF8Whitespace(&s);
    EXPECT_EQ(s, c.out);
  }
}

TEST(RemoveExtraWhitespaceDeathTest, NullIsFatal) {
  EXPECT_DEATH(RemoveExtraUTF8Whitespace(nullptr), "s");
}

// The count is in characters, not bytes: "a" plus a three-byte character is 2. Characters that
// differ only in their last byte, AC against AD, share nothing.
TEST(CommonPrefixTest, CountsSharedCharacters) {
  EXPECT_EQ(CommonUTF8PrefixLength("na\xC3\xAFve", "naive"), 2);
  EXPECT_EQ(CommonUTF8PrefixLength("abc", "abd"), 2);
  EXPECT_EQ(CommonUTF8PrefixLength("a\xE2\x82\xAC", "a\xE2\x82\xAC" "x"), 2);
  EXPECT_EQ(CommonUTF8PrefixLength("a\xE2\x82\xAC", "a\xE2\x82\xAD"), 1);
  EXPECT_EQ(CommonUTF8PrefixLength("", "abc"), 0);
  EXPECT_EQ(CommonUTF8PrefixLength("abc", ""), 0);
  // A character cut off by the end of either text does not count.
  EXPECT_EQ(CommonUTF8PrefixLength("a\xE2\x82", "a\xE2\x82"), 1);
}

TEST(ReplacePropertySequencesTest, ReplacesEachRunOnce) {
  EXPECT_EQ(ReplacePropertySequences("a  b c", UnicodeProps::Whitespace(), "_"),
            "a_b_c");
  EXPECT_EQ(ReplacePropertySequences(" a ", UnicodeProps::Whitespace(), "_"),
            "_a_");
  EXPECT_EQ(ReplacePropertySequences("abc", UnicodeProps::Whitespace(), "_"),
            "abc");
  // U+3000 and the ASCII space after it form one run, so the replacement is inserted once.
  EXPECT_EQ(ReplacePropertySequences("a\xE3\x80\x80 b",
                                     UnicodeProps::Whitespace(), "<sp>"),
            "a<sp>b");
  // One stray byte leaves the entire text unchanged, including the spaces before and after it.
  EXPECT_EQ(ReplacePropertySequences("a \x80 b", UnicodeProps::Whitespace(),
                                     "_"),
            "a \x80 b");
}

}  // namespace
}  // namespace UTF8StringUtils
