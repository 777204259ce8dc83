#include "translating/native_app/dictionary/word_cases.h"

#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

constexpr char kTable[] =
    "word-cases 1\n"
    "it\t8327\t22\t2\tu\n"
    "in\t18868\t39\t2\tscu\n"
    "not\t5598\t13\t9\ts\n"
    "gnu\t1\t0\t12\t-\n"
    "linux\t0\t2\t0\tc\n"
    "library\t13\t23\t0\ts\n"
    "version\t63\t0\t0\ts\n"
    "python\t0\t0\t0\tsc\n"
    "sony\t0\t0\t0\tc\n";

// What the rules read of a table: acronyms the dictionary writes in
// capitals and never small ("IT", not "IN", Indiana) or the text writes in
// capitals, names the text writes with their capital (more than
// twice as often as small), the dictionary's forms where the text is
// silent (a capitalised form makes a name), and nothing of a word the table
// lacks.
TEST(WordCasesTest, ReadsHowTheLanguageWritesItsWords) {
  const absl::StatusOr<WordCases> cases = WordCases::Parse(kTable);
  ASSERT_TRUE(cases.ok()) << cases.status();
  EXPECT_EQ(cases->size(), 9u);
  const struct {
    const char* word;
    absl::optional<bool> in_capitals;
    absl::optional<bool> capitalised;
  } kWords[] = {
      {"it", true, false},       {"in", false, false},     {"not", false, false},    {"gnu", true, true},
      {"linux", false, true},    {"library", false, false}, {"version", false, false},
      {"python", false, true},   {"sony", false, true},     {"house", absl::nullopt, absl::nullopt},
  };
  for (const auto& w : kWords) {
    EXPECT_EQ(cases->WrittenInCapitals(w.word), w.in_capitals) << w.word;
    EXPECT_EQ(cases->WrittenCapitalised(w.word), w.capitalised) << w.word;
  }
  const WordCase* in = cases->Find("in");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->small, 18868u);
  EXPECT_TRUE(in->listed_small && in->listed_capitals && in->listed_capitalised);
}

// A word the dictionary lists in small letters and never in capitals, and
// the text writes inside sentences but never in capitals, is written small
// alone: in capitals, more likely a usage text's placeholder ("LAST") than
// a name. Not a word the dictionary also lists in capitals ("RAM"), one the
// text once writes in capitals ("GNOME"), nor a form the dictionary does
// not list ("CUPS").
TEST(WordCasesTest, TellsWordsWrittenSmallAlone) {
  const absl::StatusOr<WordCases> cases = WordCases::Parse(
      "word-cases 1\n"
      "last\t324\t2\t0\ts\n"
      "library\t13\t23\t0\ts\n"
      "major\t62\t0\t0\tsc\n"
      "ram\t64\t5\t1\tscu\n"
      "gnome\t1\t0\t1\ts\n"
      "cups\t18\t0\t0\t-\n"
      "hp\t0\t0\t17\tu\n"
      "linux\t0\t2\t0\tc\n"
      "python\t0\t0\t0\tsc\n");
  ASSERT_TRUE(cases.ok()) << cases.status();
  const struct {
    const char* word;
    absl::optional<bool> small_alone;
  } kWords[] = {
      {"last", true},   {"library", true}, {"major", true},  {"ram", false},
      {"gnome", false}, {"cups", false},   {"hp", false},    {"linux", false},
      {"python", false}, {"house", absl::nullopt},
  };
  for (const auto& w : kWords) EXPECT_EQ(cases->WrittenSmallAlone(w.word), w.small_alone) << w.word;
}

// A bad table is refused with a message that says where, never read in
// part.
TEST(WordCasesTest, RefusesMalformedTables) {
  const struct {
    std::string text;
    const char* message;
  } kCases[] = {
      {"", "first line"},
      {"word-cases 2\nit\t1\t2\t3\ts\n", "first line"},
      {"word-cases 1\nit\t1\t2\t3\n", "bad line 2"},
      {"word-cases 1\nit\t1\t2\tx\ts\n", "bad line 2"},
      {"word-cases 1\nit\t-1\t2\t3\ts\n", "bad line 2"},
      {"word-cases 1\nit\t1\t2\t99999999999\ts\n", "bad line 2"},
      {"word-cases 1\n\t1\t2\t3\ts\n", "bad line 2"},
      {"word-cases 1\nit\t1\t2\t3\tsx\n", "bad line 2"},
      {"word-cases 1\nit\t1\t2\t3\tss\n", "bad line 2"},
      {"word-cases 1\nit\t1\t2\t3\t\n", "bad line 2"},
      {"word-cases 1\nit\t1\t2\t3\ts\nis\t1\t2\t3\ts\nit\t1\t2\t3\ts\n", "listed twice"},
      {"word-cases 1\nit\t1\t2\t3\ts\textra\n", "bad line 2"},
      {std::string("word-cases 1\n\xff\t1\t2\t3\ts\n"), "not UTF-8"},
      {std::string("word-cases 1\nit\t1\t2\t3\ts\0\n", 25), "bad line 2"},
  };
  for (const auto& c : kCases) {
    const absl::StatusOr<WordCases> cases = WordCases::Parse(c.text);
    ASSERT_FALSE(cases.ok()) << c.text;
    EXPECT_EQ(cases.status().code(), absl::StatusCode::kInvalidArgument) << c.text;
    EXPECT_THAT(cases.status().message(), ::testing::HasSubstr(c.message)) << c.text;
  }
  // Too large a table is refused by its size alone.
  const std::string large(kMaxWordCasesBytes + 1, 'a');
  const absl::StatusOr<WordCases> cases = WordCases::Parse(large);
  ASSERT_FALSE(cases.ok());
  EXPECT_THAT(cases.status().message(), ::testing::HasSubstr("bytes"));
}

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
