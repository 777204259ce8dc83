/*
 * Pins down the exact results of the letter and case functions, mostly by running tables of input
 * bytes and expected output through them. Texts are spelled as escaped bytes, so that byte
 * lengths, cut-off characters and stray continuation bytes are exact. Where a function has several
 * overloads or an in-place form, the same row often goes through more than one of them, which
 * keeps the forms in agreement. The tests share no data except the process-wide --ja_normalize
 * flag; one test switches it off through a scoped object, and the other lower-casing tests rely on
 * its default of true.
 */
#include "i18n/utf8/letter_case.h"

#include <cstring>
#include <string>
#include <vector>

#include "absl/flags/flag.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/hash/hash.h"

namespace {

using ::testing::ElementsAre;

// Sets --ja_normalize for the lifetime of the object.
class JaNormalize {
 public:
  // The old value is read in the initialiser, before the body overwrites the flag, so the
  // destructor can put it back. The object must be a named local: a temporary would restore the
  // flag at the end of its own statement.
  explicit JaNormalize(bool value) : saved_(absl::GetFlag(FLAGS_ja_normalize)) {
    absl::SetFlag(&FLAGS_ja_normalize, value);
  }
  ~JaNormalize() { absl::SetFlag(&FLAGS_ja_normalize, saved_); }

