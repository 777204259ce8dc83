/*
 * Tests the two tokenizing components, first on their own and then, for the universal one, through
 * the factory and the extended preprocessor. Most tests build a component with Make, a segment
 * with FromText, run Tokenize on a view of that segment and compare the token texts with Raws.
 * ExpectSpansHold checks offsets separately, because normalizing changes a token's text but not
 * the bytes it points at. Some steps are also called directly on light tokens with chosen offsets.
 */
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/preproc/internal/extended_preprocessor.h"
#include "nlp/preproc/internal/preproc_component_factory.h"
#include "nlp/preproc/internal/preproc_universal_preprocessing.h"
#include "nlp/preproc/internal/preproc_upp2.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "nlp/preproc/internal/unicode_normalizer.h"

namespace nlp {
namespace {

using universal_preprocessor::Token;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A spec reads component, slash, name, then options separated by colons. The name is what callers
// later use to pick the entry from a list.
constexpr char kUppSpec[] =
    "PreprocUniversalPreprocessing/upp:use_offline_settings=true";
// The to-do is quoted because its own items are separated by colons, which would otherwise end the
// option.
constexpr char kUppNosegSpec[] =
    "PreprocUniversalPreprocessing/upp_noseg:upp_todo=\"left:finalpunct:"
    "emoticons:right:punctseq:symboldquot:symbolbrack:units:num:symbolsep:"
    "symbolmisc:symbolcons:contractions_light:dates\"";
// Differs from kUppNosegSpec in its name and in the leading char_segment item, which is the item
// that set-up refuses.
constexpr char kUppCharsegSpec[] =
    "PreprocUniversalPreprocessing/upp_charseg:upp_todo=\"char_segment:left:"
    "finalpunct:emoticons:right:punctseq:symboldquot:symbolbrack:units:num:"
    "symbolsep:symbolmisc:symbolcons:contractions_light:dates\"";
// Has to stay identical to the to-do inside kUppNosegSpec, since the Options test compares the
// two.
constexpr char kNosegTodo[] =
    "left:finalpunct:emoticons:right:punctseq:symboldquot:symbolbrack:units:"
    "num:symbolsep:symbolmisc:symbolcons:contractions_light:dates";

// Runs Initialize as part of the construction. With a status pointer the caller judges the result;
// without one a failure is reported here, but the test goes on. The component is returned in both
// cases, even when Initialize failed.
template <typename Component>
std::unique_ptr<Component> Make(const std::string& spec,
                                absl::Status* status = nullptr) {
  auto component = std::make_unique<Component>();
  component->SetSpec(std::make_unique<ComponentWorkerSpec>(spec));
  const absl::Status result =
      component->Initialize(ComponentWorkerSpec(spec).GetOptions());
  if (status != nullptr) {
    *status = result;
  } else {
    EXPECT_TRUE(result.ok()) << spec << ": " << result;
  }
  return component;
}

// The segment comes with one token per space-separated word and a recorded user input, which the
// test for malformed annotations relies on.
Segment FromText(absl::string_view text) {
  return PreprocUtilities::ConvertTextToSegment(text, false, false, " ");
}

std::vector<std::string> Raws(const Segment& segment) {
  std::vector<std::string> out;
  for (const auto& token : segment.tokens()) out.push_back(token.raw());
  return out;
}

// Every ordinary token's span holds its text (or, for tokens whose text was
// normalized afterwards, `normalized` says which) in the raw text.
void ExpectSpansHold(const Segment& segment, absl::string_view raw,
                     const std::vector<std::string>& spanned) {
  // Stops the loop below from reading past the end of spanned. A fatal assertion in a helper
  // returns from the helper only, so the calling test continues.
  ASSERT_EQ(static_cast<size_t>(segment.tokens_size()), spanned.size());
  for (int i = 0; i < segment.tokens_size(); ++i) {
    const auto offsets = PreprocUtilities::GetByteOffsets(segment.tokens(i));
    EXPECT_EQ(raw.substr(offsets.first, offsets.second - offsets.first),
              spanned[i])
        << i;
  }
}

TEST(PreprocUniversalPreprocessingTest, Options) {
  struct Case {
    std::string spec;
    std::string todo;     // expected to-do when OK
    std::string message;  // expected error otherwise
  };
  // Cases a and b give the same two options in opposite order and expect the same to-do. Case f
  // sets no option, so it shows that the tokenizer's default to-do is refused as well.
  const Case cases[] = {
      {kUppSpec, PreprocUniversalPreprocessing::kOfflineTodo, ""},
      {"PreprocUniversalPreprocessing/a:use_offline_settings=true:"
       "upp_todo=long",
       PreprocUniversalPreprocessing::kOfflineTodo, ""},
      {"PreprocUniversalPreprocessing/b:upp_todo=long:"
       "use_offline_settings=true",
       PreprocUniversalPreprocessing::kOfflineTodo, ""},
      {kUppNosegSpec, kNosegTodo, ""},
      {"PreprocUniversalPreprocessing/c:upp_todo=long:"
       "skip_pre_normalization=true",
       "long", ""},
      {"PreprocUniversalPreprocessing/d:use_offline_settings=maybe", "",
       "Could not parse bool 'maybe'"},
      {"PreprocUniversalPreprocessing/e:max_len=3", "",
       "Unknown option \"max_len\""},
      // To-dos naming no sub-component fail when the component is set up.
      {kUppCharsegSpec, "", "for spec: 'char_segment'"},
      {"PreprocUniversalPreprocessing/f", "", "for spec: 'segment'"},
  };
  for (const Case& c : cases) {
    absl::Status status;
    auto component = Make<PreprocUniversalPreprocessing>(c.spec, &status);
    if (c.message.empty()) {
      // Fatal, so that the to-do of a component that failed to initialize is not examined.
      ASSERT_TRUE(status.ok()) << c.spec << ": " << status;
      EXPECT_EQ(component->todo(), c.todo) << c.spec;
      EXPECT_EQ(component->GetMode(), PREPROC_TOKENIZE);
    } else {
      // Bad booleans, unknown options and unknown sub-components all have to arrive with the same
      // code.
      EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument) << c.spec;
      EXPECT_THAT(std::string(status.message()), HasSubstr(c.message))
          << c.spec;
    }
  }
  // Created by its registered name through the factory.
  PreprocComponentFactory factory;
  // value_or turns an error into a null pointer, so this one expectation covers both a failed
  // creation and an empty result.
  EXPECT_NE(factory.CreateComponentWithStatus(kUppSpec).value_or(nullptr),
            nullptr);
}

// One sentence covers punctuation, quotes, a hyphenated word, an ellipsis and a URL with and
// without a comma after it. "well-known" is split in three, while "1-2" contains a hyphen and
// still stays whole.
TEST(PreprocUniversalPreprocessingTest, TokenizesSegments) {
  auto upp = Make<PreprocUniversalPreprocessing>(kUppNosegSpec);
  const std::string raw =
      "Hello, «world»! well-known x\u2026 see www.my-site.com or "
      "www.my-site.com, 1-2";
  Segment segment = FromText(raw);
  TokenizableSegment view(&segment);
  ExtendedPreprocOptions options(i18n::languages::ENGLISH);
  ASSERT_TRUE(upp->Tokenize(options, {&view}).ok());
  EXPECT_THAT(Raws(segment),
              ElementsAre("Hello", ",", "«", "world", "»", "!", "well", "-",
                          "known", "x", "...", "see", "www.my-site.com", "or",
                          "www.my-site.com", ",", "1-2"));
  // The list equals the one above except for the ellipsis: the token text is "..." but its span
  // still covers the U+2026 of the input.
  ExpectSpansHold(segment, raw,
                  {"Hello", ",", "«", "world", "»", "!", "well", "-", "known",
                   "x", "\u2026", "see", "www.my-site.com", "or",
                   "www.my-site.com", ",", "1-2"});
  std::string user_input;
  EXPECT_TRUE(view.HasUserInputAnnotation(&user_input));
  // The recorded user input is the raw text with its original characters, not a join of the
  // normalized tokens.
  EXPECT_EQ(user_input, raw);
  EXPECT_TRUE(PreprocUtilities::IsUserInputConsistent(segment));
}

// The exact word boundaries inside the Chinese sentence are left open; the test asks that it is
// cut up at all and that the end comes out as expected.
TEST(PreprocUniversalPreprocessingTest, SegmentsUnsegmentedScripts) {
  auto upp = Make<PreprocUniversalPreprocessing>(kUppSpec);
  const std::string raw = "我爱北京天安门。 ok";
  Segment segment = FromText(raw);
  TokenizableSegment view(&segment);
  ASSERT_TRUE(
      upp->Tokenize(ExtendedPreprocOptions(i18n::languages::CHINESE), {&view})
          .ok());
  // Fatal because the lines below count back from the last token.
  ASSERT_GE(segment.tokens_size(), 4);
  // The ideographic full stop of the input arrives as an ASCII one after normalizing.
  EXPECT_EQ(segment.tokens(segment.tokens_size() - 2).raw(), ".");
  EXPECT_EQ(segment.tokens(segment.tokens_size() - 1).raw(), "ok");
  EXPECT_TRUE(PreprocUtilities::IsUserInputConsistent(segment));
}

// Calls the steps one at a time, without a segment, so that offsets can be chosen freely and
// checked after each step.
TEST(PreprocUniversalPreprocessingTest, LightTokenSteps) {
  auto upp = Make<PreprocUniversalPreprocessing>(kUppNosegSpec);
  const ExtendedPreprocOptions options(i18n::languages::ENGLISH);

  // "ab" takes two bytes and U+200B three, so "cd" has to start at 10 + 2 + 3 = 15.
  std::vector<Token> tokens = {Token("ab\u200B" "cd", false, 10)};
  upp->SplitMultiWords(options, &tokens);
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0].text, "ab");
  EXPECT_EQ(tokens[0].GetBegin(), 10);
  EXPECT_EQ(tokens[1].text, "cd");
  EXPECT_EQ(tokens[1].GetBegin(), 15);

  // The literals are broken up because a hex escape takes in as many hex digits as follow, and
  // both a and b are hex digits.
  tokens = {Token("a\u1361\u1361" "b"), Token("a\u1361" "b", false, 20),
            Token("\xFF" "a\xC2\xA0" "b", false, 30)};
  upp->SplitMultiWords(options, &tokens);
  std::vector<std::string> texts;
  std::vector<int> begins;
  for (const Token& token : tokens) {
    texts.push_back(token.text);
    begins.push_back(token.GetBegin());
  }
  EXPECT_THAT(texts, ElementsAre("a\u1361\u1361" "b", "a", "b", "\xFF" "a",
                                 "b"));
  // The second token gives 20 + 1 + 3 = 24 for its "b". In the third, the invalid byte and "a"
  // take one byte each and the no-break space two, hence 30 + 4 = 34.
  EXPECT_THAT(begins, ElementsAre(0, 20, 24, 30, 34));

  // A text that normalizes to "-" becomes "--" with its own offsets.
  tokens = {Token("\uFF0D", false, 7, 10)};
  // U+FF0D takes three bytes, 7 to 10, and the two-byte replacement must keep that range instead
  // of one worked out from its own length.
  ASSERT_TRUE(upp->SplitHyphenatedWords(options, &tokens).ok());
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].text, "--");
  EXPECT_EQ(tokens[0].GetBegin(), 7);
  EXPECT_EQ(tokens[0].GetEnd(), 10);

  // The same address occurs with and without a trailing comma. The comma makes the text fail the
  // URL test, so that token is split at its hyphen while the other stays whole.
  tokens = {Token("-", false, 3, 4), Token("www.my-site.com", false, 5),
            Token("www.my-site.com,", false, 30)};
  ASSERT_TRUE(upp->SplitHyphenatedWords(options, &tokens).ok());
  texts.clear();
  for (const Token& token : tokens) texts.push_back(token.text);
  EXPECT_THAT(texts, ElementsAre("--", "www.my-site.com", "www.my", "-",
                                 "site.com,"));
  EXPECT_EQ(tokens[0].GetBegin(), 3);
  EXPECT_EQ(tokens[0].GetEnd(), 4);
  EXPECT_EQ(tokens[2].GetBegin(), 30);
  EXPECT_EQ(tokens[3].GetBegin(), 36);

  // U+200B comes through unchanged: this step drops empty texts only, and turning blanks into
  // breaks is the work of SplitMultiWords.
  tokens = {Token("\u2026"), Token("\u3002\u3001"), Token("\u200B")};
  upp->NormalizeAfterUPP2(options, &tokens);
  texts.clear();
  for (const Token& token : tokens) texts.push_back(token.text);
  EXPECT_THAT(texts, ElementsAre("...", ".,", "\u200B"));
  // An empty text is the one case in which the step removes a token.
  tokens = {Token("")};
  upp->NormalizeAfterUPP2(options, &tokens);
  EXPECT_TRUE(tokens.empty());
}

