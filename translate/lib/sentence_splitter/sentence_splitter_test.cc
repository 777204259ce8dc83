// The entry points: repair, dispatch, the forced cut and the result forms.

#include "translate/lib/sentence_splitter/sentence_splitter.h"

#include <string>
#include <thread>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "absl/status/status.h"
#include "absl/strings/str_join.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/utf8/encoding_utils.h"
#include "translate/lib/sentence_splitter/sentence_splitter_test_util.h"

namespace translate {
namespace sentence_splitter {
namespace {

using ::i18n::languages::Language;
using ::testing::ElementsAre;
using ::testing::Pair;
namespace lang = ::i18n::languages;
using S = SentenceSplitter;
using translating::util::SentenceSplitterInput;
using translating::util::SentenceSplitterOutput;

// Exercises the public entry points from raw text to each form of result: typed ranges, views,
// strings, flag pairs and protos. The helper here turns typed ranges into one marked string for
// the dispatch and repair tests; the others look at the results directly. Together they pin down
// that the language and the script of the text choose the rules, that ranges cover the whole
// input, and that results show the caller's own bytes even where broken UTF-8 was repaired for
// reading. Tests that change flags save and restore them.
std::string Split(absl::string_view text, Language language) {
  std::vector<S::Range> ranges;
  S::BreakTextWithType(text, language, &ranges);
  return Render(text, ranges);
}

TEST(SentenceSplitterTest, DispatchesByLanguage) {
  // Repeating a text under another language shows what decides. The Khmer greeting splits under
  // KHMER but stays whole under THAI, and the ideographic full stop ends a sentence for Chinese
  // but not for English. White space alone is a gap for English and Thai but a sentence for
  // Chinese.
  const struct {
    Language language;
    const char* text;
    const char* expected;
  } cases[] = {
      {lang::ENGLISH, "Mr. Smith came. He left.", "<Mr. Smith came.> <He left.>"},
      // Thai written in Latin letters follows the English rules.
      {lang::THAI, "Mr. Smith came. He left.", "<Mr. Smith came.> <He left.>"},
      {lang::THAI, "สวัสดีครับทุกท่าน วันนี้อากาศดีมาก",
       "<สวัสดีครับทุกท่าน> <วันนี้อากาศดีมาก>"},
      // Khmer and Lao have their own languages, split at white space.
      {lang::KHMER, "សួស្តី។ អរគុណ", "<សួស្តី។> <អរគុណ>"},
      {lang::THAI, "សួស្តី។ អរគុណ", "<សួស្តី។ អរគុណ>"},
      {lang::LAOTHIAN, "ສະບາຍດີທຸກຄົນໃນບ້ານ ຂອບໃຈຫຼາຍໆເດີ້ເພື່ອນ",
       "<ສະບາຍດີທຸກຄົນໃນບ້ານ ຂອບໃຈຫຼາຍໆເດີ້ເພື່ອນ>"},
      {lang::CHINESE, "你好。我很好。", "<你好。><我很好。>"},
      {lang::CHINESE_T, "你好。我很好。", "<你好。><我很好。>"},
      {lang::JAPANESE, "はい。いいえ。", "<はい。><いいえ。>"},
      {lang::ENGLISH, "你好。我很好。", "<你好。我很好。>"},
      {lang::KOREAN, "안녕\u2026잘 가.", "<안녕\u2026><잘 가.>"},
      {lang::UNKNOWN_LANGUAGE, "It is 5 p.m. now. Yes.",
       "<It is 5 p.m. now.> <Yes.>"},
      // Empty and white-space-only texts.
      {lang::ENGLISH, "", ""},
      {lang::ENGLISH, " \t ", " \t "},
      {lang::THAI, "  ", "  "},
      {lang::CHINESE, " \t ", "< \t >"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Split(c.text, c.language), c.expected)
        << c.language << " " << c.text;
  }
}

// The rendered form cannot tell a zero-length range from no range, so the ranges are checked
// directly.
TEST(SentenceSplitterTest, EmptyTextGivesOneBetweenRange) {
  std::vector<S::Range> ranges;
  S::BreakTextWithType("", lang::ENGLISH, &ranges);
  EXPECT_THAT(ranges, ElementsAre(Pair(0, S::kBetweenSentences)));
  // Starts with an old entry to show that the call clears the output.
  std::vector<absl::string_view> views = {"stale"};
  S::BreakTextWithStringPiece("", lang::ENGLISH, &views);
  EXPECT_TRUE(views.empty());
}

// The literal is broken after \xFF because a hex escape runs on through following hex digits and
// would swallow the "ad".
TEST(SentenceSplitterTest, InvalidUtf8IsRepairedButViewsShowTheCallersBytes) {
  // "\xE4\xBD" is a cut-off character; "\xFF" is never valid.
  const std::string text = "B\xFF" "ad byte. Cut \xE4\xBDx. End.";
  std::vector<absl::string_view> views;
  S::BreakTextWithStringPiece(text, lang::ENGLISH, &views);
  EXPECT_THAT(views, ElementsAre("B\xFF" "ad byte.", "Cut \xE4\xBDx.", "End."));
  // The views must point into `text` itself; a view into a repaired copy would dangle once that
  // copy was gone.
  for (absl::string_view view : views) {
    EXPECT_GE(view.data(), text.data());
    EXPECT_LE(view.data() + view.size(), text.data() + text.size());
  }
  // A lone continuation byte reads as "?", which ends a sentence.
  std::vector<std::string> strings;
  S::BreakText("Yes\x80 no.", lang::ENGLISH, &strings);
  // The repaired reading decides where to cut, but the string returned still holds the original
  // byte.
  EXPECT_THAT(strings, ElementsAre("Yes\x80", "no."));
  // Chinese text with broken bytes is covered whole.
  const std::string chinese = "你\xFF好。\xE5我";
  EXPECT_EQ(Split(chinese, lang::CHINESE), "<你\xFF好。><\xE5我>");
}

TEST(SentenceSplitterTest, ResultForms) {
  const absl::string_view text = "  One. Two.  ";
  std::vector<std::pair<int, bool>> flags;
  S::BreakText(text, lang::ENGLISH, &flags);
  // Lengths are in bytes and add up to the whole text: 2 + 4 + 1 + 4 + 2 = 13. The flag is true
  // for a sentence.
  EXPECT_THAT(flags, ElementsAre(Pair(2, false), Pair(4, true), Pair(1, false),
                                 Pair(4, true), Pair(2, false)));

  std::vector<std::string> strings = {"stale"};
  S::BreakText(text, lang::ENGLISH, &strings);
  EXPECT_THAT(strings, ElementsAre("One.", "Two."));

  SentenceSplitterOptions options;
  options.language_code = "en-US";
  EXPECT_THAT(S::Split(options, text), ElementsAre("One.", "Two."));
  EXPECT_THAT(S::SplitWithTypes(options, text),
              ElementsAre(Pair("  ", S::kBetweenSentences),
                          Pair("One.", S::kSentenceText),
                          Pair(" ", S::kBetweenSentences),
                          Pair("Two.", S::kSentenceText),
                          Pair("  ", S::kBetweenSentences)));

  // Options name the language in any accepted form and may keep newlines.
  options.language_code = "zh_Hant_TW";
  options.keep_newlines = true;
  // With newlines kept, the line feed opens the second sentence instead of forming a range between
  // the two.
  EXPECT_THAT(S::SplitWithTypes(options, "好。\n好。"),
              ElementsAre(Pair("好。", S::kSentenceText),
                          Pair("\n好。", S::kSentenceText)));
}

TEST(SentenceSplitterDeathTest, NullOutputStops) {
  // The cast picks one overload of BreakText; a bare nullptr would fit the pair form as well.
  EXPECT_DEATH(S::BreakText("a", lang::ENGLISH,
                            static_cast<std::vector<std::string>*>(nullptr)),
               "output");
  EXPECT_DEATH(S::BreakTextWithStringPiece("a", lang::ENGLISH, nullptr),
               "output");
}

TEST(SentenceSplitterTest, ForcedCutOfLongSentences) {
  absl::FlagSaver saver;
  absl::SetFlag(&FLAGS_force_breaking_long_sentences, true);
  absl::SetFlag(&FLAGS_long_sentence_limit, 1000);

  auto lengths_in_characters = [](absl::string_view text) {
    std::vector<absl::string_view> views;
    S::BreakTextWithStringPiece(text, lang::ENGLISH, &views);
    std::vector<int> lengths;
    for (absl::string_view view : views) {
      lengths.push_back(EncodingUtils::UTF8StrLen(view));
    }
    return lengths;
  };

  std::string long_sentence;
  // A single word of 2,500 characters without an end mark or white space, so only the forced cut
  // can divide it.
  for (int i = 0; i < 2500; ++i) long_sentence += "\u00E9";
  EXPECT_THAT(lengths_in_characters(long_sentence),
              ElementsAre(1000, 1000, 500));
  // 1,000 bytes but 500 characters: not cut.
  EXPECT_THAT(lengths_in_characters(long_sentence.substr(0, 1000)),
              ElementsAre(500));
  // Short sentences and the space between them stay as they are.
  std::vector<S::Range> ranges;
  S::BreakTextWithType(long_sentence + ". Short.", lang::ENGLISH, &ranges);
  // The first two pieces are 1,000 characters of two bytes each; the third is 500 such characters
  // plus the full stop, 1,001 bytes. Forced cuts leave no range between pieces, unlike the real
  // sentence break before "Short."
  EXPECT_THAT(ranges, ElementsAre(Pair(2000, S::kSentenceText),
                                  Pair(2000, S::kSentenceText),
                                  Pair(1001, S::kSentenceText),
                                  Pair(1, S::kBetweenSentences),
                                  Pair(6, S::kSentenceText)));

  // A limit below 1 is refused: the default applies.
  absl::SetFlag(&FLAGS_long_sentence_limit, 0);
  EXPECT_THAT(lengths_in_characters(long_sentence),
              ElementsAre(1000, 1000, 500));

  absl::SetFlag(&FLAGS_force_breaking_long_sentences, false);
  absl::SetFlag(&FLAGS_long_sentence_limit, 10);
  // With forcing off, even a limit of 10 cuts nothing: the limit alone only affects how long
  // quotes and parentheses protect.
  EXPECT_THAT(lengths_in_characters(long_sentence), ElementsAre(2500));
}

TEST(SentenceSplitterTest, BreakTextPassedByProto) {
  SentenceSplitterInput input;
  input.set_text("One. Two.");
  input.set_language_code("en");
  SentenceSplitterOutput output = S::BreakTextPassedByProto(input);
  // The message must have its required fields set, or it could not be serialized normally.
  EXPECT_TRUE(output.IsInitialized());
  EXPECT_EQ(output.status().code(), 0);
  ASSERT_EQ(output.range_size(), 3);
  EXPECT_EQ(output.range(0).length(), 4);
  EXPECT_EQ(output.range(0).type(), SentenceSplitterOutput::SENTENCE_TEXT);
  EXPECT_EQ(output.range(1).length(), 1);
  EXPECT_EQ(output.range(1).type(), SentenceSplitterOutput::BETWEEN_SENTENCES);
  EXPECT_EQ(output.range(2).type(), SentenceSplitterOutput::SENTENCE_TEXT);

  input.set_language_code("not a code");
  output = S::BreakTextPassedByProto(input);
  // An unknown code is reported in the status, with no ranges, instead of falling back to some
  // language.
  EXPECT_EQ(output.status().code(),
            static_cast<int>(absl::StatusCode::kInvalidArgument));
  EXPECT_EQ(output.status().message(), "Unknown language code: not a code");
  EXPECT_EQ(output.range_size(), 0);

  // The message survives its wire form.
  SentenceSplitterOutput copy;
  ASSERT_TRUE(copy.ParseFromString(output.SerializeAsString()));
  EXPECT_EQ(copy.status().message(), output.status().message());
}

TEST(SentenceSplitterTest, SplitsFromSeveralThreadsAtOnce) {
  const std::string text = "Mr. Smith came. He left. 你好。";
  // Sized before any thread starts, so each thread writes its own element without a lock and the
  // vector never reallocates.
  std::vector<std::string> results(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i) {
    // `i` is captured by value because the loop goes on changing it; `results` and `text` may be
    // references because the threads are joined before either goes away.
    threads.emplace_back([&results, &text, i] {
      std::vector<std::string> sentences;
      S::BreakText(text, i % 2 ? lang::ENGLISH : lang::GERMAN, &sentences);
      results[i] = absl::StrJoin(sentences, "|");
    });
  }
  // All writes must be finished before the results are read below.
  for (std::thread& thread : threads) thread.join();
  for (size_t i = 0; i < results.size(); ++i) {
    // Odd threads use English, where "Mr." is an abbreviation; even ones use German, whose list
    // lacks it, so mixed-up language data would show as a wrong first cut.
    EXPECT_EQ(results[i], i % 2 ? "Mr. Smith came.|He left.|你好。"
                                : "Mr.|Smith came.|He left.|你好。")
        << i;
  }
}

}  // namespace
}  // namespace sentence_splitter
}  // namespace translate
