/*
 * Exercises C2CConverter from the outside: over the compiled-in tables, over small tables made in
 * the test, and with names, buffers and directions it refuses. Tables of cases pair an input with
 * its expected output, and the tests by language call ConvertString() directly to see its result
 * apart from the text. Refusals come in two kinds: some calls return false, others end the process
 * and are checked as death tests.
 */
#include "i18n/cjk/c2c/c2c_converter.h"

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/identifiers/language_code_converter.h"
#include "tools/c2c/c2c_test_tables.h"
#include "tools/testing/log_capture.h"

namespace {

using i18n_identifiers::LanguageCode;

LanguageCode Code(absl::string_view text) {
  return i18n_identifiers::LanguageCodeConverter::GetSingleton().FromOther(
      text);
}

// Takes the text by value because ConvertString() rewrites its argument in place. A refused
// conversion becomes a marker, so it cannot pass for text that was left unchanged.
std::string Converted(const C2CConverter& converter, std::string text,
                      C2CDirection direction) {
  if (!converter.ConvertString(&text, direction)) return "<failed>";
  return text;
}

TEST(C2CConverterTest, ConvertsWithTheCompiledInTables) {
  const C2CConverter converter;
  struct Case {
    C2CDirection direction;
    const char* in;
    const char* out;
  };
  // 只 becomes 隻 after 一 but stays 只 alone, and 干 becomes 乾 or 幹 by the character after it. In the
  // last row the literal is split after \xFF because the hex escape would otherwise take in the b;
  // a stray byte parts 头 from 发, so 发 gives 發 and not the 髮 of the pair.
  for (const Case& c : std::vector<Case>{
           {SC2TC, "一只猫", "一隻貓"},
           {SC2TC, "只", "只"},
           {SC2TC, "我们的头发", "我們的頭髮"},
           {SC2TC, "干净", "乾淨"},
           {SC2TC, "干部", "幹部"},
           {TC2SC, "頭髮", "头发"},
           {TC2SC, "乾坤", "乾坤"},
           {TC2SC, "乾淨", "干净"},
           // Text around the Chinese letters is copied; a four-byte
           // character is copied unchanged.
           {SC2TC, "Tom's 2 只猫, ok?", "Tom's 2 只貓, ok?"},
           {SC2TC, "\xF0\xA0\x80\x80发", "\xF0\xA0\x80\x80發"},
           // Every byte at which no character starts becomes a space, in
           // and outside the Chinese runs.
           {SC2TC, "a\xFF" "b头\x80发\xE5\xA4", "a b頭 發  "},
       }) {
    EXPECT_EQ(Converted(converter, c.in, c.direction), c.out) << c.in;
  }
}

TEST(C2CConverterTest, ConvertFailures) {
  const C2CConverter converter("C2CConverter021606+ignored");
  char out[16];
  // The buffer has 16 bytes, but the capacity is judged by out_len alone: 3 is less than the 6
  // bytes of input.
  size_t out_len = 3;
  {
    tools::LogCapture log;
    EXPECT_FALSE(converter.Convert("头发", 6, out, &out_len, SC2TC));
    EXPECT_EQ(log.Count(google::GLOG_ERROR,
                        "C2CConverter::Convert(): output buffer size (3) too "
                        "small; it should be at least as large as the input "
                        "size (6)"),
              1);
  }
  out_len = 0;
  EXPECT_FALSE(converter.Convert("", 0, out, &out_len, SC2TC));
  // An empty text is not converted and stays empty.
  std::string empty;
  EXPECT_FALSE(converter.ConvertString(&empty, SC2TC));
  EXPECT_EQ(empty, "");
  // A failing implementation leaves the text as it was.
  std::string text = "头发";
  // 0 is neither SC2TC nor TC2SC, so no tables are chosen and the conversion fails.
  EXPECT_FALSE(converter.ConvertString(&text, static_cast<C2CDirection>(0)));
  EXPECT_EQ(text, "头发");
}

TEST(C2CConverterTest, DirectionByLanguageAndCode) {
  const C2CConverter converter;
  struct Case {
    std::string code;
    const char* in;
    const char* out;
  };
  // The code names the script the text is in, not the one wanted. For ja and en the call succeeds
  // and changes nothing.
  for (const Case& c : std::vector<Case>{
           {"zh", "头发", "頭髮"},
           {"zh-CN", "头发", "頭髮"},
           {"zh-Hans", "头发", "頭髮"},
           {"zh-TW", "頭髮", "头发"},
           {"zh-Hant", "頭髮", "头发"},
           {"ja", "头发", "头发"},
           {"en", "头发", "头发"},
       }) {
    std::string text = c.in;
    EXPECT_TRUE(converter.ConvertString(&text, Code(c.code)))
        << c.code;
    EXPECT_EQ(text, c.out) << c.code;
  }
  // One string runs through the three calls below, each starting from the previous result.
  std::string text = "头发";
  EXPECT_TRUE(converter.ConvertString(&text, i18n::languages::CHINESE));
  EXPECT_EQ(text, "頭髮");
  EXPECT_TRUE(converter.ConvertString(&text, i18n::languages::CHINESE_T));
  EXPECT_EQ(text, "头发");
  EXPECT_TRUE(converter.ConvertString(&text, i18n::languages::JAPANESE));
  EXPECT_EQ(text, "头发");
}

TEST(C2CConverterTest, SmallTablesThroughTheConverter) {
  c2c_tools::C2CTestRows rows;
  // 头 has a row only within the pair, so it stays as it is when a space parts it from 发. The TC2SC
  // rows are left empty, so that direction changes nothing.
  rows.sc2tc_unigram = {{"发", "發"}};
  rows.sc2tc_bigram = {{"头发", "頭髮"}};
  const C2CConverter converter(*c2c_tools::C2CTestConverter::Create(rows));
  // Only runs of Chinese letters reach the tables: a pair split by other
  // text is converted character by character.
  EXPECT_EQ(Converted(converter, "x头发y发", SC2TC), "x頭髮y發");
  EXPECT_EQ(Converted(converter, "头 发", SC2TC), "头 發");
  EXPECT_EQ(Converted(converter, "头发", TC2SC), "头发");
}

TEST(C2CConverterDeathTest, BadNamesEndTheProcess) {
  // The cast gives the null the type of a name, so that the constructor taking a name is called.
  EXPECT_DEATH(C2CConverter(static_cast<const char*>(nullptr)),
               "module_and_version != nullptr");
  // Two plus signs give three parts, where one or two are accepted. The expected text is a regular
  // expression, hence the escapes.
  EXPECT_DEATH(C2CConverter("C2CConverter021606+a+b"),
               "split.size\\(\\) == 1 \\|\\| split.size\\(\\) == 2");
  EXPECT_DEATH(C2CConverter("C2CConverterNone"),
               "C2CConverterInterfaceRegisterer::IsValidName");
  // Six digits name a wrapper that nobody registers.
  EXPECT_DEATH(C2CConverter("021606"),
               "C2CConverterInterfaceRegisterer::IsValidName");
  const C2CConverter converter;
  EXPECT_DEATH(converter.ConvertString(nullptr, i18n::languages::CHINESE),
               "utf8str");
  EXPECT_DEATH(converter.ConvertString(nullptr, Code("zh")),
               "utf8str");
}

}  // namespace