TEST(PreprocUniversalPreprocessingTest, MultigraphsAndTamil) {
  // Related signs share a row, so the Tamil vowel signs and the Tibetan marks also show that
  // several different replacements work within one string.
  const std::pair<std::string, std::string> cases[] = {
      {"\u0EB3", "\u0ECD\u0EB2"},     {"\u0EDD", "\u0EAB\u0EA1"},
      {"\u1361\u1361", "\u1362"},     {"\u09F7", "."},
      {"\u0B94", "\u0B92\u0BD7"},     {"\u0BCA\u0BCB\u0BCC",
                                       "\u0BC6\u0BBE\u0BC7\u0BBE\u0BC6\u0BD7"},
      {"\u0F08\u0F0D\u0F0E\u0F0F\u0F11\u0F14",
       "\u0F0B.\u0F0B.\u0F0B.\u0F0B.\u0F0B.\u0F0B,"},
      {"plain", "plain"},
  };
  for (const auto& c : cases) {
    std::string text = c.first;
    PreprocUniversalPreprocessing::NormalizeMultigraphs(&text);
    EXPECT_EQ(text, c.second) << c.first;
  }
  std::string out;
  // The first word ends in the consonant that starts the second, so the ending goes; the double
  // space between them becomes a single one.
  EXPECT_TRUE(TamilPreProcessor::ApplyTamilNormalization(
      "அந்தக்  கடை", &out));
  EXPECT_EQ(out, "அந்த கடை");
  // Here the second word starts with another letter, so the ending has to stay.
  TamilPreProcessor::ApplyTamilNormalization("அந்தக் வீடு", &out);
  EXPECT_EQ(out, "அந்தக் வீடு");
  // With no word after it the ending stays, and the outer spaces disappear.
  TamilPreProcessor::ApplyTamilNormalization(" அந்தக் ", &out);
  EXPECT_EQ(out, "அந்தக்");
}