 private:
  bool saved_;
};

// ---------------------------------------------------------------------------
// Term letters.

TEST(NorvaleLetterTest, CodePoints) {
  struct Case {
    char32 c;
    bool letter;
    bool cjk;
  };
  // U+3002, the ideographic full stop, is neither a letter nor CJK here: being CJK punctuation is
  // not enough. The accented U+00E9 shows that non-ASCII letters count without being CJK.
  const Case cases[] = {
      {'+', true, false},   {'_', true, false},    {'-', false, false},
      {'a', true, false},   {'Z', true, false},    {'0', true, false},
      {' ', false, false},  {0xE9, true, false},   {0x4E00, true, true},
      {0x3042, true, true}, {0x3002, false, false}, {0x2019, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsNorvaleLetter(c.c), c.letter) << std::hex << c.c;
    // Starts as the opposite of the expected value, so the check below passes only if the call
    // really writes the flag, for true and for false.
    bool is_cjk = !c.cjk;
    EXPECT_EQ(IsNorvaleLetter(c.c, &is_cjk), c.letter) << std::hex << c.c;
    EXPECT_EQ(is_cjk, c.cjk) << std::hex << c.c;
    EXPECT_EQ(IsNorvaleCJKCharacter(c.c), c.cjk) << std::hex << c.c;
    EXPECT_EQ(IsNorvaleNonCJKCharacter(c.c), c.letter && !c.cjk)
        << std::hex << c.c;
  }
}

TEST(NorvaleLetterTest, Utf8CharacterAndBrokenSequences) {
  struct Case {
    std::string bytes;
    // May be smaller than bytes.size(), which puts end inside a character while the rest of its
    // bytes still lie in memory behind it.
    int avail;  // bytes before end
    bool letter;
    char32 cp;
    int length;
    bool cjk;
  };
  // The length of a broken sequence is what lets a caller resume. C3 28 gives 1, so the '(' is
  // read next as a character of its own; 80 80 80 'a' gives 1 plus two continuation bytes, 3, and
  // stops before the 'a'. E2 82 AC 41 with end after two bytes gives 2, although the third byte is
  // there. The empty range gives 0, so a loop stepping by length has to test for the end itself.
  const Case cases[] = {
      {"a", 1, true, 'a', 1, false},
      {"!", 1, false, '!', 1, false},
      {"\xC3\xA9", 2, true, 0xE9, 2, false},
      {"\xE4\xB8\x80", 3, true, 0x4E00, 3, true},
      {"\xC3\x28", 2, false, 0xFFFD, 1, false},
      {"\xE2\x82\xAC\x41", 2, false, 0xFFFD, 2, false},  // cut off by end
      {"\x80\x80\x80" "a", 4, false, 0xFFFD, 3, false},
      {"\xE2\x82\xAC", 3, false, 0x20AC, 3, false},
      {"", 0, false, 0xFFFD, 0, false},
  };
  for (const Case& c : cases) {
    const char* begin = c.bytes.data();
    const char* end = begin + c.avail;
    // The outputs start at values that no row expects, or that most rows contradict, so an output
    // left unwritten shows up as a failure.
    char32 cp = 0;
    int length = -1;
    bool is_cjk = true;
    EXPECT_EQ(IsNorvaleUTF8Letter(begin, end, &cp, &length, &is_cjk),
              c.letter);
    EXPECT_EQ(cp, c.cp);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(is_cjk, c.cjk);
    length = -1;
    EXPECT_EQ(IsNorvaleUTF8Letter(begin, end, &length), c.letter);
    EXPECT_EQ(length, c.length);
  }
  bool is_cjk = false;
  EXPECT_TRUE(IsNorvaleUTF8Letter("\xE4\xB8\x80", &is_cjk));
  EXPECT_TRUE(is_cjk);
  EXPECT_FALSE(IsNorvaleUTF8Letter(""));
  // The zero terminator is not a continuation byte, so it ends the cut-off character and the
  // answer is false.
  EXPECT_FALSE(IsNorvaleUTF8Letter("\xE4\xB8"));

  const char* letter = "\xC3\xA9";
  EXPECT_TRUE(IsNorvaleUTF8LetterKnownLength(letter, letter + 2));
  // With end one byte into a two-byte character the answer is false, and so it is for the empty
  // range below.
  EXPECT_FALSE(IsNorvaleUTF8LetterKnownLength(letter, letter + 1));
  EXPECT_FALSE(IsNorvaleUTF8LetterKnownLength(letter, letter));
  const char* han = "\xE4\xB8\x80";
  is_cjk = false;
  EXPECT_TRUE(IsNorvaleUTF8LetterKnownLength(han, han + 3, &is_cjk));
  EXPECT_TRUE(is_cjk);
}

TEST(LeadingTermTest, FindsTheFirstTerm) {
  struct Case {
    std::string text;
    int end;
    std::string term;
  };
  // The returned offset counts from the start of the text, including what was skipped. In
  // "--ab12!cd" two bytes are skipped and four taken, giving 6. In the row starting with 80 E2 82
  // the three broken bytes are passed over and "ab" ends at 5.
  const Case cases[] = {
      {"--ab12!cd", 6, "ab12"},
      {"x", 1, "x"},
      {"  a+b_c d", 7, "a+b_c"},
      {"\xE6\x97\xA5\xE6\x9C\xAC x", 6, "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"\x80\xE2\x82" "ab", 5, "ab"},
      {"caf\xC3\xA9!", 5, "caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    absl::string_view term = "untouched";
    EXPECT_EQ(LeadingNorvaleUTF8Term(c.text, &term), c.end) << c.text;
    EXPECT_EQ(term, c.term);
  }
  absl::string_view term = "untouched";
  // Zero can stand for "no term" because a term that is found ends at offset 1 or later.
  EXPECT_EQ(LeadingNorvaleUTF8Term("!? -", &term), 0);
  EXPECT_EQ(LeadingNorvaleUTF8Term("", &term), 0);
  EXPECT_EQ(term, "untouched");
}

// ---------------------------------------------------------------------------
// Case conversion.

TEST(UpperTest, SimpleUppercaseMappings) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Simple mappings turn one character into exactly one, so U+00DF, U+FB01 and U+0149, whose upper
  // case would take several, stay as they are. The byte length can still shrink: U+0131 goes from
  // 2 bytes to 1 and U+2C65 from 3 to 2. A titlecase letter such as U+01C5 also moves to its
  // upper-case form.
  const Case cases[] = {
      {"stra\xC3\x9F" "e", "STRA\xC3\x9F" "E"},  // U+00DF unchanged
      {"\xC7\x86", "\xC7\x84"},                  // U+01C6 -> U+01C4
      {"\xC7\x85", "\xC7\x84"},                  // U+01C5 -> U+01C4
      {"\xC4\xB1", "I"},                         // dotless i, 2 -> 1 byte
      {"\xEF\xAC\x81", "\xEF\xAC\x81"},          // U+FB01 unchanged
      {"\xC5\x89", "\xC5\x89"},                  // U+0149 unchanged
      {"\xE2\xB1\xA5", "\xC8\xBA"},              // U+2C65 -> U+023A
      {"a\x80" "b", "A B"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UTF8UpperString(c.in), c.out);
    EXPECT_EQ(UTF8ToUpper(c.in.data(), static_cast<int>(c.in.size())), c.out);
    std::string s = c.in;
    UTF8UpperString(&s);
    EXPECT_EQ(s, c.out);
  }
}

TEST(LowerTest, LowerCasingWithNormalisation) {
  struct Case {
    std::string in;
    std::string out;
  };
  // A half-width letter and its mark become one letter: the nine bytes of the first row shrink to
  // four. Where no composed letter is produced, the mark becomes the combining U+3099 or U+309A,
  // unlike in the width conversion, which gives U+309B or U+309C. U+FF61 and U+FF64 stay
  // half-width although U+FF65 and U+FF70 are converted. Each byte of a cut-off character becomes
  // its own space, so "A" E2 82 ends in two.
  const Case cases[] = {
      {"\xEF\xBD\xB6\xEF\xBE\x9E\xEF\xBC\xA1", "\xE3\x82\xAC" "a"},  // ｶﾞＡ
      {"\xC4\xB0", "i"},                        // U+0130
      {"\xCE\xA3\xCE\xA3", "\xCF\x83\xCF\x83"}, // final sigma not special
      {"\xE1\xBA\x9E", "\xC3\x9F"},             // U+1E9E
      {"\xC8\xBA", "\xE2\xB1\xA5"},             // grows by a byte
      {"\xEF\xBC\xA1\xEF\xBC\xBA\xEF\xBD\x9A\xEF\xBC\x90\xEF\xBC\x99",
       "azz09"},
      {"\xEF\xBC\x81", "\xEF\xBC\x81"},         // other full-width forms stay
      {"\xEF\xBD\xB0", "\xE3\x83\xBC"},         // U+FF70 -> U+30FC
      {"\xEF\xBD\xA5", "\xE3\x83\xBB"},         // U+FF65 -> U+30FB
      {"\xEF\xBE\x9E", "\xE3\x82\x99"},         // lone mark -> U+3099
      {"\xEF\xBE\x9F", "\xE3\x82\x9A"},
      {"\xEF\xBE\x9C\xEF\xBE\x9E", "\xE3\x83\xAF\xE3\x82\x99"},  // ﾜﾞ
      {"\xEF\xBE\x8A\xEF\xBE\x9F", "\xE3\x83\x91"},              // ﾊﾟ
      {"\xEF\xBD\xA1\xEF\xBD\xA4", "\xEF\xBD\xA1\xEF\xBD\xA4"},  // stay
      {"A\xE2\x82", "a  "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UTF8LowerString(c.in), c.out);
    EXPECT_EQ(UTF8ToLower(c.in.data(), static_cast<int>(c.in.size())), c.out);
    std::string s = c.in;
    UTF8LowerString(&s);
    EXPECT_EQ(s, c.out);
  }
}

TEST(LowerTest, JapaneseSwitchOff) {
  // The flag governs only the katakana: the full-width letter A is still folded to "a".
  JaNormalize off(false);
  EXPECT_EQ(UTF8LowerString("\xEF\xBD\xB6\xEF\xBE\x9E\xEF\xBC\xA1"),
            "\xEF\xBD\xB6\xEF\xBE\x9E" "a");
}

TEST(LowerTest, BufferFormsReportGrowth) {
  char dst[8];
  int written = -1;
  EXPECT_TRUE(UTF8ToLower("ABC", 3, dst, sizeof(dst), &written).ok());
  EXPECT_EQ(std::string(dst, written), "abc");
  // U+023A takes two bytes and its lower case U+2C65 three, so a capacity of 2 is one short, and
  // written reports the 3 that a retry would need.
  const absl::Status grown = UTF8ToLower("\xC8\xBA", 2, dst, 2, &written);
  EXPECT_EQ(grown.code(), absl::StatusCode::kOutOfRange);
  EXPECT_EQ(written, 3);

  // In place: the text cannot grow, so the buffer is left as it was.
  char text[] = "X\xC8\xBA";
  // The result would be 1 + 3 = 4 bytes in a buffer of 3. Here out_len is a required size and not
  // the length of valid output, so the status must be looked at first.
  int out_len = -1;
  const absl::Status status =
      util_utf8_deprecated::UTF8LowerString(text, 3, &out_len);
  EXPECT_EQ(status.code(), absl::StatusCode::kOutOfRange);
  EXPECT_EQ(out_len, 4);
  EXPECT_STREQ(text, "X\xC8\xBA");

  // The literal is split because a hex escape takes in every hex digit that follows, and B would
  // be read as part of it.
  char shrinks[] = "\xEF\xBC\xA1" "B";  // full-width A shrinks to one byte
  EXPECT_TRUE(
      util_utf8_deprecated::UTF8LowerString(shrinks, 4, &out_len).ok());
  // The result is cut by out_len, since the text now fills only two of the four bytes.
  EXPECT_EQ(std::string(shrinks, out_len), "ab");
}

TEST(LowerTest, OffsetMap) {
  std::string out;
  std::vector<int> offsets;
  util_utf8_deprecated::UTF8ToLower("A\xC3\x89\xEF\xBD\xB6\xEF\xBE\x9E", 9,
                                    &out, &offsets);
  EXPECT_EQ(out, "a\xC3\xA9\xE3\x82\xAC");
  // Every byte of an output character maps to the start of its input character: 0 for "a", 1 twice
  // for U+00E9, 3 three times for the composed katakana. The sound mark at input offset 6 gets no
  // entry because it was merged. The last entry is the input length, 9.
  EXPECT_THAT(offsets, ElementsAre(0, 1, 1, 3, 3, 3, 9));
}

TEST(CharConvertTest, FirstCharacter) {
  struct Case {
    std::string src;
    Direction direction;
    int capacity;
    int consumed;
    std::string out;
  };
  // Only one character is consumed, so a half-width letter is widened without its sound mark: 3 of
  // the 6 bytes are used and U+30AB comes out, not the voiced U+30AC. An encoded surrogate such as
  // ED A0 80 gives one space for its first byte only. When the result does not fit, consumed is 0,
  // so a loop that advances by it must stop there or it would spin.
  const Case cases[] = {
      {"\xC3\xA9x", Direction::kUpper, 4, 2, "\xC3\x89"},
      {"\xC4\xB1x", Direction::kUpper, 4, 2, "I"},
      {"Ab", Direction::kLower, 4, 1, "a"},
      {"\xEF\xBD\xB6\xEF\xBE\x9E", Direction::kLower, 4, 3, "\xE3\x82\xAB"},
      {"\x80", Direction::kUpper, 4, 1, " "},
      {"\xC3", Direction::kLower, 4, 1, " "},
      {"\xED\xA0\x80", Direction::kUpper, 4, 1, " "},
      {"\xC3\xA9", Direction::kUpper, 1, 0, ""},  // does not fit
      {"a", Direction::kUpper, 0, 0, ""},
      {"", Direction::kUpper, 4, 0, ""},
  };
  for (const Case& c : cases) {
    char dst[4] = {0, 0, 0, 0};
    int consumed = -1, written = -1;
    UTF8CharConvertCase(c.src.data(), dst, static_cast<int>(c.src.size()),
                        c.capacity, &consumed, &written, c.direction);
    EXPECT_EQ(consumed, c.consumed) << c.src;
    // Building the string from written bytes checks the count and the content together.
    EXPECT_EQ(std::string(dst, written), c.out) << c.src;
  }

  unsigned char udst[4];
  int consumed, written;
  // The forms without a capacity take the destination to hold 4 bytes, the longest UTF-8
  // character, so a shorter array must not be passed.
  UTF8CharToLower(reinterpret_cast<const unsigned char*>("\xC3\x89"), udst, 2,
                  &consumed, &written);
  EXPECT_EQ(consumed, 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(udst), written), "\xC3\xA9");
  char dst[4];
  UTF8CharToUpper("q", dst, 1, 4, &consumed, &written);
  EXPECT_EQ(std::string(dst, written), "Q");
  UTF8CharToLower("Q", dst, 1, &consumed, &written);
  EXPECT_EQ(std::string(dst, written), "q");
}

TEST(UpperFirstCharTest, ReplacesOnlyTheFirstCharacter) {
  struct Case {
    std::string in;
    std::string out;
  };
  // A broken first byte counts as the first character: it becomes a space and the "a" after it
  // keeps its case. The string may get shorter, as when U+0131 becomes a one-byte "I".
  const Case cases[] = {
      {"", ""},
      {"\x80" "abc", " abc"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89t\xC3\xA9"},
      {"\xC4\xB1x", "Ix"},
      {"word", "Word"},
      {"\xC3", " "},
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    UTF8UpperFirstChar(&s);
    EXPECT_EQ(s, c.out);
  }
}

// ---------------------------------------------------------------------------
// First-character tests.

TEST(FirstCharTest, CaseTests) {
  EXPECT_TRUE(UTF8IsFirstCharUpper("Abc"));
  EXPECT_FALSE(UTF8IsFirstCharUpper("abc"));
  EXPECT_FALSE(UTF8IsFirstCharUpper(""));
  EXPECT_FALSE(UTF8IsFirstCharUpper("\xC3"));
  EXPECT_TRUE(UTF8IsFirstCharUpper("\xC3\x89x", 2));
  // The second byte is present in memory but lies beyond len, so the character counts as cut off
  // and has no case.
  EXPECT_FALSE(UTF8IsFirstCharUpper("\xC3\x89x", 1));  // cut off
  EXPECT_FALSE(UTF8IsFirstCharUpper("Abc", 0));

  // U+01C5 is the titlecase form of a digraph and U+01C4 its upper-case form; the titlecase test
  // accepts only the former.
  EXPECT_TRUE(UTF8IsFirstCharTitlecase("\xC7\x85"));
  EXPECT_FALSE(UTF8IsFirstCharTitlecase("\xC7\x84"));
  EXPECT_TRUE(UTF8IsFirstCharTitlecase("\xC7\x85", 2));
  EXPECT_FALSE(UTF8IsFirstCharTitlecase("\xC7\x85", 1));

  EXPECT_TRUE(UTF8IsFirstCharLower("\xC3\xA9"));
  EXPECT_FALSE(UTF8IsFirstCharLower("\xC3\x89"));
  EXPECT_FALSE(UTF8IsFirstCharLower("\xED\xA0\x80"));
  EXPECT_TRUE(UTF8IsFirstCharLower("a", 1));
  EXPECT_FALSE(UTF8IsFirstCharLower("\xC3\xA9", 1));
}

TEST(FirstCharTest, LengthsAndPreviousCharacter) {
  EXPECT_EQ(UTF8FirstLetterNumBytes(""), 0);
  EXPECT_EQ(UTF8FirstLetterNumBytes("a"), 1);
  EXPECT_EQ(UTF8FirstLetterNumBytes("\xE2\x82\xAC"), 3);
  // The length comes from the lead byte alone and may exceed len, so a caller must compare the two
  // before stepping or copying. F8 starts no valid character, yet it is given the length 4.
  EXPECT_EQ(UTF8FirstLetterNumBytes("\xE2\x82\xAC", 1), 3);
  EXPECT_EQ(UTF8FirstLetterNumBytes("a", 0), 0);
  EXPECT_EQ(UTF8FirstLetterNumBytes("\xF8", 1), 4);

  EXPECT_EQ(PreviousUTF8CharInBuffer("a\xE2\x82\xAC", 4), 1);
  EXPECT_EQ(PreviousUTF8CharInBuffer("a\xE2\x82", 3), -1);
  EXPECT_EQ(PreviousUTF8CharInBuffer("ab", 2), 1);
  EXPECT_EQ(PreviousUTF8CharInBuffer("\x80\x80", 2), -1);
  EXPECT_EQ(PreviousUTF8CharInBuffer("", 0), -1);
  // The last whole character ends at offset 2 and a stray continuation byte follows, so nothing
  // ends exactly at 3.
  EXPECT_EQ(PreviousUTF8CharInBuffer("\xC3\xA9\xA9", 3), -1);
}

// ---------------------------------------------------------------------------
// Capitalisation.

TEST(CapitalizationTest, Classes) {
  struct Case {
    std::string text;
    int expected;
  };
  // Uncased characters do not affect the class: "3M" is upper case because M is its only cased
  // character. A single capital is class 1, not 2. A titlecase letter counts by position: first
  // and followed by lower case it makes the word capitalised, second after a capital it counts as
  // upper, and later ones are ignored, so "Ab" plus U+01C5 stays 2. The space read for an
  // ill-formed byte does not start a new word.
  const Case cases[] = {
      {"word", 0},
      {"WORD", 1},
      {"Word", 2},
      {"wORD", 3},
      {"WoRd", 3},
      {"123", 4},
      {"", 4},
      {"A", 1},
      {"a", 0},
      {"\xC7\x84\xC7\x86", 2},  // Lu Ll
      {"\xC7\x85x", 2},          // Lt Ll
      {"a\xC7\x85", 3},          // Ll Lt
      {"A\xC7\x85" "B", 1},      // Lt as second counts as upper
      {"AB\xC7\x85", 1},         // later Lt ignored
      {"Ab\xC7\x85", 2},
      {"3M", 1},
      {"i18N", 3},
      {"W\x80ord", 2},           // ill-formed byte read as a space
      {"\xE4\xB8\x80", 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetCapitalizationFromUTF8String(
                  c.text.data(), static_cast<int>(c.text.size())),
              c.expected)
        << c.text;
  }
}

// ---------------------------------------------------------------------------
// Width conversions.

TEST(KatakanaTest, HalfWidthToFullWidth) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Composition happens only where a single voiced or semi-voiced letter results: U+FF8A gives
  // U+30D0 or U+30D1 depending on the mark, but U+FF76 with the semi-voiced mark stays two
  // characters. A mark left alone becomes the spacing U+309B or U+309C. Cut-off bytes are copied
  // through instead of turning into spaces, and U+FFA0, just past the range, is untouched.
  const Case cases[] = {
      {"\xEF\xBD\xB6\xEF\xBE\x9E", "\xE3\x82\xAC"},              // ｶﾞ -> ガ
      {"\xEF\xBE\x8A\xEF\xBE\x9F", "\xE3\x83\x91"},              // ﾊﾟ -> パ
      {"\xEF\xBE\x8A\xEF\xBE\x9E", "\xE3\x83\x90"},              // ﾊﾞ -> バ
      {"\xEF\xBE\x9C\xEF\xBE\x9E", "\xE3\x83\xAF\xE3\x82\x9B"},  // ﾜﾞ
      {"\xEF\xBE\x9E", "\xE3\x82\x9B"},                          // ﾞ
      {"\xEF\xBD\xB3\xEF\xBE\x9E", "\xE3\x83\xB4"},              // ｳﾞ -> ヴ
      {"\xEF\xBE\x84\xEF\xBE\x9E", "\xE3\x83\x89"},              // ﾄﾞ -> ド
      {"\xEF\xBD\xB6\xEF\xBE\x9F", "\xE3\x82\xAB\xE3\x82\x9C"},  // ｶﾟ
      {"\xEF\xBD\xB1\xEF\xBD\xB2\xEF\xBD\xB3", "\xE3\x82\xA2\xE3\x82\xA4\xE3\x82\xA6"},
      {"\xEF\xBD\xA1\xEF\xBD\xA2\xEF\xBD\xA3\xEF\xBD\xA4\xEF\xBD\xA5\xEF\xBD\xB0",
       "\xE3\x80\x82\xE3\x80\x8C\xE3\x80\x8D\xE3\x80\x81\xE3\x83\xBB\xE3\x83\xBC"},
      {"\xEF\xBD\xA6\xEF\xBD\xAF\xEF\xBE\x9D", "\xE3\x83\xB2\xE3\x83\x83\xE3\x83\xB3"},
      {"x\xEF\xBD\xB6\xEF\xBE", "x\xE3\x82\xAB\xEF\xBE"},        // cut-off mark
      {"\xEF\xBE\xA0", "\xEF\xBE\xA0"},                          // U+FFA0 stays
      {"\xEF\xBC\xA1", "\xEF\xBC\xA1"},
      {"abc\xE3\x82\xAB", "abc\xE3\x82\xAB"},
  };
  for (const Case& c : cases) {
    // Old content shows that the output is replaced and not appended to.
    std::string out = "old";
    UTF8HalfWidthKatakanaToFullWidth(c.in, &out);
    EXPECT_EQ(out, c.out);
  }
  // The full table, letter by letter.
  const char32 kExpected[] = {
      0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5,
      0x30A7, 0x30A9, 0x30E3, 0x30E5, 0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4,
      0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3, 0x30B5,
      0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8,
      0x30CA, 0x30CB, 0x30CC, 0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8,
      0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4, 0x30E6, 0x30E8,
      0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C};
  // The table has 63 entries, one for each code point of the range, indexed by distance from
  // U+FF61. U+FF76 has index 21, which holds U+30AB.
  for (char32 half = 0xFF61; half <= 0xFF9F; ++half) {
    // Three-byte UTF-8 built by hand: 4 bits, then 6, then 6. For U+FF76 this gives EF BD B6. The
    // arrays have no terminator, so their length of 3 is passed along each time.
    char in[3] = {static_cast<char>(0xEF),
                  static_cast<char>(0x80 | ((half >> 6) & 0x3F)),
                  static_cast<char>(0x80 | (half & 0x3F))};
    const char32 full = kExpected[half - 0xFF61];
    const char expected[3] = {static_cast<char>(0xE0 | (full >> 12)),
                              static_cast<char>(0x80 | ((full >> 6) & 0x3F)),
                              static_cast<char>(0x80 | (full & 0x3F))};
    std::string out;
    UTF8HalfWidthKatakanaToFullWidth(absl::string_view(in, 3), &out);
    EXPECT_EQ(out, std::string(expected, 3)) << std::hex << half;
  }
}

TEST(KatakanaTest, FullWidthToHalfWidth) {
  std::string out;
  // The two voiced or semi-voiced letters each split into a letter and a mark, so five characters
  // become seven.
  UTF8FullWidthKatakanaToHalfWidth(
      "\xE3\x82\xAC\xE3\x83\x91\xE3\x82\xA2\xE3\x83\xBC\xE3\x80\x82", &out);
  EXPECT_EQ(out,
            "\xEF\xBD\xB6\xEF\xBE\x9E\xEF\xBE\x8A\xEF\xBE\x9F\xEF\xBD\xB1"
            "\xEF\xBD\xB0\xEF\xBD\xA1");
  UTF8FullWidthKatakanaToHalfWidth("\xE3\x83\xB4", &out);  // ヴ
  EXPECT_EQ(out, "\xEF\xBD\xB3\xEF\xBE\x9E");
  // U+30F0 has no half-width form and the stray byte is no character; both are copied unchanged.
  UTF8FullWidthKatakanaToHalfWidth("\xE3\x83\xB0" "a\x80", &out);  // ヰ stays
  EXPECT_EQ(out, "\xE3\x83\xB0" "a\x80");
  // Round trip over the half-width block.
  for (char32 half = 0xFF61; half <= 0xFF9F; ++half) {
    const char in[3] = {static_cast<char>(0xEF),
                        static_cast<char>(0x80 | ((half >> 6) & 0x3F)),
                        static_cast<char>(0x80 | (half & 0x3F))};
    std::string full, back;
    // Each character is converted alone, so no mark can join a letter before it and the mapping
    // must be reversible one to one, the two sound marks included.
    UTF8HalfWidthKatakanaToFullWidth(absl::string_view(in, 3), &full);
    UTF8FullWidthKatakanaToHalfWidth(full, &back);
    EXPECT_EQ(back, std::string(in, 3)) << std::hex << half;
  }
}

TEST(FullWidthTest, AsciiAndAlphaNum) {
  const std::string text =
      "\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\x81\xE3\x80\x80\xEF\xBC\x9C\xEF\xBD\x98"
      "\xEF\xBC\x9E\xEF\xBC\x86";
  std::string out;
  UTF8FullWidthASCIIToHalfWidth(text, false, &out);
  EXPECT_EQ(out, "AB! <x>&");
  // In markup mode the exclamation mark, the space and the letters are still converted; the three
  // markup characters keep their full-width bytes.
  UTF8FullWidthASCIIToHalfWidth(text, true, &out);
  EXPECT_EQ(out, "AB! \xEF\xBC\x9Cx\xEF\xBC\x9E\xEF\xBC\x86");
  UTF8FullWidthASCIIToHalfWidth("\xC3\xA9\x80", false, &out);
  EXPECT_EQ(out, "\xC3\xA9\x80");

  // Only letters and digits change. The full-width exclamation mark and the cut-off byte at the
  // end stay as they are.
  std::string s = "\xEF\xBC\xA1\xEF\xBC\x91\xEF\xBD\x9A\xEF\xBC\x81x\xEF";
  UTF8FullWidthAlphaNumToHalfWidth(&s);
  EXPECT_EQ(s, "A1z\xEF\xBC\x81x\xEF");
}

// ---------------------------------------------------------------------------
// Comparison and fingerprints.

TEST(CompareIgnoreCaseTest, Results) {
  EXPECT_EQ(UTF8CompareIgnoreCase("ABC", "abc"), 0);
  // A text that runs out first gives exactly -1 or 1; for differing characters of equal length,
  // only the sign is checked below.
  EXPECT_EQ(UTF8CompareIgnoreCase("ab", "abc"), -1);
  EXPECT_EQ(UTF8CompareIgnoreCase("abc", "ab"), 1);
  EXPECT_EQ(UTF8CompareIgnoreCase("", ""), 0);
  EXPECT_EQ(UTF8CompareIgnoreCase("\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89"), 0);
  EXPECT_EQ(UTF8CompareIgnoreCase("\xC4\xB0", "i"), 0);
  EXPECT_LT(UTF8CompareIgnoreCase("a", "B"), 0);
  EXPECT_GT(UTF8CompareIgnoreCase("C", "b"), 0);
  // Length is compared before content: U+00DF takes two bytes and "s" one, so the result is 2 - 1
  // = 1.
  EXPECT_EQ(UTF8CompareIgnoreCase("\xC3\x9F", "s"), 1);  // 2 bytes vs 1
  // A character cut off by the end is no character.
  EXPECT_EQ(UTF8CompareIgnoreCase("a\xE2\x82", "a"), 0);
}

TEST(FingerprintIgnoreCaseTest, HashesThePlainLowerCase) {
  EXPECT_EQ(UTF8FingerprintIgnoreCase("ABC"),
            FingerprintInterleavedImplementation("abc", 3));
  EXPECT_EQ(UTF8FingerprintIgnoreCase("\xC3\x89t\xC3\xA9", 5),
            UTF8FingerprintIgnoreCase("\xC3\xA9T\xC3\x89"));
  // Plain lower-casing does not fold full-width letters.
  EXPECT_NE(UTF8FingerprintIgnoreCase("\xEF\xBC\xA1"),
            UTF8FingerprintIgnoreCase("a"));
}

}  // namespace
