/*
 * Runs the tokenizer's sub-components one at a time on single tokens and compares the pieces they
 * return, then checks how specs and options are accepted, rejected or warned about. The
 * SubComponentsTest cases share one static factory, built once for the suite, and reach it through
 * Run, which turns pieces into strings with a "*" for fixed. The option tests build factories of
 * their own, so that specs under trial stay out of the shared one. They call
 * UniversalPreprocessor2::GetSingleton first, because a factory can create only types that have
 * been registered. The last test exercises the base class directly.
 */
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/components/component_utilities.h"
#include "nlp/preproc/upp2/universal_preproc_component.h"
#include "nlp/preproc/upp2/universal_preprocessor2.h"
#include "tools/testing/log_capture.h"

namespace nlp {
namespace universal_preprocessor {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A factory holding the tokenizer's twenty-two sub-components.
class SubComponentsTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. The singleton has to come before the factory is
  // filled, or the specs would name types that are not registered yet.
  static void SetUpTestSuite() {
    // Building the tokenizer links and registers every sub-component.
    UniversalPreprocessor2::GetSingleton();
    factory_ = new UniversalPreprocComponentFactory;
    for (const std::string& spec :
         ComponentUtilities::GetComponentSpecs(kUniversalPreprocComponents)) {
      factory_->CreateComponent(spec);
    }
    // The segmenter is not in the table of 21 specs, so it is added by hand as the twenty-second.
    factory_->CreateComponent(kUniversalPreprocBrellSlimSegmenter);
  }
  static void TearDownTestSuite() {
    // The suite owns the factory. Clearing the pointer lets a later suite setup start afresh and
    // leaves nothing dangling.
    delete factory_;
    factory_ = nullptr;
  }

  // The pieces of one token as "text" or "text*" (fixed); empty when the
  // sub-component passes.
  static std::vector<std::string> Run(const std::string& short_name,
                                      const std::string& text) {
    // Stops the process on a misspelt short name, so a wrong row in a table cannot look like a
    // sub-component that passes.
    const UniversalPreprocComponent* component =
        factory_->GetComponentOrDie(short_name);
    // The token is alone in its list and the language is unknown, so the outcome depends on the
    // text and not on neighbours or language.
    TokenList tokens = {Token(text)};
    std::vector<Token> pieces;
    component->Tokenize(i18n::languages::UNKNOWN_LANGUAGE, tokens,
                        tokens.begin(), &pieces);
    std::vector<std::string> out;
    for (const Token& piece : pieces) {
      out.push_back(piece.text + (piece.is_fixed ? "*" : ""));
    }
    return out;
  }

