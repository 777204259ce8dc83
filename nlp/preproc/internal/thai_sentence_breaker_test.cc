/*
 * Tests the sentence breaker from the bottom up: first the character predicates, then each
 * boundary rule on pairs of chunks, then the full-stop option, and last Break on whole texts. Most
 * tests run a table of inputs with expected answers and print the failing case. The shared chunks
 * are chosen by their length in characters, since the rules turn on lengths, so editing one can
 * change which branch a case reaches.
 */
#include "nlp/preproc/internal/thai_sentence_breaker.h"

#include <string>

#include "gtest/gtest.h"

namespace {

// Thai chunks with their lengths in characters.
constexpr char kLong17[] = "สวัสดีครับทุกท่าน";
// Vowel signs and tone marks count as characters of their own in these lengths.
constexpr char kLong16[] = "วันนี้อากาศดีมาก";
// The smallest length that is no longer short; one character less would move its cases to the
// other branch of "noneshort".
constexpr char kExactly13[] = "ขอบคุณมากครับ";
// Stays short with a mark added, at 5 characters.
constexpr char kShort4[] = "ครับ";

std::string Cat(const std::string& a, const std::string& b) { return a + b; }

TEST(ThaiSentenceBreakerTest, CharacterTests) {
  const ThaiSentenceBreaker breaker;
  // Together with the 12-character text below, this pins the limit from both sides.
  EXPECT_FALSE(breaker.IsShort(kExactly13));
  EXPECT_TRUE(breaker.IsShort("กขคงจฉชซฌญฎฏ"));  // 12
  EXPECT_TRUE(breaker.IsShort(""));
  for (const char* text : {"(a", ")", "[x", "]", "{", "}"}) {
    EXPECT_TRUE(breaker.IsParen(text)) << text;
  }
  // The bracket must come first and be ASCII: "a(" begins with a letter, and U+FF08 is the
  // fullwidth parenthesis.
  for (const char* text : {"", "a(", "<x", "\uFF08"}) {
    EXPECT_FALSE(breaker.IsParen(text)) << text;
  }

  // The three answers nest: a full stop is also a sentence end, and a sentence end is also
  // punctuation. The comma and the closing quote show that the reverse does not hold.
  const struct {
    const char* text;
    bool sentence_end;
    bool punctuation;
    bool period;
  } ends[] = {
      {"", false, false, false},
      {"ก.", true, true, true},
      {"ก!", true, true, false},
      {"ก;", true, true, false},
      {"ก?", true, true, false},
      {"ก,", false, true, false},
      {"ก\\", false, false, false},  // the backslash is left out
      {"ก[", false, true, false},
      {"ก]", false, true, false},
      {"ก~", false, true, false},
      {"ก\u00BF", false, true, false},
      {"ก\u00D7", false, true, false},
      {"ก\u00F7", false, true, false},
      {"ก\u201D", false, true, false},
      {"ก\u203A", false, true, false},
      {"ก\u2026", false, false, false},
      {"กข", false, false, false},
      {"ก1", false, false, false},
  };
  for (const auto& c : ends) {
    EXPECT_EQ(breaker.EndsWithSentenceEnd(c.text), c.sentence_end) << c.text;
    EXPECT_EQ(breaker.EndsWithPunctuation(c.text), c.punctuation) << c.text;
    EXPECT_EQ(breaker.EndsWithPeriod(c.text), c.period) << c.text;
  }

  EXPECT_TRUE(breaker.ContainsApplicableLetter("abc ก"));
  EXPECT_TRUE(breaker.ContainsApplicableLetter("ສະບາຍດີ"));     // Lao
  EXPECT_TRUE(breaker.ContainsApplicableLetter("សួស្តី"));       // Khmer
  EXPECT_TRUE(breaker.ContainsApplicableLetter("မင်္ဂလာပါ"));    // Myanmar
  // Latin and Chinese letters and Arabic-Indic digits lie outside the set, so a pair of such units
  // is split without asking a rule.
  EXPECT_FALSE(breaker.ContainsApplicableLetter("hello 中文 ١٢"));
  EXPECT_TRUE(breaker.HasStrategy("noneshort", "x_noneshort_add_periods"));
  EXPECT_FALSE(breaker.HasStrategy("after25ng", "noneshort"));
}

TEST(ThaiSentenceBreakerTest, ShouldBeBrokenNoneShort) {
  const ThaiSentenceBreaker breaker;
  // The pair of 13-character chunks has no mark at all, so it breaks just because both sides count
  // as long. The empty chunks give false on either side, before any length is looked at.
  const struct {
    std::string left;
    std::string right;
    bool broken;
  } cases[] = {
      // Both long: a break unless the left ends in punctuation that is no
      // sentence end.
      {kLong17, kLong16, true},
      {Cat(kLong17, ","), kLong16, false},
      {Cat(kLong17, "."), kLong16, true},
      {Cat(kLong17, "\u201D"), kLong16, false},
      // Either short: only after . ! ; ?, and not after a short left chunk
      // ending in a full stop.
      {kShort4, kLong16, false},
      {Cat(kShort4, "?"), kLong16, true},
      {Cat(kShort4, "!"), kLong16, true},
      {Cat(kShort4, "."), kLong16, false},
      {Cat(kLong17, "."), kShort4, true},
      {kLong17, kShort4, false},
      {kExactly13, kExactly13, true},
      {"", kLong16, false},
      {kLong17, "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(breaker.ShouldBeBroken(c.left, c.right, "noneshort"), c.broken)
        << c.left << " | " << c.right;
  }
}

TEST(ThaiSentenceBreakerTest, ShouldBeBrokenAfter25ng) {
  const ThaiSentenceBreaker breaker;
  // The right chunk is short in these cases and a break still happens, which shows that this rule
  // measures the left one alone. The bracket case uses the same 9 characters as the first, so the
  // bracket by itself turns the answer.
  const struct {
    std::string left;
    std::string right;
    bool broken;
  } cases[] = {
      {"กขคงจฉชซฌ", kShort4, true},    // 9 characters
      {"กขคงจฉชซ", kShort4, false},    // 8 characters
      {"กขคงจฉชซฌ", "(ก", false},      // a bracket follows
      {"กขคงจฉชซฌ,", kShort4, false},  // punctuation that ends nothing
      {"กขคงจฉชซฌ.", kShort4, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(breaker.ShouldBeBroken(c.left, c.right, "after25ng"), c.broken)
        << c.left << " | " << c.right;
  }
}

TEST(ThaiSentenceBreakerDeathTest, UnknownStrategyStops) {
  const ThaiSentenceBreaker breaker;
  // Both chunks must be non-empty, or the call would return false before reading the strategy. The
  // statement runs in a child process, whose error output must match the message.
  EXPECT_DEATH(breaker.ShouldBeBroken(kLong17, kLong16, "other"),
               "Unrecognized Thai reordering strategy: other");
}

TEST(ThaiSentenceBreakerTest, ShouldAddPeriodAfter) {
  const ThaiSentenceBreaker breaker;
  // The tokens are joined to "สวัสดีครับ", which ends in no mark, so a full stop is due.
  TextUnit thai;
  thai.AppendToken("สวัสดี");
  thai.AppendToken("ครับ");
  // The question mark is a token of its own, yet it ends the joined text "ไหม?" and so suppresses
  // the full stop.
  TextUnit question;
  question.AppendToken("ไหม");
  question.AppendToken("?");
  // No tokens give an empty text, which gets no full stop even with the option on.
  TextUnit empty;
  EXPECT_TRUE(breaker.ShouldAddPeriodAfter(thai, "noneshort_add_periods"));
  EXPECT_FALSE(breaker.ShouldAddPeriodAfter(thai, "noneshort"));
  EXPECT_FALSE(breaker.ShouldAddPeriodAfter(question, "add_periods"));
  EXPECT_FALSE(breaker.ShouldAddPeriodAfter(empty, "add_periods"));
}

TEST(ThaiSentenceBreakerTest, BreakJoinsUnitsIntoSentences) {
  const ThaiSentenceBreaker breaker;
  // Units: a long Thai line, another long one, a short one, and two Latin
  // lines.
  PreProcText input(absl::string_view(
      std::string(kLong17) + "\t" + kLong16 + "\t" + kShort4 + "\tab\tcd"));
  // An added full stop is a separate token, so it shows up after a space, as in "cd .". The last
  // row names no boundary rule, which works because without merge none is consulted; with merge
  // the same strategy would stop the process.
  const struct {
    const char* strategy;
    bool merge;
    const char* sentences;  // GetString(" ", "|")
  } cases[] = {
      // long|long breaks; long|short and short|Latin do not (left ends in
      // no mark); Latin|Latin always breaks.
      {"noneshort", true,
       "สวัสดีครับทุกท่าน|วันนี้อากาศดีมาก ครับ ab|cd"},
      {"noneshort_add_periods", true,
       "สวัสดีครับทุกท่าน .|วันนี้อากาศดีมาก ครับ ab .|cd ."},
      {"noneshort", false,
       "สวัสดีครับทุกท่าน|วันนี้อากาศดีมาก|ครับ|ab|cd"},
      {"add_periods", false,
       "สวัสดีครับทุกท่าน .|วันนี้อากาศดีมาก .|ครับ .|ab .|cd ."},
  };
  for (const auto& c : cases) {
    // Starts with content of its own, so the comparison fails if Break appends to the output
    // instead of clearing it.
    PreProcText output(absl::string_view("stale"));
    breaker.Break(input, c.strategy, c.merge, &output);
    EXPECT_EQ(output.GetString(" ", "|"), c.sentences)
        << c.strategy << " merge=" << c.merge;
  }

  // Tokens are rebuilt from their text alone.
  PreProcText raw;
  // The raw text and the three flags are all the opposite of what is expected below, so any of
  // them carried over from the input would be noticed.
  raw.AppendNewUnit()->AppendToken("ก", "RAW", false, true, true);
  PreProcText output;
  breaker.Break(raw, "noneshort", true, &output);
  const Token* token = output.GetUnit(0)->GetConstToken(0);
  EXPECT_EQ(token->raw_string_, "ก");
  EXPECT_TRUE(token->space_before_);
  EXPECT_FALSE(token->no_space_after_);
  EXPECT_FALSE(token->zwsp_before_);

  PreProcText none;
  // The output still holds the unit from the call before, so a count of 0 shows that it is cleared
  // even when there is nothing to copy.
  breaker.Break(none, "noneshort", true, &output);
  EXPECT_EQ(output.NUnits(), 0);
}

}  // namespace
