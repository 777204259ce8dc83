// The Chinese and Japanese strategy.

#include <string>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "gtest/gtest.h"
#include "translate/lib/sentence_splitter/sentence_splitter.h"
#include "translate/lib/sentence_splitter/sentence_splitter_test_util.h"

namespace translate {
namespace sentence_splitter {
namespace {

using S = SentenceSplitter;

// Runs the character-by-character strategy over a table of small texts and compares each result
// with a marked-up copy of the text. A row holds the input, the expected split and the settings it
// needs. The parameterized test applies those settings, calls the strategy directly and renders
// the ranges, with angle brackets around sentence text and none around what lies between. The
// direct call skips the choice of strategy by language, so rows need no language code but must be
// valid UTF-8.
struct ChineseCase {
  const char* name;
  const char* text;
  const char* expected;
  bool keep_newlines = false;
  bool break_inside_quotes = false;
  int long_sentence_limit = 1000;
};

// The trailing values are positional: a row that changes only the limit must spell out both
// booleans before it. In the last two rows the first end mark is the seventh character, so a limit
// of 5 lifts the bracket's protection there and a limit of 8 does not.
const ChineseCase kChineseCases[] = {
    {"two sentences", "你好。我很好。", "<你好。><我很好。>"},
    {"space after the mark", "你好。 我很好。", "<你好。> <我很好。>"},
    {"white space run after the mark", "你好！ \t\r\n我很好？",
     "<你好！> \t\r\n<我很好？>"},
    {"japanese", "こんにちは。元気ですか？はい。",
     "<こんにちは。><元気ですか？><はい。>"},
    {"every mark cuts", "好！？", "<好！><？>"},
    {"inside corner brackets", "他说「你好。我很好」然后走了。",
     "<他说「你好。我很好」然后走了。>"},
    {"inside fullwidth parentheses", "（你好。我很好）走了。",
     "<（你好。我很好）走了。>"},
    {"inside curly quotes", "他说“你好。我很好”走了。",
     "<他说“你好。我很好”走了。>"},
    // A quotation or parenthesis that closes right after an end mark ends
    // the sentence.
    {"corner bracket closing after the mark", "他说「你好。」然后走了。",
     "<他说「你好。」><然后走了。>"},
    {"curly quote closing after the mark", "他说“你好。”走了。",
     "<他说“你好。”><走了。>"},
    {"parenthesis closing after the mark", "（你好。）走了。",
     "<（你好。）><走了。>"},
    {"inner parenthesis closing after the mark", "（（好。）好）走了。",
     "<（（好。）好）走了。>"},
    {"outer parenthesis closing after the mark", "（（好。）好。）走了。",
     "<（（好。）好。）><走了。>"},
    {"quote closing inside parentheses", "（“好。”）走了。",
     "<（“好。”）走了。>"},
    {"quotes not tracked", "他说「你好。我很好」。",
     "<他说「你好。><我很好」。>", false, true},
    {"between two digits", "价格是3．5元。", "<价格是3．5元。>"},
    {"between fullwidth digits", "３．５元。", "<３．５元。>"},
    {"digit then letter", "第3．a项。", "<第3．><a项。>"},
    {"letter then digit", "a．5项。", "<a．><5项。>"},
    {"ascii marks never cut", "Hello. World! Yes? 好", "<Hello. World! Yes? 好>"},
    {"no mark", "没有句号", "<没有句号>"},
    {"empty", "", ""},
    {"white space only", "  \n", "<  \n>"},
    {"leading white space", "  你好。", "<  你好。>"},
    {"newline after the mark", "你好。\n我", "<你好。>\n<我>"},
    {"newline kept after the mark", "你好。\n我", "<你好。><\n我>", true},
    {"white space before a kept newline", "你好。 \n我", "<你好。> <\n我>", true},
    {"long sentence stops protecting", "「一二三四五。六」。",
     "<「一二三四五。><六」。>", false, false, 5},
    {"long sentence limit not reached", "「一二三四五。六」。",
     "<「一二三四五。六」。>", false, false, 8},
};

class ChineseTest : public ::testing::TestWithParam<ChineseCase> {};

TEST_P(ChineseTest, SplitsAsExpected) {
  const ChineseCase& c = GetParam();
  // Must come before the flags are set: it restores them when the case ends, so one row's limit of
  // 5 cannot leak into the next.
  absl::FlagSaver saver;
  absl::SetFlag(&FLAGS_break_sentence_inside_quotes_and_parentheses,
                c.break_inside_quotes);
  absl::SetFlag(&FLAGS_long_sentence_limit, c.long_sentence_limit);
  SentenceSplitterOptions options;
  options.keep_newlines = c.keep_newlines;
  std::vector<S::Range> ranges;
  S::BreakTextImpl_Chinese(options, c.text, &ranges);
  EXPECT_EQ(Render(c.text, ranges), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChineseTest, ::testing::ValuesIn(kChineseCases),
    [](const ::testing::TestParamInfo<ChineseCase>& info) {
      std::string name = info.param.name;
      for (char& ch : name) {
        // gtest accepts only ASCII letters, digits and underscores in these names, and they must
        // still be unique after the replacement. The cast keeps isalnum defined for negative char
        // values.
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

}  // namespace
}  // namespace sentence_splitter
}  // namespace translate