  static UniversalPreprocComponentFactory* factory_;
};

// Null until SetUpTestSuite runs; a static data member that is not inline needs this definition
// outside the class.
UniversalPreprocComponentFactory* SubComponentsTest::factory_ = nullptr;

TEST_F(SubComponentsTest, TableCreatesTwentyTwoDistinctSubComponents) {
  const std::string table = kUniversalPreprocComponents;
  ASSERT_EQ(table.back(), ',');
  // The table ends in a comma, asserted above, and still gives 21 specs: the trailing comma adds
  // no empty one.
  EXPECT_EQ(ComponentUtilities::GetComponentSpecs(table).size(), 21u);
  const std::set<std::string> names = factory_->GetShortNames();
  // 21 from the table and the segmenter. A short name used twice would make this set smaller than
  // 22.
  EXPECT_EQ(names.size(), 22u);
  EXPECT_EQ(names.count("brell_segment"), 1u);
  EXPECT_EQ(names.count("segment"), 0u);
  EXPECT_EQ(names.count("char_segment"), 0u);
  // Same type, different options: distinct instances.
  EXPECT_NE(factory_->GetComponent("contractions"),
            factory_->GetComponent("contractions_light"));
  EXPECT_NE(factory_->GetComponent("symbolbrack"),
            factory_->GetComponent("symbolmisc"));
  // By short name and by full spec.
  EXPECT_EQ(factory_->GetComponent("ampersand"),
            factory_->GetComponent("UniversalPreprocAmpersand/ampersand"));
  // GetName gives the type part of the spec, before the slash, not the short name.
  EXPECT_EQ(factory_->GetComponent("ampersand")->GetName(),
            "UniversalPreprocAmpersand");
  // GetComponent answers an unknown name with null, where GetComponentOrDie ends the process, as
  // the next test shows.
  EXPECT_EQ(factory_->GetComponent("segment"), nullptr);
}

TEST_F(SubComponentsTest, UnknownNameStopsGetComponentOrDie) {
  // The statement runs in a child process, so factory_ stays usable here. The text is matched as a
  // regular expression against what the child writes to stderr.
  EXPECT_DEATH(factory_->GetComponentOrDie("char_segment"),
               "Unable to get "
               "nlp::universal_preprocessor::UniversalPreprocComponent for "
               "spec: 'char_segment'");
}

struct Case {
  const char* component;
  const char* text;
  // Left empty when the sub-component is expected to pass.
  std::vector<std::string> pieces;  // "*" marks a fixed piece
};

TEST_F(SubComponentsTest, Cuts) {
  const std::string kLong60(60, '(');
  // An empty list differs from one piece equal to the token: "wait..." passes finalpunct, "12"
  // comes back from num as one unfixed piece, and "AT&T" from ampersand as one fixed piece. Some
  // literals are split after a hex escape, as in "a\xC2\xB7" "b", because the escape takes in
  // every hex digit that follows and the b would be read as part of it; "\xB7lecci" needs no
  // split, since l is not a hex digit.
  const Case cases[] = {
      // ampersand
      {"ampersand", "AT&T", {"AT&T*"}},
      {"ampersand", "R&D", {"R&D*"}},
      {"ampersand", "AT&T's", {}},
      {"ampersand", "at&t", {}},
      {"ampersand", "ABC&D", {}},
      // contractions
      {"contractions", "don't", {"do*", "n't*"}},
      {"contractions", "can't", {"ca*", "n't*"}},
      {"contractions", "cannot", {"can*", "not*"}},
      {"contractions", "Can't", {}},
      {"contractions_light", "don't", {}},
      {"contractions", "d'accord", {"d'*", "accord"}},
      {"contractions", "l'homme", {"l'*", "homme"}},
      {"contractions", "dog's", {"dog", "'s*"}},
      {"contractions", "John's", {"John", "'s*"}},
      {"contractions", "l'ami's", {"l'*", "ami", "'s*"}},
      {"contractions", "rock'n'roll", {}},
      {"contractions_light", "dog's", {"dog", "'s*"}},
      // dates
      {"dates", "2023年度", {"2023", "年度"}},
      {"dates", "約2023年", {"約", "2023", "年"}},
      {"dates", "2023年", {"2023", "年"}},
      {"dates", "の5月", {"の", "5", "月"}},
      {"dates", "3-5日", {"3-5", "日"}},
      {"dates", "12月", {}},
      {"dates", "abc", {}},
      // emoticons
      {"emoticons", "great:-)", {"great", ":-)*"}},
      {"emoticons", "wow;-D", {"wow", ";-D*"}},
      {"emoticons", ":-)", {":-)*"}},
      {"emoticons", "Paris", {}},
      // finalpunct
      {"finalpunct", "Really?!", {"Really", "?!*"}},
      {"finalpunct", "Hi!!", {"Hi", "!!*"}},
      {"finalpunct", "no?", {"no", "?*"}},
      {"finalpunct", "etc.,", {"etc.", ",*"}},
      {"finalpunct", "U.S.A.,", {"U.S.A.", ",*"}},
      {"finalpunct", "wait...", {}},
      {"finalpunct", "...", {}},
      // identity
      {"identity", "anything", {}},
      // left
      {"left", "(hello", {"(", "hello"}},
      {"left", "(((x", {"(", "((x"}},
      {"left", "'99,", {"'99*", ","}},
      {"left", "'99", {"'99*"}},
      {"left", "'99s", {"'", "99s"}},
      {"left", "(", {"("}},
      {"left", "\xC2\xABx", {}},
      {"left", "\xC2\xBFqu\xC3\xA9", {"\xC2\xBF", "qu\xC3\xA9"}},
      // long (default max_len 5000) is covered below
      // num
      {"num", "12", {"12"}},
      {"num", "abc12", {}},
      {"num", "\xD8\xA8" "12" "\xD8\xA8", {"\xD8\xA8", "12", "\xD8\xA8"}},
      {"num", "\xD8\xA8" "1.5+", {"\xD8\xA8", "1.5+"}},
      // placeholder
      {"placeholder", "see{1}here", {"see", "{1}*", "here"}},
      {"placeholder", "{1}{2}", {"{1}*", "{2}*"}},
      {"placeholder", "{/3}", {"{/3}*"}},
      {"placeholder", "{x}", {}},
      // punctseq
      {"punctseq", "wow!!!", {"wow", "!!!"}},
      {"punctseq", "?!?", {}},
      {"punctseq", "a...b...c", {"a", "...", "b...c"}},
      {"punctseq", "http://x.com/!!!", {}},
      // right
      {"right", "end))", {"end)", ")"}},
      {"right", ")", {}},
      {"right", "a)]", {"a)", "]"}},
      {"right", "say\"", {"say", "\""}},
      // symbol separators
      {"symbolbrack", "f(x)", {"f", "(", "x", ")"}},
      {"symbolbrack", "((a))", {"((", "a", "))"}},
      {"symbolbrack", "()", {"(", ")"}},
      {"symbolsep", "a!?b", {"a", "!", "?", "b"}},
      {"symbolcons", "1,000", {}},
      {"symbolcons", "a,b", {"a", ",", "b"}},
      {"symbolcons", "1,a", {"1", ",", "a"}},
      {"symbolcons", "col\xC2\xB7lecci\xC3\xB3", {}},
      {"symbolcons", "a\xC2\xB7" "b", {"a", "\xC2\xB7", "b"}},
      {"symboldquot", "\"abc\"", {"\"", "abc", "\""}},
      {"symboldquot", "\xD7\x90\"\xD7\x91", {}},
      {"symbolmisc", "5%", {"5", "%"}},
      {"symbolmisc", "a\xE2\x82\xAC" "b", {"a", "\xE2\x82\xAC", "b"}},
      // Shares the lead byte E2 with the set, holds none of it.
      {"symbolmisc", "a\xE2\x80\x94" "b", {}},
      // units
      {"units", "7:30a.m.", {"7:30*", "a.m.*"}},
      {"units", "12:05:30PM", {"12:05:30*", "PM*"}},
      {"units", "10pmish", {"10*", "pmish*"}},
      {"units", "10:30", {}},
      {"units", "pm10", {}},
      // tags
      {"tags", "a<br>b", {"a", "<br>*", "b"}},
      {"tags", "<b>word</b>", {"<b>*", "word</b>"}},
      {"tags", "word</b>", {"word", "</b>*"}},
      {"tags", "<br>", {"<br>*"}},
      {"tags", "a<>b", {}},
      // upp1_hyphen_splitter
      {"upp1_hyphen_splitter", "well-known", {"well", "-", "known"}},
      {"upp1_hyphen_splitter", "1-2", {}},
      {"upp1_hyphen_splitter", "-5", {}},
      {"upp1_hyphen_splitter", "x-", {}},
      {"upp1_hyphen_splitter", "---", {}},
      {"upp1_hyphen_splitter", "a--b", {"a", "--", "b"}},
      {"upp1_hyphen_splitter", "3-a", {"3", "-", "a"}},
      {"upp1_hyphen_splitter", "e-5", {"e", "-", "5"}},
      // brell_segment: scripts that are not cut
      {"brell_segment", "hello", {}},
      {"brell_segment", "\xD0\xBC\xD0\xB8\xD1\x80", {}},
      {"brell_segment", "12,5", {}},
      {"brell_segment", "\xE0\xBA\xA5\xE0\xBA\xB2\xE0\xBA\xA7", {}},  // Lao
  };
  for (const Case& c : cases) {
    // Not an ASSERT, so a failing row does not hide the ones after it; the message names the row.
    EXPECT_EQ(Run(c.component, c.text), c.pieces)
        << c.component << " on '" << c.text << "'";
  }
}

TEST_F(SubComponentsTest, LongRuns) {
  // left: a run of 50 or more equal bytes before other text goes at once.
  EXPECT_THAT(Run("left", std::string(60, '(') + "x"),
              ElementsAre(std::string(60, '(') + "*", "x"));
  // right: 48 closing symbols after other text go at once; 47 lose one.
  EXPECT_THAT(Run("right", "x" + std::string(48, ')')),
              ElementsAre("x", std::string(48, ')') + "*"));
  // One symbol fewer takes another path: 47 + 2 is 49, below 50, so the pattern parts the last
  // symbol and neither piece is fixed.
  EXPECT_THAT(Run("right", "x" + std::string(47, ')')),
              ElementsAre("x" + std::string(46, ')'), ")"));
  // A token of one symbol only ends as one token per symbol.
  const std::vector<std::string> singles(60, ")*");
  // With no other text in the token the limit is 50 symbols without the added 2, and 60 is past
  // it. Each symbol is a fixed piece, unlike the single fixed run after "x".
  EXPECT_EQ(Run("right", std::string(60, ')')), singles);
  const std::vector<std::string> openings(60, "(*");
  EXPECT_EQ(Run("left", std::string(60, '(')), openings);
  // long: more than max_len bytes is kept whole.
  EXPECT_THAT(Run("long", std::string(5001, 'a')),
              ElementsAre(std::string(5001, 'a') + "*"));
  // Exactly max_len bytes is not too long, so the token passes.
  EXPECT_TRUE(Run("long", std::string(5000, 'a')).empty());
}

// Leaves open where the words are cut and checks what must hold for any segmentation: there are
// pieces, each one is fixed, and together they spell the input with nothing lost, added or
// reordered.
TEST_F(SubComponentsTest, SegmenterCutsUnsegmentedScriptsIntoFixedWords) {
  for (const std::string text :
       {"我爱北京", "東京タワー", "カタカナ", "สวัสดีครับ", "안녕하세요",
        "12สวัสดี"}) {
    const std::vector<std::string> pieces = Run("brell_segment", text);
    // An empty result means that the segmenter passed, which would be wrong for these scripts.
    ASSERT_FALSE(pieces.empty()) << text;
    std::string spelled;
    for (const std::string& piece : pieces) {
      // Has to hold before the next line strips the last character, which would otherwise eat a
      // byte of the text.
      ASSERT_EQ(piece.back(), '*') << text;
      spelled += piece.substr(0, piece.size() - 1);
    }
    EXPECT_EQ(spelled, text);
  }
}

// Bad specs must come back as an InvalidArgument status with a telling message, and not stop the
// process.
TEST(SubComponentOptionsTest, InitializeErrors) {
  UniversalPreprocessor2::GetSingleton();
  struct OptionCase {
    const char* spec;
    const char* message;
  };
  // The third row has no options at all: the set name stays empty and is refused like an unknown
  // one, so its message ends after the colon. The last row fails earlier than the others, as no
  // such type is registered, yet it is expected to carry the same status code.
  const OptionCase cases[] = {
      {"UniversalPreprocSymbolSeparator/s1:set=dashes",
       "unknown character set: dashes"},
      {"UniversalPreprocSymbolSeparator/s2:mode=x", "unknown argument: mode"},
      {"UniversalPreprocSymbolSeparator/s3", "unknown character set: "},
      {"UniversalPreprocLongText/l1:max_len=abc",
       "Could not parse integer value 'abc'"},
      {"UniversalPreprocLongText/l2:size=3", "Unknown option: 'size'"},
      {"UniversalPreprocContractions/c1:skip_contraction_list=maybe",
       "Could not parse bool 'maybe'"},
      {"UniversalPreprocContractions/c2:x=1", "unknown argument: 'x'"},
      {"UniversalPreprocNoSuchThing/n1",
       "Failed to create "
       "nlp::universal_preprocessor::UniversalPreprocComponent with spec "
       "'UniversalPreprocNoSuchThing/n1' Available components are '"},
  };
  for (const OptionCase& c : cases) {
    // A new factory for each row, so that no spec can be affected by one created before it.
    UniversalPreprocComponentFactory factory;
    const absl::StatusOr<UniversalPreprocComponent*> created =
        factory.CreateComponentWithStatus(c.spec);
    ASSERT_FALSE(created.ok()) << c.spec;
    EXPECT_EQ(created.status().code(), absl::StatusCode::kInvalidArgument);
    // A substring is enough, which leaves room for other text around the message, such as the list
    // of available components in the last row.
    EXPECT_THAT(std::string(created.status().message()), HasSubstr(c.message))
        << c.spec;
  }
  // A small max_len takes effect.
  UniversalPreprocComponentFactory factory;
  // The limit counts bytes: "abcd" has 4, more than 3, so it comes back whole as one fixed piece.
  // With the default of 5000 it would pass.
  const UniversalPreprocComponent* long_text =
      factory.CreateComponent("UniversalPreprocLongText/l:max_len=3");
  TokenList tokens = {Token("abcd")};
  std::vector<Token> pieces;
  long_text->Tokenize(i18n::languages::ENGLISH, tokens, tokens.begin(),
                      &pieces);
  // An ASSERT, because the next line reads pieces[0].
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_TRUE(pieces[0].is_fixed);
}

// The tokenizer's own segmenter options name a registered segmenter for each
// language and sets up without a word in the log; what it does not know is
// named in a warning.
TEST(SubComponentOptionsTest, SegmenterOptions) {
  UniversalPreprocessor2::GetSingleton();
  struct SpecCase {
    std::string spec;
    std::vector<std::string> warnings;
  };
  // In the second row the warning shows the language joined to the value, THAI_OTHER. In the third
  // the colon separates two options, lao_segmenter=BRELL_SLIM and width=2, and each gets a warning
  // of its own, in the order given.
  const SpecCase cases[] = {
      {kUniversalPreprocBrellSlimSegmenter, {}},
      {"UniversalPreprocSegment/s1:use_char_segmenter=false", {}},
      {"UniversalPreprocSegment/s2:thai_segmenter=OTHER",
       {"unknown segmenter: 'THAI_OTHER'"}},
      {"UniversalPreprocSegment/s3:lao_segmenter=BRELL_SLIM:width=2",
       {"unknown argument: 'lao_segmenter'", "unknown argument: 'width'"}},
  };
  for (const SpecCase& c : cases) {
    // Set up before the factory so that it sees what creation logs, and renewed for each row so
    // that warnings do not carry over.
    tools::LogCapture log;
    UniversalPreprocComponentFactory factory;
    // Creation succeeds even with unknown names here, unlike in the symbol separator, which
    // returns an error for an unknown argument.
    ASSERT_TRUE(factory.CreateComponentWithStatus(c.spec).ok()) << c.spec;
    // Compares the whole list, so an extra, missing or reordered warning fails.
    EXPECT_EQ(log.Texts(google::GLOG_WARNING), c.warnings) << c.spec;
    EXPECT_THAT(log.Texts(google::GLOG_ERROR), ::testing::IsEmpty()) << c.spec;
  }
}

TEST(SubComponentOptionsTest, CharacterSegmenting) {
  UniversalPreprocessor2::GetSingleton();
  UniversalPreprocComponentFactory factory;
  const UniversalPreprocComponent* chars = factory.CreateComponent(
      "UniversalPreprocSegment/chars:use_char_segmenter=true");
  // Characters are cut one by one, but a run of digits stays together: "第12章" gives three pieces,
  // not four. Text without such scripts passes, as "12,5" and "abc" do. The Lao row contrasts with
  // the one in Cuts, where brell_segment leaves Lao alone.
  const struct {
    const char* text;
    std::vector<std::string> pieces;
  } cases[] = {
      {"第12章", {"第", "12", "章"}},
      {"ສະບາຍ", {"ສ", "ະ", "ບ", "າ", "ຍ"}},  // Lao is cut in this mode
      {"12,5", {}},
      {"abc", {}},
  };
  for (const auto& c : cases) {
    TokenList tokens = {Token(c.text)};
    std::vector<Token> pieces;
    chars->Tokenize(i18n::languages::UNKNOWN_LANGUAGE, tokens, tokens.begin(),
                    &pieces);
    std::vector<std::string> texts;
    for (const Token& piece : pieces) {
      // Checked on its own because only the texts are gathered for the comparison below.
      EXPECT_TRUE(piece.is_fixed) << c.text;
      texts.push_back(piece.text);
    }
    EXPECT_EQ(texts, c.pieces) << c.text;
  }
  // An unreadable value is an error here, whereas an unknown argument name only brings a warning.
  EXPECT_FALSE(factory
                   .CreateComponentWithStatus(
                       "UniversalPreprocSegment/bad:use_char_segmenter=maybe")
                   .ok());
}

// The base class can be instantiated, but it is usable only through a subclass that overrides
// Tokenize.
TEST(SubComponentBaseTest, BaseTokenizeAndMissingSpecStop) {
  UniversalPreprocComponent base;
  // Has to come before SetSpec, as it checks that asking for the name without a spec ends the
  // process.
  EXPECT_DEATH(base.GetName(), "spec_ != nullptr");
  base.SetSpec(std::make_unique<ComponentWorkerSpec>("Base/b"));
  TokenList tokens = {Token("x")};
  std::vector<Token> pieces;
  // With the spec set, the message can name the component: "Base", the part of "Base/b" before the
  // slash.
  EXPECT_DEATH(base.Tokenize(i18n::languages::ENGLISH, tokens, tokens.begin(),
                             &pieces),
               "You must provide an implementation for component Base");
}

}  // namespace
}  // namespace universal_preprocessor
}  // namespace nlp
