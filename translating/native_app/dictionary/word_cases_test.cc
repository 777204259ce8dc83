#include "translating/native_app/dictionary/word_cases.h"

#include <cstring>
#include <memory>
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
  const absl::optional<WordCase> in = cases->Find("in");
  ASSERT_TRUE(in.has_value());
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

// A bad table is refused with a message that names its line, never read
// in part; so is one that lists no words, as a table whose writer lost its
// text would.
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
      {"word-cases 1\nit\t1\t2\t4294967296\ts\n", "bad line 2"},
      {"word-cases 1\nit\t+1\t2\t3\ts\n", "bad line 2"},
      {"word-cases 1\nit\t1 \t2\t3\ts\n", "bad line 2"},
      {"word-cases 1\nit\t1\t\t3\ts\n", "bad line 2"},
      {"word-cases 1\n\t1\t2\t3\ts\n", "bad line 2"},
      {"word-cases 1\nit\t1\t2\t3\tsx\n", "bad line 2"},
      {"word-cases 1\nit\t1\t2\t3\tss\n", "bad line 2"},
      {"word-cases 1\nit\t1\t2\t3\t\n", "bad line 2"},
      {"word-cases 1\nit\t1\t2\t3\ts\textra\n", "bad line 2"},
      {std::string("word-cases 1\nit\t1\t2\t3\ts\0\n", 25), "bad line 2"},
      // The first bad line of several, after an empty one, whatever the
      // order of the words.
      {"word-cases 1\nzu\t1\t2\t3\ts\n\nit\t1\t2\n", "bad line 4"},
      {"word-cases 1\nzu\t1\t2\t3\ts\nit\t1\t2\t3\tq\nat\t1\n", "bad line 3"},
      {std::string("word-cases 1\nit\t1\t2\t3\ts\n\xff\t1\t2\t3\ts\n"), "line 3 is not UTF-8"},
      {std::string("word-cases 1\nit\t1\t2\t3\ts\ncaf\xc3\t1\t2\t3\ts\n"),
       "line 3 is not UTF-8"},
      // A word twice, next to each other or apart, in order or not.
      {"word-cases 1\nis\t1\t2\t3\ts\nit\t1\t2\t3\ts\nit\t1\t2\t3\ts\n",
       "a word is listed twice, on lines 3 and 4"},
      {"word-cases 1\nit\t1\t2\t3\ts\nis\t1\t2\t3\ts\n\r\nit\t1\t2\t3\ts\n",
       "a word is listed twice, on lines 2 and 5"},
      {"word-cases 1\n", "lists no words"},
      {"word-cases 1\r\n\r\n\n", "lists no words"},
  };
  for (const auto& c : kCases) {
    const absl::StatusOr<WordCases> cases = WordCases::Parse(c.text);
    ASSERT_FALSE(cases.ok()) << c.text;
    EXPECT_EQ(cases.status().code(), absl::StatusCode::kInvalidArgument) << c.text;
    EXPECT_THAT(std::string(cases.status().message()),
                ::testing::AllOf(::testing::StartsWith("word cases: "),
                                 ::testing::HasSubstr(c.message)))
        << c.text;
  }
  // Too large a table is refused by its size alone.
  const std::string large(kMaxWordCasesBytes + 1, 'a');
  const absl::StatusOr<WordCases> cases = WordCases::Parse(large);
  ASSERT_FALSE(cases.ok());
  EXPECT_THAT(cases.status().message(), ::testing::HasSubstr("bytes"));
}

std::shared_ptr<const tolvane::device::mt::embedded::FileHandle> InMemory(std::string bytes) {
  return std::make_shared<tolvane::device::mt::embedded::StringFileHandle>(std::move(bytes));
}