// Covers the ways in which user input and normalizing can differ from the plain case: a malformed
// annotation, skipped normalization, pre-tokenized input and token-by-token work.
TEST(PreprocUniversalPreprocessingTest, UserInputAndSkippedSteps) {
  const ExtendedPreprocOptions options(i18n::languages::ENGLISH);
  // A malformed recorded user input fails and leaves the segment alone.
  auto upp = Make<PreprocUniversalPreprocessing>(kUppNosegSpec);
  Segment segment = FromText("a b");
  SegmentAnnotation* annotation = segment.mutable_annotations(0);
  ASSERT_EQ(annotation->type(), SegmentAnnotation::USER_INPUT);
  // Adds a second label next to the existing one, which breaks the rule of exactly one label.
  annotation->add_labels()->add_spans()->set_text("x");
  TokenizableSegment view(&segment);
  const absl::Status status = upp->Tokenize(options, {&view});
  EXPECT_EQ(status.message(), "USER_INPUT annotation must have exactly 1 label");
  // The error is returned before the new segment is swapped in, so the old tokens must still be
  // there.
  EXPECT_THAT(Raws(segment), ElementsAre("a", "b"));

  // skip_post_normalization keeps the ideographic full stop.
  auto skip = Make<PreprocUniversalPreprocessing>(
      "PreprocUniversalPreprocessing/s:upp_todo=identity:"
      "skip_post_normalization=true");
  Segment kept = FromText("x\u3002y");
  TokenizableSegment kept_view(&kept);
  ASSERT_TRUE(skip->Tokenize(options, {&kept_view}).ok());
  // Together with the last part of this pair, where the same input gives "x.y", this shows that
  // the option alone makes the difference, as both components use the same to-do.
  EXPECT_THAT(Raws(kept), ElementsAre("x\u3002y"));
  auto normal = Make<PreprocUniversalPreprocessing>(
      "PreprocUniversalPreprocessing/n:upp_todo=identity");
  Segment changed = FromText("x\u3002y");
  TokenizableSegment changed_view(&changed);
  ASSERT_TRUE(normal->Tokenize(options, {&changed_view}).ok());
  EXPECT_THAT(Raws(changed), ElementsAre("x.y"));

  // Pre-tokenized input: no user input is written, no consistency check.
  ExtendedPreprocOptions tokenized(i18n::languages::ENGLISH);
  tokenized.tokenized_input = true;
  // "a,b c" starts as two tokens. The tokenizer sees their joined text, so the comma still becomes
  // a token of its own.
  Segment pre = PreprocUtilities::ConvertTextToSegment("a,b c", true, false,
                                                       " ");
  TokenizableSegment pre_view(&pre);
  ASSERT_TRUE(upp->Tokenize(tokenized, {&pre_view}).ok());
  EXPECT_THAT(Raws(pre), ElementsAre("a", ",", "b", "c"));
  // Only the presence of the annotation matters here, so no string is passed to receive the text.
  EXPECT_FALSE(pre_view.HasUserInputAnnotation(nullptr));

  // Token by token, for the option apply_upp2_on_tokenized_text.
  ExtendedPreprocOptions by_token(i18n::languages::ENGLISH);
  by_token.AddOptions("apply_upp2_on_tokenized_text=true");
  Segment tokens = FromText("a,b c!");
  TokenizableSegment tokens_view(&tokens);
  ASSERT_TRUE(upp->Tokenize(by_token, {&tokens_view}).ok());
  // Still two tokens, each holding its pieces separated by spaces, unlike the raw-text route,
  // which would give one token per piece.
  EXPECT_THAT(Raws(tokens), ElementsAre("a , b", "c !"));
}

