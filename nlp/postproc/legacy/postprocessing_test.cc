/*
 * Runs the base rule set directly, without the selector, on short literal texts. The tests either
 * push a string through a complete pass and compare the rendered result, or load a PreProcText,
 * run one step and look at its tokens. Spacing decisions live as flags on the tokens, and
 * GetRawString turns them into spaces, so a wrong flag shows up as a wrong string. In these inputs
 * a space separates tokens and a tab separates units, which are rendered with a newline between
 * them.
 */
#include "nlp/postproc/legacy/postprocessing.h"

#include <string>

#include "gtest/gtest.h"
#include "nlp/postproc/internal/ascii_utf8_utils.h"
#include "nlp/postproc/legacy/postproc_test_util.h"

namespace nlp {
namespace legacy_postproc {
namespace {

using ::i18n::languages::AFRIKAANS;
using ::i18n::languages::ENGLISH;
using ::i18n::languages::FRENCH;

TEST(BasePostProcessorTest, SpacesPunctuationQuotesAndHyphens) {
  struct LanguageCase {
    Language language;
    PipelineCase c;
  };
  // Quotes pair by count, not by context. In the row with four quotes, the first two enclose b,
  // the third opens at the end of the first unit and the fourth closes in the second, giving d". A
  // count restarted per unit would make that fourth quote an opening one and leave a space before
  // it. The slash rows show that only digit neighbours pull "/" tight.
  const LanguageCase kCases[] = {
      {ENGLISH, {"Hello , world !", "Hello, world!"}},
      {ENGLISH, {"He said \" hi \"", "He said \"hi\""}},
      {ENGLISH,
       {"a \" b \" c \"\td \"", "a \"b\" c \"\nd\"", "",
        "the quote count runs across units"}},
      {ENGLISH, {"dogs ' bone", "dogs' bone", "", "possessive"}},
      {ENGLISH,
       {"the ' dogs ' bone", "the 'dogs' bone", "",
        "two apostrophes alternate as quotes"}},
      {FRENCH, {"dogs ' bone", "dogs 'bone", "", "possessive is English"}},
      {AFRIKAANS, {"Dit is ' n boek", "Dit is 'n boek"}},
      {ENGLISH,
       {"Dit is ' n boek", "Dit is' n boek", "",
        "English reads it as a possessive"}},
      {ENGLISH, {"1 / 2", "1/2"}},
      {ENGLISH, {"a / b", "a / b"}},
      {ENGLISH, {"١ / ٢", "١/٢", "", "Arabic-Indic digits"}},
      {FRENCH, {"l' homme", "l'homme"}},
      {ENGLISH, {"John 's car", "John's car"}},
      {ENGLISH, {"in '90 there", "in '90 there"}},
      {ENGLISH, {"well - known", "well-known"}},
      {ENGLISH, {"a -- b", "a - b"}},
      {ENGLISH, {"( a ) , b ; c : d % .", "(a), b; c: d%."}},
      {ENGLISH, {"¿ Qué ?", "¿Qué?"}},
      {ENGLISH, {"« a »", "«a»", "", "guillemets count as quotes"}},
      {ENGLISH, {"say , \tyes", "say,\nyes", "", "first token of a unit"}},
      {ENGLISH, {"", ""}},
  };
  for (const LanguageCase& c : kCases) {
    // The language is fixed at construction, so each row needs its own postprocessor.
    BasePostProcessor postprocessor(c.language);
    EXPECT_EQ(Postprocess(postprocessor, c.c.target), c.c.expected)
        << c.c.target << " " << c.c.what;
  }
}

TEST(BasePostProcessorTest, SpacingFlagsOfTheTokens) {
  BasePostProcessor postprocessor(ENGLISH);
  PreProcText text("He said \" hi \"\tnext");
  ASSERT_TRUE(postprocessor.PostProcess(ENGLISH, "", false, false, &text).ok());
  // The first unit holds He, said, ", hi, " at indexes 0 to 4, so 2 is the opening and 4 the
  // closing quote. The opening one suppresses the space after itself. The first token of either
  // unit has no space before it, since the unit separator already stands there.
  const TextUnit* unit = text.GetUnit(0);
  const Token* open = unit->GetConstToken(2);
  const Token* close = unit->GetConstToken(4);
  EXPECT_TRUE(open->space_before_);
  EXPECT_TRUE(open->no_space_after_);
  EXPECT_FALSE(close->space_before_);
  EXPECT_FALSE(close->no_space_after_);
  EXPECT_FALSE(unit->GetConstToken(0)->space_before_);
  EXPECT_FALSE(text.GetUnit(1)->GetConstToken(0)->space_before_);
}

// A postprocessor with a mapping table of the test's choice.
class MappingPostProcessor : public BasePostProcessor {
 public:
  explicit MappingPostProcessor(const ASCIIUTF8Utils::Map* map)
      : BasePostProcessor(ENGLISH) {
    // The table pointer is a base class member, so it can only be set in the body, not in the
    // initialiser list. The table must outlive the postprocessor.
    unicode_map_ = map;
  }
};

TEST(BasePostProcessorTest, AppliesTheMappingTableToWholeTokens) {
  const ASCIIUTF8Utils::Map empty;
  for (const ASCIIUTF8Utils::Map* map :
       {static_cast<const ASCIIUTF8Utils::Map*>(nullptr), &empty}) {
    // A null table and an empty one must both leave the text as it was. The space before the comma
    // also stays, because this step changes token texts and not spacing.
    MappingPostProcessor postprocessor(map);
    PreProcText text("a , b");
    postprocessor.ApplyUnicodeMapping(&text);
    EXPECT_EQ(text.GetRawString(" ", "\n"), "a , b");
  }

  MappingPostProcessor chinese(ASCIIUTF8Utils::ChineseAsciiToUTF8Map());
  // Lookup is by whole token: the lone "." becomes "。" while the dot inside "3.5" stays, and a
  // comma that is already full-width passes unchanged.
  PreProcText text("\xE4\xBD\xA0 , \xEF\xBC\x8C 3.5 .");
  chinese.ApplyUnicodeMapping(&text);
  EXPECT_EQ(Strings(text), (std::vector<std::string>{"\xE4\xBD\xA0", "，", "，",
                                                     "3.5", "。"}));
  EXPECT_EQ(text.GetRawString(" ", "\n"), "\xE4\xBD\xA0 ， ， 3.5 。");
}

TEST(BasePostProcessorTest, PostProcessStringSplitsAtSpaces) {
  BasePostProcessor postprocessor(ENGLISH);
  // The earlier content must be gone after the call, which shows that the text is replaced and not
  // appended to.
  PreProcText text("old\ttext");
  ASSERT_TRUE(postprocessor
                  .PostProcessString(ENGLISH, "  Hello ,  world\tx ", "", false,
                                     false, &text)
                  .ok());
  // Here a tab does not start a unit but stays inside the token "world\tx", unlike in the
  // PreProcText constructor. Runs of spaces and spaces at the ends yield no empty tokens.
  ASSERT_EQ(text.NUnits(), 1);
  EXPECT_EQ(Strings(text),
            (std::vector<std::string>{"Hello", ",", "world\tx"}));
  EXPECT_EQ(text.GetRawString(" ", "\n"), "Hello, world\tx");
}

TEST(BasePostProcessorTest, IsDigits) {
  EXPECT_TRUE(IsDigits("2024"));
  // The two digits come from different Arabic digit blocks, and mixing them is accepted. An empty
  // string is not a number, although it holds no character that fails the test.
  EXPECT_TRUE(IsDigits("\xD9\xA1\xDB\xB2"));  // ١۲
  EXPECT_FALSE(IsDigits(""));
  EXPECT_FALSE(IsDigits("12a"));
  EXPECT_FALSE(IsDigits("\xE0\xA5\xA9"));  // Devanagari three
}

}  // namespace
}  // namespace legacy_postproc
}  // namespace nlp
