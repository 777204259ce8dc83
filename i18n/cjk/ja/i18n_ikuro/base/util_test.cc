/*
 * Pins down the text helpers by running tables of inputs, many of them malformed, against exact
 * expected outputs. The UTF-8 cases come first, since classification, conversion and splitting all
 * work on decoded characters or character lengths. Output variables often start with a junk value,
 * so a helper that forgets to write its result on failure or on empty input is caught. Each test
 * stands alone; the random test sets its own seed.
 */
#include "i18n/cjk/ja/i18n_ikuro/base/util.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/cjk/ja/i18n_ikuro/base/japanese_util_rule.h"

namespace i18n_ikuro {
namespace {

using ::testing::ElementsAre;

// The decoder checks the form of a sequence, not whether Unicode allows the value: surrogates,
// values above U+10FFFF and the old five- and six-byte forms pass, while overlong, stray and cut
// sequences fail. For C3 A9 the payload bits give (3 << 6) + 0x29 = 0xE9, and the x behind it is
// the one byte of rest.
TEST(UtilTest, SplitFirstChar32) {
  const struct {
    std::string text;
    bool ok;
    char32 c;
    size_t rest;
  } kCases[] = {
      {"a", true, 'a', 0},
      {"\xC3\xA9x", true, 0xE9, 1},
      {"\xE3\x81\x82", true, 0x3042, 0},
      {"\xC0\x80", false, 0, 0},                // overlong NUL
      {"\xED\xA0\x80", true, 0xD800, 0},        // surrogate
      {"\xF4\x90\x80\x80", true, 0x110000, 0},  // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", true, 0x200000, 0},
      {"\xFD\xBF\xBF\xBF\xBF\xBF", true, 0x7FFFFFFF, 0},
      {"\x80", false, 0, 0},
      {"\xFE", false, 0, 0},
      {"\xE3\x81", false, 0, 0},  // truncated
      {"\xE3\x41\x82", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const auto& c : kCases) {
    // Neither start value is a valid failure result, so the failing rows prove that the call
    // itself writes 0 and an empty rest.
    char32 first = 1;
    absl::string_view rest = "x";
    EXPECT_EQ(Util::SplitFirstChar32(c.text, &first, &rest), c.ok) << Util::Escape(c.text);
    EXPECT_EQ(first, c.c) << Util::Escape(c.text);
    EXPECT_EQ(rest.size(), c.rest) << Util::Escape(c.text);
  }
}

TEST(UtilTest, SplitLastChar32) {
  char32 c;
  absl::string_view rest;
  ASSERT_TRUE(Util::SplitLastChar32("a\xE3\x81\x82", &rest, &c));
  EXPECT_EQ(c, 0x3042u);
  EXPECT_EQ(rest, "a");
  // Reading backwards must find a lead byte that matches the number of continuation bytes; here
  // the start of the text is reached without one.
  EXPECT_FALSE(Util::SplitLastChar32("\x81\x82", &rest, &c));  // continuation bytes only
  EXPECT_FALSE(Util::SplitLastChar32("", &rest, &c));
  EXPECT_FALSE(Util::SplitLastChar32("\xE3\x81", &rest, &c));
}

TEST(UtilTest, IteratorStopsAtFirstInvalidSequence) {
  std::vector<char32> seen;
  // The literal is split in two because a hex escape takes every hex digit that follows, so \xFFb
  // would be read as one escape. The b must never be seen: iteration ends at the bad byte and does
  // not resume after it.
  for (ConstChar32Iterator it("a\xE3\x81\x82\xFF"
                              "b");
       !it.Done(); it.Next()) {
    seen.push_back(it.Get());
  }
  EXPECT_THAT(seen, ElementsAre('a', 0x3042u));
}

TEST(UtilTest, UCS4ToUTF8RoundTripsEveryLength) {
  // One value for each encoded length, from one byte (0x41) to six (0x7FFFFFFF).
  for (char32 c : {0x41u, 0xE9u, 0x3042u, 0x1F600u, 0x200000u, 0x7FFFFFFFu}) {
    std::string s;
    Util::UCS4ToUTF8(c, &s);
    size_t length;
    EXPECT_EQ(Util::UTF8ToUCS4(s.data(), s.data() + s.size(), &length), c);
    EXPECT_EQ(length, s.size());
  }
  std::string s = "x";
  // Code point 0 encodes to no bytes at all, and the non-append form replaces what the string
  // held.
  Util::UCS4ToUTF8(0, &s);
  EXPECT_EQ(s, "");
  Util::UCS4ToUTF8Append(0x3042, &s);
  Util::UCS4ToUTF8Append('a', &s);
  EXPECT_EQ(s,
            "\xE3\x81\x82"
            "a");
  size_t length = 9;
  // The range covers 81 82, the tail of the three-byte character, so decoding fails. Failure shows
  // as length 0, which is why length starts at 9.
  EXPECT_EQ(Util::UTF8ToUCS4(s.data() + 1, s.data() + 3, &length), 0u);
  EXPECT_EQ(length, 0u);
}

TEST(UtilTest, CharLengths) {
  EXPECT_EQ(Util::OneCharLen("a"), 1u);
  // The length comes from the lead byte alone, even if the bytes it promises are absent. A caller
  // near the end of a buffer has to clamp the result itself. A stray continuation byte counts as
  // 1, so a scan still moves forward.
  EXPECT_EQ(Util::OneCharLen("\xC3"), 2u);
  EXPECT_EQ(Util::OneCharLen("\xE3"), 3u);
  EXPECT_EQ(Util::OneCharLen("\xF0"), 4u);
  EXPECT_EQ(Util::OneCharLen("\x80"), 1u);
  EXPECT_EQ(Util::CharsLen("a\xE3\x81\x82\xC3\xA9"), 3u);
  EXPECT_EQ(Util::CharsLen(""), 0u);
}

TEST(UtilTest, ScriptTypeOfCodePoints) {
  const struct {
    char32 c;
    Util::ScriptType type;
  } kCases[] = {
      {'5', Util::SCRIPT_NUMBER},       {0xFF15, Util::SCRIPT_NUMBER},
      {'q', Util::SCRIPT_ALPHABET},     {0xFF21, Util::SCRIPT_ALPHABET},
      {0x6F22, Util::SCRIPT_KANJI},     {0x3005, Util::SCRIPT_KANJI},
      {0x20000, Util::SCRIPT_KANJI},    {0x3042, Util::SCRIPT_HIRAGANA},
      {0x1B001, Util::SCRIPT_HIRAGANA}, {0x30A2, Util::SCRIPT_KATAKANA},
      {0x30FC, Util::SCRIPT_KATAKANA},  {0xFF71, Util::SCRIPT_KATAKANA},
      {0x1F600, Util::SCRIPT_EMOJI},    {0x26CE, Util::SCRIPT_EMOJI},
      {0x3001, Util::SCRIPT_UNKNOWN},   {' ', Util::SCRIPT_UNKNOWN},
  };
  for (const auto& c : kCases) EXPECT_EQ(Util::GetScriptType(c.c), c.type) << std::hex << c.c;
}

TEST(UtilTest, ScriptTypeOfTexts) {
  // The long vowel mark takes the script of the kana before it: it stays hiragana after か and
  // katakana after カ, but gives no script after a kanji or alone. A decimal point does not break a
  // number, in either width. Any other mix is unknown, and so is empty text.
  const struct {
    const char* text;
    Util::ScriptType type;
  } kCases[] = {
      {"12.5", Util::SCRIPT_NUMBER},   {"１２．５", Util::SCRIPT_NUMBER},
      {"12a", Util::SCRIPT_UNKNOWN},   {"カー", Util::SCRIPT_KATAKANA},
      {"かー", Util::SCRIPT_HIRAGANA}, {"漢ー", Util::SCRIPT_UNKNOWN},
      {"ー", Util::SCRIPT_UNKNOWN},    {"", Util::SCRIPT_UNKNOWN},
      {"漢字", Util::SCRIPT_KANJI},    {"かな漢", Util::SCRIPT_UNKNOWN},
  };
  for (const auto& c : kCases) EXPECT_EQ(Util::GetScriptType(c.text), c.type) << c.text;
  EXPECT_TRUE(Util::IsScriptType("らーめん", Util::SCRIPT_HIRAGANA));
  // Empty text holds no character that breaks the condition, so this is true even though
  // GetScriptType calls the same text unknown.
  EXPECT_TRUE(Util::IsScriptType("", Util::SCRIPT_KANJI));
  EXPECT_FALSE(Util::IsScriptType("らa", Util::SCRIPT_HIRAGANA));
  EXPECT_TRUE(Util::ContainsScriptType("abcカ", Util::SCRIPT_KATAKANA));
  EXPECT_FALSE(Util::ContainsScriptType("abc", Util::SCRIPT_KATAKANA));
}

TEST(UtilTest, Conversions) {
  using Fn = void (*)(absl::string_view, std::string*);
  // A rule for two characters has to win over the rule for the first one: ｶﾞ becomes ガ, not カ
  // followed by a mark. Where no pair rule exists the parts convert separately, so ｦﾞ becomes ヲ゛.
  // Characters without a rule, such as ヵ on the way to hiragana, are copied unchanged.
  const struct {
    Fn fn;
    const char* input;
    const char* output;
  } kCases[] = {
      {&Util::HiraganaToKatakana, "ひらがなゔ", "ヒラガナヴ"},
      {&Util::HiraganaToKatakana, "ゕ", "ゕ"},  // U+3095 has no rule
      {&Util::HiraganaToKatakana, "う゛", "ヴ"},
      {&Util::KatakanaToHiragana, "カタカナヴ", "かたかなゔ"},
      {&Util::KatakanaToHiragana, "ヵー", "ヵー"},
      {&Util::NormalizeVoicedSoundMark, "う゛あ", "ゔあ"},
      {&Util::HalfWidthAsciiToFullWidthAscii, "A \"b\"-~\\", "Ａ　”ｂ”−〜￥"},
      {&Util::FullWidthAsciiToHalfWidthAscii, "Ａ　”ｂ”−〜￥", "A \"b\"-~\\"},
      {&Util::FullWidthKatakanaToHalfWidthKatakana, "ガパヴ、ワ゛ヮ", "ｶﾞﾊﾟｳﾞ､ﾜﾞヮ"},
      {&Util::HalfWidthKatakanaToFullWidthKatakana, "ｶﾞ", "ガ"},
      {&Util::HalfWidthKatakanaToFullWidthKatakana, "ｳﾞｦﾞｰｶ", "ヴヲ゛ーカ"},
      {&Util::FullWidthToHalfWidth, "ＡＢカ", "ABｶ"},
      {&Util::HalfWidthToFullWidth, "ABｶﾞ", "ＡＢガ"},
      {&Util::KatakanaToHiragana, "\xE3\x82", "\xE3\x82"},  // a cut character stays
  };
  for (const auto& c : kCases) {
    // Each converter must replace the old content rather than append to it.
    std::string output = "stale";
    c.fn(c.input, &output);
    EXPECT_EQ(output, c.output) << c.input;
  }
}

TEST(UtilTest, RuleTablesHaveTheirRuleCounts) {
  namespace r = japanese_util_rule;
  // The counts guard against a rule lost or added by accident; a deliberate change to a table has
  // to change its number here too.
  EXPECT_EQ(r::hiragana_to_katakana().rules().size(), 85u);
  EXPECT_EQ(r::katakana_to_hiragana().rules().size(), 84u);
  EXPECT_EQ(r::normalize_voiced_sound().rules().size(), 1u);
  EXPECT_EQ(r::halfwidthascii_to_fullwidthascii().rules().size(), 95u);
  EXPECT_EQ(r::fullwidthascii_to_halfwidthascii().rules().size(), 95u);
  EXPECT_EQ(r::fullwidthkatakana_to_halfwidthkatakana().rules().size(), 91u);
  EXPECT_EQ(r::halfwidthkatakana_to_fullwidthkatakana().rules().size(), 91u);
  // Every half-width form converts back to the full-width text it came from.
  for (const auto& rule : r::fullwidthkatakana_to_halfwidthkatakana().rules()) {
    // This also rules out two full-width keys sharing one half-width form, since the way back can
    // return only one of them.
    std::string back;
    Util::HalfWidthKatakanaToFullWidthKatakana(rule.value, &back);
    EXPECT_EQ(back, rule.key);
  }
}

TEST(UtilTest, CaseAndNumberTests) {
  EXPECT_TRUE(Util::IsLowerAscii(""));
  EXPECT_TRUE(Util::IsLowerAscii("abc"));
  EXPECT_FALSE(Util::IsLowerAscii("aBc"));
  EXPECT_TRUE(Util::IsUpperAscii("ABC"));
  EXPECT_FALSE(Util::IsUpperAscii("AB1"));
  EXPECT_TRUE(NumberUtil::IsArabicNumber("１２３"));
  EXPECT_TRUE(NumberUtil::IsArabicNumber("42"));
  EXPECT_FALSE(NumberUtil::IsArabicNumber("12a"));
  EXPECT_FALSE(NumberUtil::IsArabicNumber(""));
  EXPECT_TRUE(
      NumberUtil::IsArabicNumber("\xFF"
                                 "a"));  // the iterator stops at once
  // Only ASCII digits count here, whereas IsArabicNumber above also takes full-width ones. Leading
  // zeros are fine.
  EXPECT_TRUE(NumberUtil::IsDecimalInteger("0123"));
  EXPECT_FALSE(NumberUtil::IsDecimalInteger("１"));
  EXPECT_EQ(NumberUtil::SimpleAtoi("-42"), -42);
  // One trailing letter voids the whole number; the leading 4 is not returned.
  EXPECT_EQ(NumberUtil::SimpleAtoi("4x"), 0);
}

TEST(UtilTest, StringHelpers) {
  // Case mapping covers ASCII and full-width letters, and é is left as it is in both directions.
  std::string s = "AbＣｄé";
  Util::LowerString(&s);
  EXPECT_EQ(s, "abｃｄé");
  Util::UpperString(&s);
  EXPECT_EQ(s, "ABＣＤé");
  s = "hELLO";
  Util::CapitalizeString(&s);
  EXPECT_EQ(s, "Hello");

  std::vector<std::string> chars;
  // The final E3 announces three bytes but only one is left, so it comes back as a one-byte piece
  // instead of being dropped.
  Util::SplitStringToUtf8Chars("aあ\xE3", &chars);
  EXPECT_THAT(chars, ElementsAre("a", "あ", "\xE3"));

  // In the second row leading blanks are skipped, the quoted comma stays in its field, doubled
  // quotes become single ones, the x after the closing quote is dropped, and the trailing comma
  // opens a last empty field. Empty text gives no field, not one empty field.
  const struct {
    const char* text;
    std::vector<std::string> fields;
  } kCsv[] = {
      {"a,b", {"a", "b"}},
      {" \ta,\"b,\"\"c\"\"\"x,", {"a", "b,\"c\"", ""}},
      {"", {}},
      {"a,,b", {"a", "", "b"}},
  };
  for (const auto& c : kCsv) {
    std::vector<std::string> fields = {"stale"};
    Util::SplitCSV(c.text, &fields);
    EXPECT_EQ(fields, c.fields) << c.text;
  }

  std::string stripped;
  Util::StripWhiteSpaces(" \t a b \n", &stripped);
  EXPECT_EQ(stripped, "a b");
  EXPECT_EQ(Util::Escape("\xE3\x81\x82"), "\\xE3\\x81\\x82");
  std::string line = "text\r\n\n";
  // All trailing line ends go in one call, and the result tells whether something was removed,
  // hence false the second time.
  EXPECT_TRUE(Util::ChopReturns(&line));
  EXPECT_EQ(line, "text");
  EXPECT_FALSE(Util::ChopReturns(&line));
}

TEST(UtilTest, RandomStaysInRange) {
  // A fixed seed keeps the thousand draws the same from run to run. The upper bound 10 is
  // exclusive.
  Util::SetRandomSeed(7);
  for (int i = 0; i < 1000; ++i) {
    const int r = Util::Random(10);
    EXPECT_GE(r, 0);
    EXPECT_LT(r, 10);
  }
}

}  // namespace
}  // namespace i18n_ikuro
