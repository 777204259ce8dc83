// The South-East-Asian strategy.

#include <string>

#include "gtest/gtest.h"
#include "translate/lib/sentence_splitter/sentence_splitter.h"
#include "translate/lib/sentence_splitter/sentence_splitter_test_util.h"

namespace translate {
namespace sentence_splitter {
namespace {

using S = SentenceSplitter;

// Thai chunks: 17, 16 and 4 characters.
#define LONG_A "สวัสดีครับทุกท่าน"
// Macros rather than constants, so that the literals join with their neighbours into one string at
// compile time.
#define LONG_B "วันนี้อากาศดีมาก"
#define SHORT "ครับ"

// One text with its expected split, where angle brackets enclose sentence text and separators
// between sentences stand bare. The test passes the text straight to the strategy, so Latin-only
// rows reach it too, although no language is given.
struct SeaCase {
  const char* name;
  const char* text;
  const char* expected;
  bool keep_newlines = false;
};

// The rows pin how the length of a chunk and its last mark act together: a short left chunk is cut
// off after a question mark but not after a full stop, while a long one needs no mark unless the
// right chunk is short. With newlines kept, a newline alone joins two long chunks into one, and
// after a space it opens the second sentence.
const SeaCase kSeaCases[] = {
    {"two long chunks", LONG_A " " LONG_B, "<" LONG_A "> <" LONG_B ">"},
    {"left ends in a comma", LONG_A ", " LONG_B, "<" LONG_A ", " LONG_B ">"},
    {"left ends in a full stop", LONG_A ". " LONG_B,
     "<" LONG_A ".> <" LONG_B ">"},
    {"short left", SHORT " " LONG_B, "<" SHORT " " LONG_B ">"},
    {"short left with a question mark", SHORT "? " LONG_B,
     "<" SHORT "?> <" LONG_B ">"},
    {"short left with a full stop", SHORT ". " LONG_B,
     "<" SHORT ". " LONG_B ">"},
    {"short right", LONG_A ". " SHORT, "<" LONG_A ".> <" SHORT ">"},
    {"short right without a mark", LONG_A " " SHORT, "<" LONG_A " " SHORT ">"},
    {"three sentences", LONG_A " " LONG_B " " LONG_A,
     "<" LONG_A "> <" LONG_B "> <" LONG_A ">"},
    // Between two chunks without Thai-family letters there is no boundary.
    {"latin words inside", LONG_A " hello world. Again " LONG_B,
     "<" LONG_A " hello world. Again " LONG_B ">"},
    {"latin only", "Hello world. Again here.", "<Hello world. Again here.>"},
    {"lao", "ສະບາຍດີທຸກຄົນໃນບ້ານ ຂອບໃຈຫຼາຍໆເດີ້ເພື່ອນ",
     "<ສະບາຍດີທຸກຄົນໃນບ້ານ> <ຂອບໃຈຫຼາຍໆເດີ້ເພື່ອນ>"},
    {"leading and trailing separators", " \t" LONG_A "\r\n",
     " \t<" LONG_A ">\r\n"},
    {"separators only", " \t\r\n ", " \t\r\n "},
    {"empty", "", ""},
    {"newline separates", LONG_A "\n" LONG_B, "<" LONG_A ">\n<" LONG_B ">"},
    {"newline kept", LONG_A "\n" LONG_B, "<" LONG_A "\n" LONG_B ">", true},
    {"newline kept between sentences", LONG_A " \n" LONG_B,
     "<" LONG_A "> <\n" LONG_B ">", true},
};

class SeaTest : public ::testing::TestWithParam<SeaCase> {};

TEST_P(SeaTest, SplitsAsExpected) {
  const SeaCase& c = GetParam();
  SentenceSplitterOptions options;
  options.keep_newlines = c.keep_newlines;
  std::vector<S::Range> ranges;
  S::BreakTextImpl_SEALanguages(options, c.text, &ranges);
  // Comparing the rendered text checks the boundaries and the range types at once.
  EXPECT_EQ(Render(c.text, ranges), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SeaTest, ::testing::ValuesIn(kSeaCases),
    [](const ::testing::TestParamInfo<SeaCase>& info) {
      std::string name = info.param.name;
      for (char& ch : name) {
        // Spaces in the row names become underscores because gtest rejects them, so two names must
        // not differ only in punctuation.
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

}  // namespace
}  // namespace sentence_splitter
}  // namespace translate