// The engine's spec list: "upp" and "upp_noseg" load and run through the
// extended preprocessor; "upp_charseg" names a sub-component that does not
// exist and is refused when the list loads.
TEST(PreprocUniversalPreprocessingTest, EngineSpecsThroughThePreprocessor) {
  // Both specs go into one list, separated by a comma; the loop below then picks each by the name
  // after its slash.
  const ExtendedPreprocessor preprocessor(
      absl::StrCat(kUppSpec, ",", kUppNosegSpec), "", "", "", false, false);
  const ExtendedPreprocOptions options(i18n::languages::JAPANESE);
  for (const char* todo : {"upp", "upp_noseg"}) {
    std::vector<Segment> segments;
    const std::string text = "東京タワー（TOKYO）に行きました！ don't";
    ASSERT_TRUE(
        preprocessor.PreprocessUsingText(options, todo, text, &segments).ok())
        << todo;
    // Fatal, because segments[0] is read below.
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_TRUE(PreprocUtilities::IsUserInputConsistent(segments[0]));
    // Spans hold the input; token texts are the normalized forms.
    std::string spanned;
    // spanned collects the input bytes the tokens point at, spelled the texts they carry, both in
    // token order.
    std::string spelled;
    for (const auto& token : segments[0].tokens()) {
      const auto offsets = PreprocUtilities::GetByteOffsets(token);
      spanned += text.substr(offsets.first, offsets.second - offsets.first);
      spelled += token.raw();
    }
    // Equals the input without its one space, so every other byte is covered exactly once and in
    // order.
    EXPECT_EQ(spanned, "東京タワー（TOKYO）に行きました！don't") << todo;
    // Normalizing token by token has to give the same result as normalizing the covered text in
    // one go.
    EXPECT_EQ(spelled, UnicodeNormalizer::NormalizeString(spanned)) << todo;
  }
  ExtendedPreprocSpec charseg;
  // The refusal has to surface from Create as an error status.
  charseg.preproc_spec = kUppCharsegSpec;
  EXPECT_FALSE(ExtendedPreprocessor::Create(charseg, false).ok());
}

