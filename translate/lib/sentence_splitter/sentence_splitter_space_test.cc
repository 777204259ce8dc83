// The space-and-abbreviation strategy.

#include <string>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "absl/strings/str_split.h"
#include "gtest/gtest.h"
#include "i18n/utf8/encoding_utils.h"
#include "i18n/utils/unicode_set.h"
#include "nlp/preproc/upp2/utf8_whitespace_delimiter.h"
#include "translate/lib/sentence_splitter/sentence_splitter.h"
#include "translate/lib/sentence_splitter/sentence_splitter_test_util.h"

namespace translate {
namespace sentence_splitter {
namespace {

using ::i18n::languages::Language;
namespace lang = ::i18n::languages;
using S = SentenceSplitter;

// Runs the space-and-abbreviation strategy over a table of short texts and checks its two word
// cutters on their own. Each row is fed straight to the strategy under its own flags, and the
// ranges that come back are rendered as one string, with sentences in angle brackets and the text
// between them bare, so that a single comparison covers both cuts and gaps. The flags are
// process-wide, so a row's settings have to be undone before the next one runs. The word cutter is
// held against absl::StrSplit as its reference, not against written-out results.
struct SpaceCase {
  const char* name;
  Language language;
  const char* text;
  const char* expected;
  // When true, a line feed is a word of its own and can open a sentence: "Hi.\nThere." gives "Hi."
  // and "\nThere." with no range between them.
  bool keep_newlines = false;
  // True turns off the tracking of quotes and parentheses, so the full stop in "(this. and that)"
  // breaks.
  bool break_inside_quotes = false;
  // When false, a number with a full stop still holds the break if the language has ordinal
  // periods or the number opens the sentence, as in "3. Day one."
  bool avoid_break_after_ordinals = true;
  // Counted in characters. At an end mark, a sentence this long drops its open quotes and
  // parentheses: `"One two three.` has 15 characters, so it breaks under a limit of 10 but stays
  // protected under 30.
  int long_sentence_limit = 1000;
};

// Rows are positional: one that sets a later option must spell out the options before it. Names
// must stay distinct once punctuation and spaces have become underscores, since they turn into
// test names.
const SpaceCase kSpaceCases[] = {
    {"abbreviation", lang::ENGLISH, "Mr. Smith came. He left.",
     "<Mr. Smith came.> <He left.>"},
    {"german abbreviation", lang::GERMAN, "Das ist z.B. gut. Ja.",
     "<Das ist z.B. gut.> <Ja.>"},
    {"abbreviation list of another language", lang::GERMAN,
     "Mr. Smith came.", "<Mr.> <Smith came.>"},
    {"question and exclamation", lang::ENGLISH, "Why? Because! Fine",
     "<Why?> <Because!> <Fine>"},
    {"two full stops", lang::ENGLISH, "Wait.. what... now", "<Wait.. what... now>"},
    {"vertical line", lang::ENGLISH, "one | two", "<one |> <two>"},
    {"semicolon", lang::ENGLISH, "one; two", "<one;> <two>"},
    {"semicolon of a character reference", lang::ENGLISH,
     "Tom &amp; Jerry, caf&eacute; &#233; &#xE9; R&amp;D; one &amp ; two &#; x",
     "<Tom &amp; Jerry, caf&eacute; &#233; &#xE9; R&amp;D;> <one &amp ;> <two &#;> <x>"},
    {"danda", lang::HINDI, "नमस्ते। आप कैसे हैं।", "<नमस्ते।> <आप कैसे हैं।>"},
    {"armenian colon", lang::ARMENIAN, "Բարեւ: Ինչպես ես:",
     "<Բարեւ:> <Ինչպես ես:>"},
    {"amharic double colon", lang::AMHARIC, "ሰላም:: ደህና ነህ::",
     "<ሰላም::> <ደህና ነህ::>"},
    {"colons elsewhere", lang::ENGLISH, "Note: this:: that", "<Note: this:: that>"},
    {"initial", lang::ENGLISH, "John F. Kennedy spoke. Yes.",
     "<John F. Kennedy spoke.> <Yes.>"},
    {"initial at the end", lang::ENGLISH, "Call A. Then B.", "<Call A. Then B.>"},
    {"citation", lang::ENGLISH, "It was shown.[12] Then more.",
     "<It was shown.[12]> <Then more.>"},
    {"citation inside parentheses", lang::ENGLISH,
     "(It was shown.[12] Then) more.", "<(It was shown.[12] Then) more.>"},

    // Quotes and parentheses.
    {"end mark inside quotes", lang::ENGLISH,
     "He said \"Stop. Now\" and left. Next.",
     "<He said \"Stop. Now\" and left.> <Next.>"},
    {"end mark inside parentheses", lang::ENGLISH,
     "See (this. and that) now. Next.", "<See (this. and that) now.> <Next.>"},
    {"quotes not tracked", lang::ENGLISH, "He said \"Stop. Now\" and left.",
     "<He said \"Stop.> <Now\" and left.>", false, true},
    {"parentheses not tracked", lang::ENGLISH, "See (this. and that) now.",
     "<See (this.> <and that) now.>", false, true},
    {"long sentence stops protecting", lang::ENGLISH,
     "\"One two three. Four\" five.", "<\"One two three.> <Four\" five.>",
     false, false, true, 10},
    {"long sentence limit not reached", lang::ENGLISH,
     "\"One two three. Four\" five.", "<\"One two three. Four\" five.>",
     false, false, true, 30},
    {"closing ASCII quote after the mark", lang::ENGLISH,
     "He said \"Stop.\" Then left.", "<He said \"Stop.\"> <Then left.>"},
    {"closing curly quote", lang::ENGLISH,
     "He said \u201CStop.\u201D Then left.",
     "<He said \u201CStop.\u201D> <Then left.>"},
    {"closing guillemet", lang::FRENCH, "Il dit \u00ABStop.\u00BB Puis.",
     "<Il dit \u00ABStop.\u00BB> <Puis.>"},
    {"closing apostrophe", lang::ENGLISH, "He said 'Stop.' Then.",
     "<He said 'Stop.'> <Then.>"},
    {"ASCII quote that opens", lang::ENGLISH, "Stop.\" Then go.",
     "<Stop.\" Then go.>"},
    {"quote state carries over", lang::ENGLISH,
     "\"Go.\u00BB Run. Stop\" now. End.",
     "<\"Go.\u00BB> <Run. Stop\" now.> <End.>"},
    {"closing parenthesis after the mark", lang::ENGLISH,
     "He left (see word.) Next one.", "<He left (see word.) Next one.>"},
    {"closing quote inside parentheses", lang::ENGLISH,
     "(He said 'Stop.' Then) go.", "<(He said 'Stop.' Then) go.>"},

    // Ordinals.
    {"ordinal", lang::ENGLISH, "On the 3. day we left.",
     "<On the 3. day we left.>"},
    {"ordinal breaks in english", lang::ENGLISH, "On the 3. day we left.",
     "<On the 3.> <day we left.>", false, false, false},
    {"ordinal breaks in spanish", lang::SPANISH, "El 3. día.",
     "<El 3.> <día.>", false, false, false},
    {"ordinal first in sentence", lang::ENGLISH, "3. Day one.",
     "<3. Day one.>", false, false, false},
    {"ordinal in german", lang::GERMAN, "Am 3. Tag gingen wir.",
     "<Am 3. Tag gingen wir.>", false, false, false},

    // White space.
    {"empty", lang::ENGLISH, "", ""},
    // Nothing is appended: the rest stays uncovered.
    {"white space only", lang::ENGLISH, " \t\n ", "!rest"},
    {"leading and trailing white space", lang::ENGLISH, "  Hi. There.  ",
     "  <Hi.> <There.>  "},
    {"newline between sentences", lang::ENGLISH, "Hi.\nThere.",
     "<Hi.>\n<There.>"},
    {"newline kept", lang::ENGLISH, "Hi.\nThere.", "<Hi.><\nThere.>", true},
    {"newlines inside a word kept", lang::ENGLISH, "Hi.\n\nThere now.",
     "<Hi.><\n\nThere now.>", true},
    {"ideographic space", lang::ENGLISH, "Hi.\u3000There.",
     "<Hi.>\u3000<There.>"},

    // Korean ellipsis.
    {"korean ellipsis", lang::KOREAN, "안녕\u2026잘 가.",
     "<안녕\u2026><잘 가.>"},
    {"korean ellipsis at word end", lang::KOREAN, "그래서\u2026 그렇다.",
     "<그래서\u2026> <그렇다.>"},
    {"korean ellipsis inside quotes", lang::KOREAN, "\"안녕\u2026잘\" 가.",
     "<\"안녕\u2026잘\" 가.>"},
    {"ellipsis elsewhere", lang::ENGLISH, "Well\u2026 fine.",
     "<Well\u2026 fine.>"},
};

class SpaceAbbreviationTest : public ::testing::TestWithParam<SpaceCase> {};

// Calls the strategy without the dispatcher, so the row's language is used as given and white
// space alone yields no range at all.
TEST_P(SpaceAbbreviationTest, SplitsAsExpected) {
  const SpaceCase& c = GetParam();
  // Puts the flags back when the test ends, whatever the row set.
  absl::FlagSaver saver;
  absl::SetFlag(&FLAGS_break_sentence_inside_quotes_and_parentheses,
                c.break_inside_quotes);
  absl::SetFlag(&FLAGS_avoid_break_after_ordinals,
                c.avoid_break_after_ordinals);
  absl::SetFlag(&FLAGS_long_sentence_limit, c.long_sentence_limit);
  SentenceSplitterOptions options;
  options.keep_newlines = c.keep_newlines;
  std::vector<S::Range> ranges;
  // The ranges hold only lengths and types; their positions follow from adding up the lengths from
  // the start of the text.
  S::BreakTextImpl_SpaceAbbreviation(options, c.text, c.language, &ranges);
  EXPECT_EQ(Render(c.text, ranges), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpaceAbbreviationTest, ::testing::ValuesIn(kSpaceCases),
    [](const ::testing::TestParamInfo<SpaceCase>& info) {
      // Googletest accepts only letters, digits and underscores in these names, so "german
      // abbreviation" becomes "german_abbreviation".
      std::string name = info.param.name;
      for (char& ch : name) {
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // may hold.
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST(SplitKoreanWordsTest, CutsAfterEveryEllipsis) {
  const std::vector<absl::string_view> words = {
      "a\u2026b\u2026c", "\u2026x", "y\u2026", "plain", "\u2026"};
  EXPECT_EQ(S::SplitKoreanWordsOnNonSpaceDelimiters(words),
            (std::vector<absl::string_view>{"a\u2026", "b\u2026", "c",
                                            "\u2026", "x", "y\u2026", "plain",
                                            "\u2026"}));
}

// The strategy's words are the pieces that the word delimiter cuts: every
// white-space character of its sets (and LF by the option) between,
// before, after and next to letters of one to four bytes.
TEST(SplitWordsTest, CutsWhereTheWhitespaceDelimiterCuts) {
  // Taken from the full set for both settings of keep_newlines, so characters that count as white
  // space in only one of them are tried under both.
  std::vector<std::string> spaces;
  const icu::UnicodeSet& set = i18n_utils::Whitespace()->icu_set();
  for (int32_t r = 0; r < set.getRangeCount(); ++r) {
    // ICU ranges include their last character, hence <=.
    for (UChar32 c = set.getRangeStart(r); c <= set.getRangeEnd(r); ++c) {
      const char32 code_point = c;
      spaces.push_back(EncodingUtils::EncodeAsUTF8(&code_point, 1));
    }
  }
  // Without this check an empty set would let the loops below pass without comparing anything.
  ASSERT_GT(spaces.size(), 10u);
  // Characters beside white space: one to four bytes, with lead bytes that
  // white space shares.
  const char* const kLetters[] = {"a", "\u00E9", "\u2010", "\u3001",
                                  "\u1681", "\U0001F600", ""};
  for (bool keep_newlines : {false, true}) {
    for (const std::string& space : spaces) {
      // The empty letter puts white space at the very start of the text and leaves the line feed
      // directly beside other white space.
      for (const char* letter : kLetters) {
        // One text covers a single space, a doubled space, a line feed between letters and a
        // trailing space.
        const std::string text = std::string(letter) + space + "x" + space +
                                 space + letter + "\n" + letter + space;
        // SkipEmpty drops the empty pieces around neighbouring delimiters, which matches a cutter
        // that reports only maximal runs. The pieces are views, so `text` has to outlive them.
        const std::vector<absl::string_view> expected = absl::StrSplit(
            text, nlp::upp2::UTF8WhitespaceDelimiter(keep_newlines),
            absl::SkipEmpty());
        EXPECT_EQ(S::SplitWords(text, keep_newlines), expected)
            << "'" << text << "' " << keep_newlines;
      }
    }
  }
}

}  // namespace
}  // namespace sentence_splitter
}  // namespace translate
