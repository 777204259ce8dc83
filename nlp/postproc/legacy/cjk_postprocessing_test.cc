/*
 * Checks the CJK spacing through whole pipeline runs and through direct calls to TokenIsASCIILike.
 * The pipeline cases give target text with spaces between tokens and tabs between units, and
 * compare the printed result, where line feeds separate the units. The last test reads
 * space_before_ on the tokens themselves instead of the printed text.
 */
#include "nlp/postproc/legacy/cjk_postprocessing.h"

#include <string>

#include "gtest/gtest.h"
#include "nlp/postproc/legacy/chinese_postprocessing.h"
#include "nlp/postproc/legacy/japanese_postprocessing.h"
#include "nlp/postproc/legacy/postproc_test_util.h"

namespace nlp {
namespace legacy_postproc {
namespace {

using ::i18n::languages::CHINESE;
using ::i18n::languages::JAPANESE;

TEST(CJKPostProcessorTest, ChineseAndJapaneseOutput) {
  ChinesePostProcessor chinese(CHINESE);
  JapanesePostProcessor japanese(JAPANESE);
  // Built from the base class with the flag off, it runs the same iPhone sentence as `chinese`,
  // which shows what the flag does: 我是iPhone用户 against 我是 iPhone 用户.
  CJKPostProcessor separated(CHINESE, /*attach_ascii_runs=*/false);
  struct Case {
    const BasePostProcessor* postprocessor;
    PipelineCase c;
  };
  const Case kCases[] = {
      {&chinese,
       {"我 是 iPhone 用户", "我是iPhone用户", "", "ASCII run attached"}},
      {&separated,
       {"我 是 iPhone 用户", "我是 iPhone 用户", "", "ASCII run separated"}},
      {&chinese,
       {"我 说 hello world .", "我说hello world。", "",
        "Latin spacing inside the run"}},
      {&chinese, {"你好 , 世界 !", "你好，世界！", "", "native punctuation"}},
      {&chinese, {"你好 ， 世界", "你好，世界", "", "already native"}},
      {&chinese, {"我 有 3 个 苹果", "我有3个苹果"}},
      {&chinese, {"( 注意 )", "（注意）"}},
      {&chinese,
       {"\" 你好 \" 他 说 \"\t\" 再见", "“你好”他说“\n“再见", "",
        "curly quotes restart in every unit"}},
      {&chinese,
       {"Hello \" world \"", "Hello“world”", "", "no space around quotes"}},
      {&chinese, {"ＡＢＣ 公司", "ＡＢＣ公司", "", "fullwidth letters"}},
      {&japanese, {"日本 , 東京 .", "日本、東京。", "", "ideographic comma"}},
      {&japanese, {"ジョン · スミス", "ジョン・スミス"}},
  };
  // The quote case has three marks in its first unit, giving “ ” “, and the fourth, alone in the
  // second unit, is “ again.
  for (const Case& c : kCases) {
    EXPECT_EQ(Postprocess(*c.postprocessor, c.c.target), c.c.expected)
        << c.c.target << " | " << c.c.what;
  }
}

TEST(CJKPostProcessorTest, TokenIsASCIILike) {
  JapanesePostProcessor japanese(JAPANESE);
  // No table is set here, so "，" is judged by its normalized form "," alone.
  CJKPostProcessor plain(CHINESE, true);
  struct Case {
    const CJKPostProcessor* postprocessor;
    const char* text;
    bool expected;
    const char* ascii;
  };
  const Case kCases[] = {
      {&plain, "iPhone", true, "iPhone"},
      {&plain, "ＡＢＣ", true, "ABC"},  // normalizes to ASCII
      {&plain, "中文", false, "中文"},  // unchanged by normalization
      {&plain, "ｶﾞ", true, "ガ"},       // changed by normalization
      {&japanese, "、", false, ","},    // native form of a key
      {&japanese, "，", true, ","},     // another form of the key
      {&plain, "，", true, ","},        // no table: ASCII after all
  };
  for (const Case& c : kCases) {
    Token token(c.text);
    std::string ascii;
    EXPECT_EQ(c.postprocessor->TokenIsASCIILike(&token, &ascii), c.expected)
        << c.text;
    // The normalized text is checked for false results too: "、" is native yet hands back ",".
    EXPECT_EQ(ascii, c.ascii) << c.text;
  }
}

TEST(CJKPostProcessorTest, FirstTokenOfEveryUnitHasNoSpaceBefore) {
  CJKPostProcessor separated(CHINESE, false);
  // The tab starts a second unit, so "def" is a first token with text before it.
  PreProcText text("abc 中\tdef 文");
  ASSERT_TRUE(separated.PostProcess(CHINESE, "", false, false, &text).ok());
  EXPECT_FALSE(text.GetUnit(0)->GetConstToken(0)->space_before_);
  EXPECT_FALSE(text.GetUnit(1)->GetConstToken(0)->space_before_);
  // 文 follows the ASCII run "def", and with attachment off a native token keeps its space there.
  EXPECT_TRUE(text.GetUnit(1)->GetConstToken(1)->space_before_);
}

}  // namespace
}  // namespace legacy_postproc
}  // namespace nlp