// Checks option errors by their exact message and then GetSpans, first on a well-formed segment
// and then on one with impossible offsets.
TEST(PreprocUpp2Test, OptionsAndSpans) {
  absl::Status status;
  Make<PreprocUpp2>("PreprocUpp2/u:split_hyphenated_words=maybe", &status);
  EXPECT_EQ(status.message(), "Invalid bool value \"maybe\"");
  Make<PreprocUpp2>("PreprocUpp2/u:colour=red", &status);
  EXPECT_EQ(status.message(), "Unknown option \"colour\"");
  // The compiled-in default to-do names "segment": refused at set-up.
  Make<PreprocUpp2>("PreprocUpp2/u", &status);
  EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument);
  // "no" is read as a boolean too, and the quotes again protect the colon inside the to-do.
  Make<PreprocUpp2>(
      "PreprocUpp2/u:split_hyphenated_words=no:upp_todo=\"tags:finalpunct\"",
      &status);
  EXPECT_TRUE(status.ok()) << status;

  Segment segment = FromText("a b");
  TokenizableSegment view(&segment);
  // Inserted at token index 1, between "a" and "b". It has no text of its own in the input, so its
  // range is empty.
  ASSERT_TRUE(view.InsertMetaToken(1, "<x>").ok());
  const std::vector<Span> spans = GetSpans(segment);
  ASSERT_EQ(spans.size(), 3u);
  // The second plain run starts at byte 1, not 2, so it includes the space before "b". The last
  // two numbers of each row are token indexes, with the end exclusive.
  const Span expected[] = {{PLAIN, 0, 1, 0, 1},
                           {META, 1, 1, 1, 2},
                           {PLAIN, 1, 3, 2, 3}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(spans[i].type, expected[i].type) << i;
    EXPECT_EQ(spans[i].begin, expected[i].begin) << i;
    EXPECT_EQ(spans[i].end, expected[i].end) << i;
    EXPECT_EQ(spans[i].first_token, expected[i].first_token) << i;
    EXPECT_EQ(spans[i].end_token, expected[i].end_token) << i;
  }
  EXPECT_TRUE(GetSpans(Segment()).empty());

  // Offsets beyond the raw text are clamped into it.
  Segment broken = segment;
  // The first annotation is just a non-null starting value; the loop looks for the one that holds
  // the offsets, and the assertion below confirms that it was found.
  TokenAnnotation* bytes = broken.mutable_tokens(1)->mutable_annotations(0);
  for (auto& annotation : *broken.mutable_tokens(1)->mutable_annotations()) {
    if (annotation.type() == TokenAnnotation::BEGIN_AND_END_BYTES) {
      bytes = &annotation;
    }
  }
  ASSERT_EQ(bytes->type(), TokenAnnotation::BEGIN_AND_END_BYTES);
  // Label 0 holds the begin and label 1 the end, both set far beyond the 3 bytes of "a b".
  bytes->mutable_labels(0)->set_position(40);
  bytes->mutable_labels(1)->set_position(50);
  // Checks the bounds rather than exact spans: each must lie within 0 to 3 and must not run
  // backwards.
  for (const Span& span : GetSpans(broken)) {
    EXPECT_GE(span.begin, 0);
    EXPECT_LE(span.end, 3);
    EXPECT_LE(span.begin, span.end);
  }
}

