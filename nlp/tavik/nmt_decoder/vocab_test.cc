/*
 * Feeds small vocabulary texts to Vocab::Create and checks which words, scores and ids come out,
 * how unknown words get an id, and which error a malformed text gives. Build turns a text into a
 * vocabulary or null, so the tests using it stop at null before they read from the result. The
 * last test calls Create directly because it needs the status.
 */
#include "nlp/tavik/nmt_decoder/vocab.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "absl/strings/str_cat.h"

namespace vesk_nmt {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

std::unique_ptr<Vocab> Build(const std::string& text) {
  absl::StatusOr<std::unique_ptr<Vocab>> vocab = Vocab::Create(text);
  // ASSERT_TRUE cannot be used in a function that returns a value, so the failure is only recorded
  // here and the null result lets the caller stop.
  EXPECT_TRUE(vocab.ok()) << vocab.status();
  return vocab.ok() ? *std::move(vocab) : nullptr;
}

TEST(VocabTest, ReadsWordsScoresAndReservedIds) {
  const std::unique_ptr<Vocab> vocab = Build(
      "<unk>\n"
      "<s>\t-1\n"
      "\n"
      "</s>\r\n"
      "the\t-3.5\n"
      "new york\t1\n"
      "   \n"
      "the\t2\n"
      "a_<unk>_b\n"
      "x_<unk>_yz\n"
      "_<unk>_z\n"
      "last");  // no line feed after the last line
  ASSERT_NE(vocab, nullptr);
  // Empty lines take no id; a line of spaces is the empty word.
  EXPECT_THAT(vocab->words(), ElementsAre("<unk>", "<s>", "</s>", "the", "new york", "", "the",
                                          "a_<unk>_b", "x_<unk>_yz", "_<unk>_z", "last"));
  // A line without a tab scores 0. Both lines of "the" keep their own score, -3.5 at id 3 and 2 at
  // id 6.
  EXPECT_THAT(vocab->scores(), ElementsAre(0, -1, 0, -3.5, 1, 0, 2, 0, 0, 0, 0));
  EXPECT_EQ(vocab->unk_id(), 0);
  EXPECT_EQ(vocab->bos_id(), 1);
  EXPECT_EQ(vocab->eos_id(), 2);
  // "<unk>" and the words with "_<unk>_" after their first byte, when
  // longer than eight bytes.
  EXPECT_THAT(vocab->unk_ids(), UnorderedElementsAre(0, 7, 8));
  // A repeated word is found by its first id.
  EXPECT_EQ(vocab->WordToId("the"), 3);
  EXPECT_EQ(vocab->IdToWord(6), "the");
  // The eleven words have ids 0 to 10, so -1 and 11 lie just outside. Both give the empty string,
  // which is also the text of id 5.
  EXPECT_EQ(vocab->IdToWord(-1), "");
  EXPECT_EQ(vocab->IdToWord(11), "");
}

TEST(VocabTest, UnknownWordsFallBackToTheirUnknownClass) {
  const std::unique_ptr<Vocab> vocab = Build("<unk>\n<s>\n</s>\ncat\na_<unk>_b\n\xC3_<unk>_\xBC\n");
  ASSERT_NE(vocab, nullptr);
  EXPECT_EQ(Vocab::ConvertToUnk("ab"), "a_<unk>_b");
  EXPECT_EQ(Vocab::ConvertToUnk("x"), "x_<unk>_x");
  EXPECT_EQ(Vocab::ConvertToUnk(""), "");
  // Bytes, not characters: "ü" gives its first and its last byte.
  EXPECT_EQ(Vocab::ConvertToUnk("\xC3\xBC"), "\xC3_<unk>_\xBC");
  // "arab" starts with a and ends with b, so it gets id 4 of "a_<unk>_b". "dog" has no such class
  // in the text and falls back to id 0.
  EXPECT_THAT(vocab->WordsToIds({"cat", "arab", "dog", "\xC3\xBC", "", "<unk>"}),
              ElementsAre(3, 4, 0, 5, 0, 0));
}

TEST(VocabTest, InvalidFilesBuildNoVocabulary) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"<unk>\n</s>\nword\n", "-1 != bos_id_ (no line \"<s>\")"},
      {"<s>\n<unk>\nword\n", "-1 != eos_id_ (no line \"</s>\")"},
      {"<s>\n</s>\n", "-1 != unk_id_ (no line \"<unk>\")"},
      {"", "-1 != unk_id_ (no line \"<unk>\")"},
      {"<unk>\n<s>\n</s>\n<s>\n", "-1 == bos_id_ (line 4: \"<s>\" occurs again)"},
      {"<unk>\n</s>\n<s>\n</s>\n", "-1 == eos_id_ (line 4: \"</s>\" occurs again)"},
      {"<unk>\t1\n<unk>\n", "-1 == unk_id_ (line 2: \"<unk>\" occurs again)"},
      {"<unk>\n<s>\n\n</s>\nword\tlots\n",
       "strings::safe_strtof(item.second, &prior) (line 5: the score is not a number)"},
  };
  for (const auto& c : cases) {
    const absl::StatusOr<std::unique_ptr<Vocab>> vocab = Vocab::Create(c.text);
    ASSERT_FALSE(vocab.ok()) << c.text;
    EXPECT_EQ(vocab.status().code(), absl::StatusCode::kInvalidArgument);
    EXPECT_EQ(vocab.status().message(), absl::StrCat("Invalid vocabulary: ", c.message));
  }
}

}  // namespace
}  // namespace vesk_nmt