// The index a table makes is laid out as the header says, holds its words
// and nothing else a word, whatever the order of the table's lines, and
// read in place it answers as the table: each word's counts and forms, and
// nothing of a word it does not hold.
TEST(WordCaseIndexTest, TheIndexOfATableAnswersAsTheTable) {
  const absl::StatusOr<WordCases> table = WordCases::Parse(kTable);
  ASSERT_TRUE(table.ok()) << table.status();
  const std::string bytes(table->index());
  const std::string words = "gnuinitlibrarylinuxnotpythonsonyversion";
  EXPECT_EQ(bytes.substr(0, 8), "wcasidx1");
  EXPECT_EQ(bytes.size(), 16 + 9 * 17 + words.size());
  EXPECT_EQ(bytes.substr(16 + 9 * 17), words);
  // "in", the second word: its end, counts and forms.
  uint32_t numbers[4];
  std::memcpy(&numbers[0], bytes.data() + 16 + 4, 4);
  std::memcpy(&numbers[1], bytes.data() + 16 + 9 * 4 + 12, 12);
  EXPECT_EQ(numbers[0], 5u);
  EXPECT_EQ(numbers[1], 18868u);
  EXPECT_EQ(numbers[2], 39u);
  EXPECT_EQ(numbers[3], 2u);
  EXPECT_EQ(bytes[16 + 9 * 16 + 1], 1 | 2 | 4);

  // The lines in another order, with "\r\n" and empty lines, make the
  // same index.
  const absl::StatusOr<WordCases> reordered = WordCases::Parse(
      "word-cases 1\r\n"
      "version\t63\t0\t0\ts\r\n"
      "sony\t0\t0\t0\tc\r\n"
      "\r\n"
      "it\t8327\t22\t2\tu\r\n"
      "python\t0\t0\t0\tsc\r\n"
      "gnu\t1\t0\t12\t-\r\n"
      "library\t13\t23\t0\ts\r\n"
      "in\t18868\t39\t2\tucs\r\n"
      "not\t5598\t13\t9\ts\r\n"
      "linux\t0\t2\t0\tc");
  ASSERT_TRUE(reordered.ok()) << reordered.status();
  EXPECT_EQ(reordered->index(), bytes);

  const absl::StatusOr<WordCases> index = WordCases::ReadIndex(InMemory(bytes));
  ASSERT_TRUE(index.ok()) << index.status();
  EXPECT_EQ(index->size(), 9u);
  EXPECT_EQ(index->small_total(), table->small_total());
  EXPECT_EQ(index->small_total(), 8327u + 18868 + 5598 + 1 + 13 + 63);
  for (const char* word : {"it", "in", "not", "gnu", "linux", "library", "version", "python",
                           "sony", "", "i", "ix", "gn", "gnus", "zz", "versions", "a"}) {
    SCOPED_TRACE(word);
    const absl::optional<WordCase> in_table = table->Find(word);
    const absl::optional<WordCase> in_index = index->Find(word);
    ASSERT_EQ(in_table.has_value(), in_index.has_value());
    if (!in_table) continue;
    EXPECT_EQ(in_index->small, in_table->small);
    EXPECT_EQ(in_index->capitalised, in_table->capitalised);
    EXPECT_EQ(in_index->capitals, in_table->capitals);
    EXPECT_EQ(in_index->listed_small, in_table->listed_small);
    EXPECT_EQ(in_index->listed_capitalised, in_table->listed_capitalised);
    EXPECT_EQ(in_index->listed_capitals, in_table->listed_capitals);
    EXPECT_EQ(index->WrittenInCapitals(word), table->WrittenInCapitals(word));
    EXPECT_EQ(index->WrittenCapitalised(word), table->WrittenCapitalised(word));
    EXPECT_EQ(index->WrittenSmallAlone(word), table->WrittenSmallAlone(word));
  }
}

// A damaged index is refused with what is wrong with it, never read
// outside its bytes.
TEST(WordCaseIndexTest, RefusesDamagedIndexes) {
  const std::string good(
      WordCases::Parse("word-cases 1\nin\t1\t2\t3\ts\nit\t4\t5\t6\tu\nnot\t7\t8\t9\t-\n")
          ->index());
  ASSERT_TRUE(WordCases::ReadIndex(InMemory(good)).ok());
  // The parts of the good index: three words.
  const size_t ends = 16;
  const size_t forms = ends + 3 * 16;
  const size_t words = forms + 3;
  auto with = [&good](size_t at, absl::string_view bytes) {
    std::string damaged = good;
    damaged.replace(at, bytes.size(), bytes.data(), bytes.size());
    return damaged;
  };
  auto u32 = [](uint32_t value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof(value));
  };
  const struct {
    const char* name;
    std::string bytes;
    const char* message;
  } kCases[] = {
      {"empty", "", "it does not start with its header"},
      {"short header", good.substr(0, 15), "it does not start with its header"},
      {"the word class index's magic", with(0, "wcindex1"), "it does not start with its header"},
      {"truncated", good.substr(0, good.size() - 1), "bytes, not the"},
      {"bytes after", good + "x", "bytes, not the"},
      {"more words", with(8, u32(4)), "bytes, not the"},
      {"all the words a u32 counts", with(8, u32(0xffffffff)), "bytes, not the"},
      {"more word bytes", with(12, u32(0xfffffff0)), "bytes, not the"},
      {"no words", std::string("wcasidx1") + std::string(8, '\0'), "it holds no words"},
      {"an empty word", with(ends + 4, u32(2)), "word 2 ends outside the words"},
      {"an end beyond the words", with(ends + 4, u32(1000)), "word 2 ends outside the words"},
      {"ends going back", with(ends + 4, u32(1)), "word 2 ends outside the words"},
      {"words ending early", with(ends + 8, u32(6)), "its words do not end where"},
      {"an unknown form", with(forms + 1, "\x08"), "word 2 has forms of no known kind"},
      {"out of order", with(words + 2, "ia"), "word 2 is out of the order of the words"},
      {"twice", with(words + 2, "in"), "word 2 is out of the order"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const absl::StatusOr<WordCases> index = WordCases::ReadIndex(InMemory(c.bytes));
    ASSERT_FALSE(index.ok());
    EXPECT_EQ(index.status().code(), absl::StatusCode::kInvalidArgument);
    EXPECT_THAT(std::string(index.status().message()),
                ::testing::AllOf(::testing::StartsWith("word case index: "),
                                 ::testing::HasSubstr(c.message)));
  }
  const absl::StatusOr<WordCases> large =
      WordCases::ReadIndex(InMemory(good + std::string(kMaxWordCaseIndexBytes, 'x')));
  ASSERT_FALSE(large.ok());
  EXPECT_THAT(std::string(large.status().message()),
              ::testing::HasSubstr("more than the 67108864 an index may have"));
}

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