// Uses a short explicit to-do, because the component's default one does not pass set-up.
TEST(PreprocUpp2Test, TokenizesAroundMetaAndContextTokens) {
  auto upp2 = Make<PreprocUpp2>(
      "PreprocUpp2/u:upp_todo=\"tags:left:finalpunct:right:symbolbrack\"");
  const ExtendedPreprocOptions options(i18n::languages::ENGLISH);

  Segment segment = FromText("a b");
  TokenizableSegment view(&segment);
  ASSERT_TRUE(view.InsertMetaToken(1, "<x>").ok());
  ASSERT_TRUE(upp2->Tokenize(options, {&view}).ok());
  ASSERT_EQ(segment.tokens_size(), 3);
  EXPECT_EQ(segment.tokens(0).raw(), "a");
  EXPECT_EQ(GetTokenType(segment.tokens(1)), META);
  EXPECT_EQ(segment.tokens(1).surface(), "<x>");
  EXPECT_EQ(segment.tokens(2).raw(), "b");
  // The meta token in the middle has an empty span, and "b" after it must still point at byte 2 of
  // the whole text rather than into its own run.
  ExpectSpansHold(segment, "a b", {"a", "", "b"});
  std::string user_input;
  EXPECT_TRUE(view.HasUserInputAnnotation(&user_input));
  EXPECT_EQ(user_input, "a b");

  // Ethiopic blanks separate words; offsets stay aligned.
  const std::string ethiopic = "ሰላም\u1361ዓለም!";
  Segment words = FromText(ethiopic);
  TokenizableSegment words_view(&words);
  ASSERT_TRUE(upp2->Tokenize(options, {&words_view}).ok());
  EXPECT_THAT(Raws(words), ElementsAre("ሰላም", "ዓለም", "!"));
  // The first word takes nine bytes and the mark three, so the second word starts at 12. A
  // replacement of any other length would shift it and the "!" after it.
  ExpectSpansHold(words, ethiopic, {"ሰላም", "ዓለም", "!"});

  // Meta tokens only, over spaces: no plain tokens.
  Segment metas = FromText("  ");
  TokenizableSegment metas_view(&metas);
  // With no plain token in the segment, GetSpans leaves the two spaces out and only the meta
  // tokens are appended again.
  ASSERT_TRUE(metas_view.AppendMetaToken("<m1>").ok());
  ASSERT_TRUE(metas_view.AppendMetaToken("<m2>").ok());
  ASSERT_TRUE(upp2->Tokenize(options, {&metas_view}).ok());
  ASSERT_EQ(metas.tokens_size(), 2);
  EXPECT_EQ(metas.tokens(0).surface(), "<m1>");
  EXPECT_EQ(metas.tokens(1).surface(), "<m2>");

  // Token by token: context tokens from their surface, meta tokens alone.
  ExtendedPreprocOptions by_token(i18n::languages::ENGLISH);
  // The value is spelled yes here and true in the test above; both must switch the option on.
  by_token.AddOptions("apply_upp2_on_tokenized_text=yes");
  Segment mixed = FromText("(a) b");
  TokenizableSegment mixed_view(&mixed);
  ASSERT_TRUE(mixed_view.AppendContextToken("c!").ok());
  ASSERT_TRUE(mixed_view.AppendMetaToken("(m)").ok());
  ASSERT_TRUE(upp2->Tokenize(by_token, {&mixed_view}).ok());
  // The brackets are separated but stay in the same token, so the context and meta tokens keep the
  // indexes 2 and 3.
  EXPECT_EQ(mixed.tokens(0).raw(), "( a )");
  EXPECT_EQ(mixed.tokens(2).surface(), "c !");
  // This text has brackets as well, so it would have changed if meta tokens reached the tokenizer.
  EXPECT_EQ(mixed.tokens(3).surface(), "(m)");
}

}  // namespace
}  // namespace nlp
