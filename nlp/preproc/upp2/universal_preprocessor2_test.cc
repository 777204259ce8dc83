/*
 * Runs one shared tokenizer over short texts and compares token texts, byte offsets and fixed
 * flags with written-out results, then tests its stages on their own: character normalization with
 * its offset map, script splitting, splicing, tag recognition, whole-text normalization and the
 * segmenter. Most whole-text cases go through TokenizeText, which also compares every span with
 * the input, so a wrong offset fails even a test that lists only texts. The last tests bound the
 * work done on very long inputs and call the tokenizer from several threads at once.
 */
#include "nlp/preproc/upp2/universal_preprocessor2.h"

#include <string>
#include <thread>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/preproc/upp2/malayalam_chillu.h"
#include "nlp/preproc/upp2/script_rules.h"
#include "nlp/preproc/upp2/segment.h"
#include "tools/testing/log_capture.h"

namespace nlp {
namespace universal_preprocessor {
namespace {

using i18n::languages::Language;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The to-dos of the engine's "upp" and "upp_noseg" specs.
constexpr char kUppTodo[] =
    "left:finalpunct:emoticons:right:punctseq:symboldquot:symbolbrack:units:"
    "num:symbolsep:symbolmisc:symbolcons:contractions_light:dates:"
    "brell_segment:";
// Drops only brell_segment, so a run of Han characters stays one token. It also has no closing
// colon, so the two constants cover both ways of ending a list.
constexpr char kNosegTodo[] =
    "left:finalpunct:emoticons:right:punctseq:symboldquot:symbolbrack:units:"
    "num:symbolsep:symbolmisc:symbolcons:contractions_light:dates";

const UniversalPreprocessor2& Upp() {
  return *UniversalPreprocessor2::GetSingleton();
}

// Every token's span must hold exactly its text in the caller's text.
void ExpectSpansMapBack(absl::string_view input,
                        const std::vector<Token>& tokens, int base = 0) {
  // Tokens must come in order and may not overlap, but gaps are allowed because white space yields
  // no token.
  int previous_end = base;
  for (const Token& token : tokens) {
    // These two ASSERTs return from the helper before substr can be given a start beyond the
    // input.
    ASSERT_GE(token.GetBegin(), previous_end) << token.text;
    ASSERT_LE(token.GetEnd(), base + static_cast<int>(input.size()))
        << token.text;
    // Spans count from base, the input from 0: with base 100, a token at 103-105 is compared with
    // input bytes 3 and 4.
    EXPECT_EQ(input.substr(token.GetBegin() - base,
                           token.GetEnd() - token.GetBegin()),
              token.text);
    previous_end = token.GetEnd();
  }
}

// Uses EXPECT for the status because ASSERT can't be used in a function that returns a value;
// after a failed call the tokens found so far are still returned.
std::vector<Token> TokenizeText(absl::string_view todo, absl::string_view text,
                       Language language = i18n::languages::ENGLISH) {
  std::vector<Token> tokens;
  EXPECT_TRUE(Upp().SafeTokenize(language, todo, text, &tokens).ok());
  ExpectSpansMapBack(text, tokens);
  return tokens;
}

std::vector<std::string> Texts(const std::vector<Token>& tokens) {
  std::vector<std::string> texts;
  for (const Token& token : tokens) texts.push_back(token.text);
  return texts;
}

struct TokenizeCase {
  const char* todo;
  const char* text;
  std::vector<std::string> tokens;
};

// The kNosegTodo cases run the sub-components; the "identity" cases show the cuts made without
// their punctuation rules, at white space, at tags and between scripts.
TEST(UniversalPreprocessor2Test, TokenizesWithOffsetsIntoTheInput) {
  // "3." stays whole before "Mr." but splits into "3" and "." at the end of a text. A digit is cut
  // from a Han character before it but not from one after it, so "2020年1月1日" gives three tokens.
  // The literal with \xFF is written in two parts because the escape would otherwise take in the
  // hex digits "cd".
  const TokenizeCase cases[] = {
      {kNosegTodo, "Hello, world!", {"Hello", ",", "world", "!"}},
      // Output texts are input bytes, whatever the working text read.
      {kNosegTodo, "ＡＢＣ", {"ＡＢＣ"}},
      {kNosegTodo, "१२३", {"१२३"}},
      {kNosegTodo, "«Bonjour»", {"«", "Bonjour", "»"}},
      {kNosegTodo, "don’t", {"don’t"}},
      {"contractions", "don’t stop", {"do", "n’t", "stop"}},
      {kNosegTodo, "（東京）", {"（", "東京", "）"}},
      // Tags a and br are cut out by the core, others are not.
      {"identity", "a<br>b", {"a", "<br>", "b"}},
      {"identity", "go <a href=x>here</a>", {"go", "<a href=x>", "here",
                                             "</a>"}},
      {"identity", "a<b>c", {"a<b>c"}},
      {"identity", "x<y<br>", {"x<y<br>"}},
      // Script changes.
      {"identity", "abc中文", {"abc", "中文"}},
      {"identity", "東京タワー", {"東京タワー"}},
      {"identity", "abcабв abc123", {"abcабв", "abc123"}},
      {"identity", "2020年1月1日", {"2020年", "1月", "1日"}},
      {"identity", "中文,", {"中文", ","}},
      // Fixed tokens are never offered to the sub-components.
      {kNosegTodo, "3. Mr. Smith, e.g. 3,5 1/2 12:30 (800)555-1234",
       {"3.", "Mr.", "Smith", ",", "e.g.", "3,5", "1/2", "12:30",
        "(800)555-1234"}},
      {kNosegTodo, "mail john@example.com, see www.example.com/a?b #tag",
       {"mail", "john@example.com", ",", "see", "www.example.com/a?b",
        "#tag"}},
      {kNosegTodo, "ends with 3.", {"ends", "with", "3", "."}},
      // Spacing characters of every kind split.
      {"identity", "a\u00A0b\u200Bc\u3000d\te\u2028f", {"a", "b", "c", "d",
                                                        "e", "f"}},
      // Invalid UTF-8 keeps its own width; combining marks stay with their
      // letters.
      {"identity", "ab\xFF" "cd efg", {"ab\xFF" "cd", "efg"}},
      {kNosegTodo, "\xC0\xAF\xFF!", {"\xC0\xAF\xFF", "!"}},
      {kNosegTodo, "cafe\u0301, ok", {"cafe\u0301", ",", "ok"}},
      // Half-width katakana with their sound marks, Ethiopic full stops.
      {"identity", "ｶﾞｷﾞ ｱ", {"ｶﾞｷﾞ", "ｱ"}},
      {kNosegTodo, "ሰላም፡፡", {"ሰላም", "፡፡"}},
      {kNosegTodo, "Ok\u2026", {"Ok", "\u2026"}},
  };
  for (const TokenizeCase& c : cases) {
    EXPECT_EQ(Texts(TokenizeText(c.todo, c.text)), c.tokens) << c.text;
  }
}

// Offsets count bytes, not characters. The three full-width letters take three bytes each (0-9),
// the space is byte 9, the opening quote takes two bytes (10-12), x is 12-13 and the closing quote
// 13-15.
TEST(UniversalPreprocessor2Test, ExactOffsets) {
  const std::vector<Token> tokens = TokenizeText(kNosegTodo, "ＡＢＣ «x»");
  ASSERT_EQ(tokens.size(), 4u);
  EXPECT_EQ(tokens[0].GetBegin(), 0);
  EXPECT_EQ(tokens[0].GetEnd(), 9);
  EXPECT_EQ(tokens[1].GetBegin(), 10);
  EXPECT_EQ(tokens[1].GetEnd(), 12);
  EXPECT_EQ(tokens[3].GetBegin(), 13);
  EXPECT_EQ(tokens[3].GetEnd(), 15);
}

// The segmenter's exact cuts are left open, as they depend on its model; the test only demands
// that the tokens together spell the text without its spaces.
TEST(UniversalPreprocessor2Test, UnsegmentedScriptsAreCutBySegmenter) {
  for (const char* text :
       {"我爱北京天安门。", "東京タワーに行きました", "สวัสดีครับ ผม",
        "안녕하세요 세계", "abc中文def"}) {
    const std::vector<Token> tokens = TokenizeText(kUppTodo, text);
    std::string spelled;
    for (const Token& token : tokens) spelled += token.text;
    std::string expected(text);
    // Removing single bytes is fine for UTF-8 here, since 0x20 never occurs inside a multi-byte
    // character.
    expected.erase(std::remove(expected.begin(), expected.end(), ' '),
                   expected.end());
    EXPECT_EQ(spelled, expected) << text;
  }
  // Without the segmenter the Han run stays whole.
  EXPECT_THAT(Texts(TokenizeText(kNosegTodo, "我爱北京天安门")),
              ElementsAre("我爱北京天安门"));
}

// Each input token is tokenized on its own and its pieces are placed from its start offset, so
// "x,y" at 10 gives x at 10, the comma at 11 and y at 12. A fixed token passes through whole
// despite its comma and space, and the empty and blank ones give nothing, which leaves six.
TEST(UniversalPreprocessor2Test, InputTokensKeepTheirPlace) {
  std::vector<Token> input = {Token("Hi there", false, 0),
                              Token("x,y", false, 10),
                              Token("keep, me", true, 20), Token("", false, 30),
                              Token("   ", false, 31)};
  std::vector<Token> output;
  ASSERT_TRUE(Upp().SafeTokenize(i18n::languages::ENGLISH, kNosegTodo, input,
                                 &output)
                  .ok());
  ASSERT_EQ(output.size(), 6u);
  EXPECT_THAT(Texts(output),
              ElementsAre("Hi", "there", "x", ",", "y", "keep, me"));
  EXPECT_EQ(output[2].GetBegin(), 10);
  EXPECT_EQ(output[4].GetBegin(), 12);
  EXPECT_EQ(output[5].GetBegin(), 20);
  EXPECT_EQ(output[5].GetEnd(), 28);
  EXPECT_TRUE(output[5].is_fixed);

  // The output is replaced, not appended to: even an empty input must remove the stale token.
  output = {Token("stale")};
  ASSERT_TRUE(Upp().SafeTokenize(i18n::languages::ENGLISH, kNosegTodo,
                                 std::vector<Token>(), &output)
                  .ok());
  EXPECT_TRUE(output.empty());
}

TEST(UniversalPreprocessor2Test, UnknownTodoItemsAreErrors) {
  std::vector<Token> tokens;
  // One unknown item is enough to reject a list, as in "left:char_segment", where "left" by itself
  // is known.
  for (const char* todo : {"segment", "left:char_segment", "nope"}) {
    const absl::Status status =
        Upp().SafeTokenize(i18n::languages::ENGLISH, todo, "a b", &tokens);
    EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument) << todo;
    EXPECT_THAT(std::string(status.message()), HasSubstr("Unable to get "));
    // ValidateTodo must agree with SafeTokenize, so that a list can be checked without tokenizing
    // a text.
    EXPECT_FALSE(Upp().ValidateTodo(todo).ok());
  }
  EXPECT_TRUE(Upp().ValidateTodo(kUppTodo).ok());
  EXPECT_TRUE(Upp().ValidateTodo("UniversalPreprocAmpersand/ampersand").ok());
  // The compiled-in default to-do names "segment".
  EXPECT_THAT(UniversalPreprocessor2::GetDefaultTodo(), HasSubstr(":segment:"));
  // Without a to-do argument the default list applies, so this fails on "segment". Tokenize turns
  // the same error into a process death, and the parentheses in the expected message are escaped
  // because EXPECT_DEATH takes a regular expression.
  EXPECT_FALSE(Upp().SafeTokenize("a b", &tokens).ok());
  EXPECT_DEATH(Upp().Tokenize("a b", &tokens),
               "SafeTokenize\\(text, tokenized_text\\) is OK");
  // This call gives back its input with both spaces kept, and doesn't die as Tokenize does.
  EXPECT_EQ(UniversalPreprocessor2::GetTokenizedText("a  b"), "a  b");
}

// Whether a token is fixed can depend on its place: "3." is fixed when another token follows, as a
// list number would be, but not as the last token, where the full stop may end the sentence.
TEST(UniversalPreprocessor2Test, FixedTokenTests) {
  struct FixedCase {
    const char* text;
    bool last;
    bool fixed;
  };
  // The pairs mark the borders of the rules: "Mr." is fixed but "mr." is not, while "etc." holds
  // in either case; a comma after "foo.com" or a digit in "@user1" is enough to lose the flag.
  const FixedCase cases[] = {
      {"x", false, true},         {"中", false, true},
      {"hello", false, true},     {"12", false, true},
      {"-3.5", false, true},      {"3,5", false, true},
      {"1/2", false, true},       {"12:30", false, true},
      {"(800)555-1234", false, true},
      {"3.", false, true},        {"3.", true, false},
      {"Mr.", false, true},       {"mr.", false, false},
      {"etc.", false, true},      {"ETC.", false, true},
      {"Ж.", false, true},        {"e.g.", false, true},
      {"U.S.A.", false, true},    {"foo.com", false, true},
      {"foo.com,", false, false}, {"a@b.c", false, true},
      {"#tag", false, true},      {"@user_name", false, true},
      {"@user1", false, false},
      {"file.txt", false, false}, {"hello!", false, false},
  };
  for (const FixedCase& c : cases) {
    TokenList tokens = {Token(c.text)};
    // A second token is what makes the tested one not the last.
    if (!c.last) tokens.emplace_back("next");
    // The annotation changes the token in place, so the flag is read from the list afterwards.
    Upp().GetFixedTokenAnnotation(tokens, tokens.begin());
    EXPECT_EQ(tokens.front().is_fixed, c.fixed) << c.text;
  }
}

// Only the tag names a and br count, in either case, and the name must match as a whole, so
// "<abbr>" fails. The text must be exactly one tag: "<y<br>" is refused although it ends in one.
TEST(UniversalPreprocessor2Test, IsTag) {
  for (const char* tag : {"<a href=x>", "</A>", "<br>", "<br/>", "<BR />"}) {
    EXPECT_TRUE(Upp().IsTag(tag)) << tag;
  }
  for (const char* text : {"<b>", "<abbr>", "", "<>", "<a", "<y<br>"}) {
    EXPECT_FALSE(Upp().IsTag(text)) << text;
  }
}

TEST(UniversalPreprocessor2Test, BadSplicesAreRefused) {
  // The capture has to exist before the splice, or the error would be logged unseen.
  tools::LogCapture logs;
  TokenList tokens = {Token("abc", false, 0, 3), Token("d", false, 4, 5)};
  // The pieces spell five bytes but the token has three, so the list stays as it was. The token is
  // marked fixed, which keeps it from being offered to a sub-component again.
  auto it = Upp().SplitToken({Token("ab"), Token("cde")}, &tokens,
                             tokens.begin(), false);
  EXPECT_EQ(it->text, "abc");
  EXPECT_TRUE(it->is_fixed);
  EXPECT_EQ(tokens.size(), 2u);
  EXPECT_GT(logs.Count(google::GLOG_ERROR, "invalid token splice:"), 0);

  // Pieces are trimmed and placed by their lengths.
  tokens = {Token("abc", false, 5, 8)};
  // " a " is trimmed to one byte and gets 5-6, and "bc" follows at 6-8. Each piece keeps its own
  // fixed flag.
  it = Upp().SplitToken({Token(" a "), Token("bc", true)}, &tokens,
                        tokens.begin(), false);
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(it->text, "a");
  EXPECT_EQ(it->GetBegin(), 5);
  EXPECT_EQ(std::next(it)->GetBegin(), 6);
  EXPECT_EQ(std::next(it)->GetEnd(), 8);
  EXPECT_TRUE(std::next(it)->is_fixed);
}

// The working text is what the rules read; its characters may be shorter than those of the input,
// so the offset map is needed to get back.
TEST(UniversalPreprocessor2Test, CharacterNormalization) {
  struct NormCase {
    const char* input;
    const char* working;
  };
  // Some results depend on the neighbours: U+1361 becomes a full stop only when doubled, a
  // backquote becomes a comma after an Armenian letter but not after "a", and a half-width sound
  // mark joins the kana before it but becomes U+309B when alone. Zero-width and control characters
  // turn into spaces, so they split tokens.
  const NormCase cases[] = {
      {"ＡＢＣ", "ABC"},
      {"१२३ ٤٥ ৬ ๗ ༨ ၉ ០", "123 45 6 7 8 9 0"},
      {"\u00AB\u00BB\uFF5F\uFF60", "\"\"()"},
      {"a\u200Bb\u200Ec\u200Fd\u205Fe\uFEFFf\x01g", "a b c d e f g"},
      {"\uFF3C", "\uFF3C"},
      {"\uFF40", "'"},
      {"\u1361\u1361", "."},
      {"\u1361", "\u1361"},
      {"\u0561`", "\u0561,"},
      {"a`", "a`"},
      {"ｶﾞ", "ガ"},
      {"ﾞ", "\u309B"},
      {"\u2018x\u2019 \u201Cy\u201D \u3001\u3002 \u2212", "'x' \"y\" ,. -"},
      {"\uFFE5\uFFE6", "\u00A5\u20A9"},
  };
  for (const NormCase& c : cases) {
    EXPECT_EQ(Upp().NormalizeCharacters(i18n::languages::UNKNOWN_LANGUAGE,
                                        c.input)
                  .first,
              c.working)
        << c.input;
  }
  const auto normalized =
      Upp().NormalizeCharacters(i18n::languages::UNKNOWN_LANGUAGE, "ＡＢＣ");
  // The map is sized by the nine input bytes, not the three working bytes: 4 * 9 + 1 = 37 entries.
  // Entry i holds the input offset of working byte i, the fourth one the end of the text, and -1
  // follows the last used entry.
  EXPECT_EQ(normalized.second.size(), 4u * 9 + 1);
  EXPECT_THAT(std::vector<int32_t>(normalized.second.begin(),
                                   normalized.second.begin() + 5),
              ElementsAre(0, 3, 6, 9, -1));
  TokenList tokens = {Token("ABC", false, 0, 3)};
  // Working offsets 0 and 3 map to input bytes 0 and 9, and the base of 100 is added to both. The
  // token's text is taken from the input again, so the full-width letters return.
  const std::vector<Token> mapped =
      Upp().UnNormalizeCharacters("ＡＢＣ", normalized.second, 100, tokens);
  ASSERT_EQ(mapped.size(), 1u);
  EXPECT_EQ(mapped[0].text, "ＡＢＣ");
  EXPECT_EQ(mapped[0].GetBegin(), 100);
  EXPECT_EQ(mapped[0].GetEnd(), 109);
}

TEST(UniversalPreprocessor2Test, ScriptRules) {
  EXPECT_EQ(GetUnicodeScript('A'), UScript_Latin);
  EXPECT_EQ(GetUnicodeScript('1'), UScript_Common);
  EXPECT_EQ(GetUnicodeScript(','), UScript_Common);
  // A negative code point must give Common and not index a table.
  EXPECT_EQ(GetUnicodeScript(-5), UScript_Common);
  EXPECT_EQ(GetUnicodeScript(0x4E2D), UScript_Han);
  EXPECT_EQ(GetUnicodeScript(0xFF76), UScript_Katakana);
  EXPECT_EQ(GetUnicodeScript(0xFF0C), UScript_Common);
  EXPECT_EQ(GetUnicodeScript(0xFF21), UScript_Common);  // back-map
  EXPECT_EQ(GetUnicodeScript(0x00E9), UScript_Latin);   // block says Latin
  EXPECT_EQ(GetUnicodeScript(0x0E01), UScript_Thai);
  EXPECT_EQ(GetUnicodeScript(0x20000), UScript_Han);    // beyond the BMP
  // The table has one entry for each block of 16 code points, hence the division.
  EXPECT_EQ(LangId::kUnicodeToScripts[0x3040 / 16], UScript_Hiragana);
  EXPECT_EQ(LangId::kUnicodeToScripts[0xFFE0 / 16], UScript_Common);

  // Kana decide for Japanese and Bopomofo for Chinese. Han alone is used by both and stays
  // unknown, and Hangul gives no answer here either.
  EXPECT_EQ(Upp().DetectTextLanguage("漢字とかな"), i18n::languages::JAPANESE);
  EXPECT_EQ(Upp().DetectTextLanguage("ㄅㄆ"), i18n::languages::CHINESE);
  EXPECT_EQ(Upp().DetectTextLanguage("中文"),
            i18n::languages::UNKNOWN_LANGUAGE);
  EXPECT_EQ(Upp().DetectTextLanguage("한국어 abc"),
            i18n::languages::UNKNOWN_LANGUAGE);

  struct SplitCase {
    const char* text;
    std::vector<std::string> pieces;
  };
  // Punctuation is cut from Han on either side but stays with Latin or Thai before it. Latin with
  // Cyrillic, and Han with kana, are not cut.
  const SplitCase cases[] = {
      {"abc中文", {"abc", "中文"}},       {"東京タワー", {"東京タワー"}},
      {"abcабв", {"abcабв"}},           {"abc123", {"abc123"}},
      {"abcمرحبا", {"abc", "مرحبا"}},   {"中文,", {"中文", ","}},
      {",中文", {",", "中文"}},         {"2020年1月1日", {"2020年", "1月", "1日"}},
      {"สวัสดี.", {"สวัสดี."}},          {"abc.", {"abc."}},
      {"人々", {"人々"}},
  };
  for (const SplitCase& c : cases) {
    TokenList tokens = {Token(c.text)};
    Upp().GetScriptSeparatedTokens(&tokens);
    std::vector<std::string> texts;
    // Each piece must begin where the one before ended, starting at 0, so no byte is lost or
    // counted twice.
    int32_t expected_begin = 0;
    for (const Token& token : tokens) {
      texts.push_back(token.text);
      EXPECT_EQ(token.GetBegin(), expected_begin) << c.text;
      expected_begin = token.GetEnd();
    }
    EXPECT_EQ(texts, c.pieces) << c.text;
  }
}

TEST(UniversalPreprocessor2Test, WholeTextNormalization) {
  // The literal is in two parts because "b" would be read as another digit of the escape. The
  // invalid byte becomes a space, and the direction mark at the end leaves nothing behind.
  std::string text = "a\xFF" "b\u202A";
  UniversalPreprocessor2::Normalize(&text);
  EXPECT_EQ(text, "a b");

  // Malayalam chillu with offsets.
  text = "\u0D28\u0D4D\u200D x";
  OffsetMap offsets;
  UniversalPreprocessor2::Normalize(i18n::languages::MALAYALAM, &text,
                                    &offsets, false);
  EXPECT_EQ(text, "\u0D7B x");
  ASSERT_TRUE(offsets.has_edits());
  // Three characters of three bytes each become one of three bytes: 9 - 3 = 6 bytes fewer.
  EXPECT_EQ(offsets.edits().lengthDelta(), -6);
  // ICU calls do nothing when handed a status that already holds a failure, so it must start as
  // U_ZERO_ERROR.
  UErrorCode status = U_ZERO_ERROR;
  icu::Edits::Iterator edits = offsets.edits().getFineIterator();
  // "x" is byte 4 of the result, after the three-byte chillu and the space, and was byte 10 of the
  // source, after nine bytes and the space.
  EXPECT_EQ(edits.sourceIndexFromDestinationIndex(4, status), 10);
  EXPECT_EQ(edits.sourceIndexFromDestinationIndex(3, status), 9);
  EXPECT_TRUE(U_SUCCESS(status));

  // Several chillus and text between them; a text without any is left
  // alone and its record gains nothing.
  text = "a\u0D23\u0D4D\u200Db\u0D33\u0D4D\u200D";
  OffsetMap chillu;
  NormalizeMalayalamChilluEncoding(&text, &chillu);
  EXPECT_EQ(text, "a\u0D7Ab\u0D7E");
  icu::Edits::Iterator chillu_edits = chillu.edits().getFineIterator();
  // "b" is byte 4 of the result (1 + 3) and byte 10 of the source (1 + 9), so the first
  // replacement must be counted in the offsets of the text after it.
  EXPECT_EQ(chillu_edits.sourceIndexFromDestinationIndex(4, status), 10);
  text = "plain";
  OffsetMap untouched;
  NormalizeMalayalamChilluEncoding(&text, &untouched);
  EXPECT_EQ(text, "plain");
  EXPECT_FALSE(untouched.has_edits());

  // Not supported: logged, text unchanged.
  for (Language language :
       {i18n::languages::BURMESE, i18n::languages::HAWAIIAN}) {
    // A fresh capture for each language keeps the first one's error from satisfying the check for
    // the second.
    tools::LogCapture logs;
    text = "x\u202A";
    UniversalPreprocessor2::Normalize(language, &text, nullptr, false);
    EXPECT_EQ(text, "x\u202A");
    EXPECT_GT(logs.Count(google::GLOG_ERROR, "Normalize not implemented for"), 0);
  }
}

TEST(BRELLSlimSegmenterTest, InvalidModelPassesTextThrough) {
  tools::LogCapture logs;
  const BRELLSlimSegmenter invalid(
      std::make_unique<nlp_brell::mobile::BinarySegmenter>(
          "no-such-model-provider"));
  EXPECT_FALSE(invalid.is_valid());
  EXPECT_GT(logs.Count(google::GLOG_ERROR, "Invalid segmenter"), 0);
  std::vector<std::string> words = {"stale"};
  // An invalid segmenter still empties the output list, so a caller never reads words left from an
  // earlier call.
  invalid.Segment("我爱北京", &words);
  EXPECT_TRUE(words.empty());

  const BRELLSlimSegmenter* shared = BRELLSlimSegmenter::GetInstance();
  ASSERT_TRUE(shared->is_valid());
  shared->Segment("我爱北京", &words);
  EXPECT_EQ(absl::StrJoin(words, ""), "我爱北京");
  for (const char* name : {"CHINESE_BRELL_SLIM", "JAPANESE_BRELL_SLIM",
                           "KOREAN_BRELL_SLIM", "THAI_BRELL_SLIM"}) {
    const auto factory = SegmenterRegistry().Find(name);
    ASSERT_TRUE(factory.has_value()) << name;
    // Every name leads to the one shared instance, so a caller must not delete what a factory
    // returns.
    EXPECT_EQ((*factory)(), shared);
  }
}

// Long runs that sub-components cut one piece per examination stay within
// a linear work budget, and every byte of the input still maps back.
TEST(UniversalPreprocessor2Test, LongRunsStayLinear) {
  constexpr int kCopies = 100000;
  auto repeat = [](absl::string_view unit, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out.append(unit.data(), unit.size());
    return out;
  };
  // Each count is divided by the unit's byte length, so all inputs are about 100000 bytes and
  // their budgets are comparable. They have no white space, so the joined tokens must equal the
  // input. The Arabic letter is split from "1", which its escape would otherwise take in.
  const std::string inputs[] = {
      std::string(kCopies, ')'),
      std::string(kCopies, '('),
      std::string(kCopies, '1'),
      repeat(")]", kCopies / 2),
      repeat("a)", kCopies / 2),
      repeat("\xD8\xA8" "1", kCopies / 3),
      repeat("a...", kCopies / 4),
      repeat("{1}", kCopies / 3),
      repeat("1,a", kCopies / 3),
      repeat("x-", kCopies / 2),
  };
  for (const std::string& input : inputs) {
    // The counter belongs to the class, not to a call, so only the difference counts, and no other
    // thread may tokenize in between.
    const int64_t before = UniversalPreprocessor2::OfferedBytesForTesting();
    std::vector<Token> tokens;
    ASSERT_TRUE(Upp().SafeTokenize(i18n::languages::ENGLISH, kUppTodo, input,
                                   &tokens)
                    .ok());
    const int64_t offered =
        UniversalPreprocessor2::OfferedBytesForTesting() - before;
    // One extra input length is allowed on top of the budget.
    EXPECT_LE(offered, UniversalPreprocessor2::WorkBudget(input.size()) +
                           static_cast<int64_t>(input.size()))
        << input.substr(0, 8);
    std::string spelled;
    for (const Token& token : tokens) spelled += token.text;
    EXPECT_EQ(spelled, input);
    ExpectSpansMapBack(input, tokens);
  }
  // A run of one closing symbol ends as one token per symbol.
  std::vector<Token> tokens;
  ASSERT_TRUE(Upp().SafeTokenize(i18n::languages::ENGLISH, kUppTodo,
                                 std::string(kCopies, ')'), &tokens)
                  .ok());
  EXPECT_EQ(tokens.size(), static_cast<size_t>(kCopies));
}

// Each token as "text@begin-end", "!" marking a fixed one.
std::string Spans(const std::vector<Token>& tokens) {
  return absl::StrJoin(tokens, " ", [](std::string* out, const Token& token) {
    absl::StrAppend(out, token.text, "@", token.GetBegin(), "-", token.GetEnd(),
                    token.is_fixed ? "!" : "");
  });
}

// Tags are cut out of a token in one pass over it; the pieces and their
// offsets are those of cutting one tag at a time and rescanning the rest.
TEST(UniversalPreprocessor2Test, TagCutting) {
  // Plain words and single letters also carry "!", as they are fixed by themselves. A "<" opens a
  // candidate that runs to the next ">": in "x<y<br>z" that is "<y<br>", which is no tag, so
  // nothing is cut.
  const std::pair<const char*, const char*> cases[] = {
      {"<br><br>", "<br>@0-4! <br>@4-8!"},
      {"a<br>b<br>c", "a@0-1! <br>@1-5! b@5-6! <br>@6-10! c@10-11!"},
      {" <br>  x <BR/>\t", "<br>@1-5! x@7-8! <BR/>@9-14!"},
      {"<br>   ", "<br>@0-4!"},
      {"<<br>><br", "<<br>><br@0-9"},  // "<<br>" is no tag
      {"<p><br></p>x", "<p>@0-3 <br>@3-7! </p>x@7-12"},
      {"<a href=\"u\">link</a> <b>z</b>",
       "<a href=\"u\">@0-12! link@12-16! </a>@16-20! <b>z</b>@21-29"},
      {"<a\nhref=x>y<br >", "<a\nhref=x>@0-10! y@10-11! <br >@11-16!"},
      {"x<y<br>z", "x<y<br>z@0-8"},
  };
  for (const auto& [text, spans] : cases) {
    EXPECT_EQ(Spans(TokenizeText("identity", text)), spans) << text;
  }
}

// Ten megabytes of tags and words: cutting one tag at a time and copying the
// rest of the text each time took minutes for a megabyte and would take
// hours here, far past the suite's per-test time limit.
TEST(UniversalPreprocessor2Test, ManyTagsAreCutInLinearTime) {
  const std::string word(50, 'x');
  // One unit is 4 + 50 + 1 + 10 = 65 bytes and yields three tokens, as the space is dropped.
  const std::string unit = "<br>" + word + " <a href=y>";
  std::string text;
  while (text.size() < (size_t{10} << 20)) text += unit;
  const std::vector<Token> tokens = TokenizeText("identity", text);
  const std::string pieces[] = {"<br>", word, "<a href=y>"};
  // The text consists of whole units, so the division is exact: 161320 units give 483960 tokens.
  ASSERT_EQ(tokens.size(), text.size() / unit.size() * 3);
  for (size_t i = 0; i < tokens.size(); ++i) {
    // ASSERT stops at the first mismatch; EXPECT could print hundreds of thousands of failures.
    ASSERT_EQ(tokens[i].text, pieces[i % 3]) << i;
  }
}

TEST(UniversalPreprocessor2Test, ConcurrentCallersWithDifferentTodos) {
  const std::string text = "Hello, «world»! (see www.example.com) don't.";
  // Both expected lists are made before any thread starts and are only read afterwards.
  const std::vector<std::string> expected_noseg =
      Texts(TokenizeText(kNosegTodo, text));
  const std::vector<std::string> expected_light =
      Texts(TokenizeText("contractions:finalpunct", text));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        std::vector<Token> tokens;
        // Threads with even and odd t use different lists in the same round, and each thread
        // switches on every round, so state leaking from one list into another would change the
        // tokens.
        const bool noseg = (i + t) % 2 == 0;
        ASSERT_TRUE(Upp().SafeTokenize(i18n::languages::ENGLISH,
                                       noseg ? kNosegTodo
                                             : "contractions:finalpunct",
                                       text, &tokens)
                        .ok());
        EXPECT_EQ(Texts(tokens), noseg ? expected_noseg : expected_light);
      }
    });
  }
  // Joining must come before the text and expected lists go out of scope; destroying a thread that
  // is still joinable would also end the process.
  for (std::thread& thread : threads) thread.join();
}

}  // namespace
}  // namespace universal_preprocessor
}  // namespace nlp
