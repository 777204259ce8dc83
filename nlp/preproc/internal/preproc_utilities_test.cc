/*
 * Pins the results of the text and segment helpers in PreprocUtilities. Most tests build a
 * Segment, either by converting text, which records byte spans and the sanitised input, or through
 * WithRaws, which leaves both out, then compare what the helpers read back. Some then edit
 * annotations by index, so the order in which annotations were added matters. Malformed data is
 * expected to give an empty or fallback result plus one logged error, which a LogCapture counts.
 * That capture has to exist before the call it observes.
 */
#include "nlp/preproc/internal/preproc_utilities.h"

#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tools/testing/log_capture.h"

namespace nlp {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using universal_preprocessor::Token;

// A segment whose tokens have the given raw texts and no spans.
Segment WithRaws(const std::vector<std::string>& raws) {
  Segment segment;
  // The view writes through the pointer, so the tokens it adds are in `segment` when that is
  // returned.
  TokenizableSegment view(&segment);
  for (const std::string& raw : raws) view.AddTokenText(raw);
  return segment;
}

// Each call appends a new annotation with one label, so the annotation's index equals the number
// of annotations added before it. A second label on the same annotation has to be added by hand.
void AddLabel(nlp::Token* token, TokenAnnotation::AnnotationTypes type,
              const std::string& text) {
  TokenAnnotation* annotation = token->add_annotations();
  annotation->set_type(type);
  annotation->add_labels()->set_text(text);
}

TEST(SanitizeTest, CleansInput) {
  // Literals such as "a\xFF" "b" are cut in two because a hex escape takes every hex digit that
  // follows, and "\xFFb" would be read as one escape. The fields are std::string so that the case
  // with a zero byte keeps its full length.
  const struct {
    std::string input;
    std::string output;
  } kCases[] = {
      {"a\xFF" "b", "a b"},                       // invalid byte -> space
      {"\xE2\x82" "x", "  x"},                    // truncated sequence
      {"\xED\xA0\x80", "   "},                    // a surrogate
      {"\xC0\xAF", "  "},                         // overlong
      {"so\xC2\xAD" "ft", "soft"},                // soft hyphen
      {"a\rb" + std::string(1, '\0') + "c", "abc"},
      {"a\tb\nc\x7F", "a\tb\nc"},
      {"x\xE2\x80\xA8y\xE2\x80\xAFz", "xyz"},     // U+2028, U+202F
      {"e\xCC\x81", "\xC3\xA9"},                  // NFC
      {"a\xE2\x80\xAE" "b", "ab"},                // bidi override removed
      {"&amp;", "&amp;"},                         // references untouched
      {"\xE1\x8D\xA1\xE1\x8D\xA1\xE1\x8D\xA1",    // three wordspaces
       "\xE1\x8D\xA2\xE1\x8D\xA1"},
  };
  // Invalid input costs one space for each byte, not for each sequence: the two bytes E2 82 give
  // two spaces and the three surrogate bytes give three. Wordspaces are paired from the left, so
  // of three U+1361 the first two become one U+1362 and the third stays.
  for (const auto& c : kCases) {
    EXPECT_EQ(PreprocUtilities::Sanitize(c.input), c.output) << c.input;
  }
}

TEST(ConvertTextToSegmentTest, SpansPointIntoTheSanitisedText) {
  Segment segment = PreprocUtilities::ConvertTextToSegment(
      "a  b", false, false, PreprocUtilities::kTokenSplitChars);
  EXPECT_THAT(PreprocUtilities::GetTokenVector(segment), ElementsAre("a", "b"));
  // Offsets are a half-open byte range. The two spaces take bytes 1 and 2, so "b" is 3 to 4.
  EXPECT_EQ(PreprocUtilities::GetByteOffsets(segment.tokens(1)),
            std::make_pair(3, 4));
  EXPECT_EQ(PreprocUtilities::GetRawText(segment), "a  b");
  EXPECT_TRUE(PreprocUtilities::IsUserInputConsistent(segment));

  // With the second argument true the tokens are the same, but neither the input text nor any byte
  // span is recorded.
  Segment tokenized = PreprocUtilities::ConvertTextToSegment(
      "a  b", true, false, PreprocUtilities::kTokenSplitChars);
  EXPECT_THAT(PreprocUtilities::GetTokenVector(tokenized),
              ElementsAre("a", "b"));
  EXPECT_EQ(tokenized.annotations_size(), 0);
  EXPECT_FALSE(PreprocUtilities::HasAnnotation(
      tokenized.tokens(0), TokenAnnotation::BEGIN_AND_END_BYTES));

  // Multi-byte and invalid input: every span maps back onto its token in
  // the recorded (sanitised) text.
  const std::string input =
      "\xC3\xA9t\xC3\xA9\xFF \xE6\x97\xA5\xE6\x9C\xAC\xC2\xAD\xE8\xAA\x9E "
      "\xF0\x9F\x98\x80\xE2\x82";
  // In the sanitised text the byte FF has become a space, the soft hyphen is gone and the
  // truncated emoji-side tail is two spaces. The tokens therefore lie at bytes 0 to 5, 7 to 16 and
  // 17 to 21 of 23, which differs from their places in `input`.
  Segment messy = PreprocUtilities::ConvertTextToSegment(
      input, false, true, PreprocUtilities::kTokenSplitChars);
  const std::string raw = PreprocUtilities::GetRawText(messy);
  EXPECT_EQ(raw, "\xC3\xA9t\xC3\xA9  \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E "
                 "\xF0\x9F\x98\x80  ");
  ASSERT_EQ(messy.tokens_size(), 3);
  for (const nlp::Token& token : messy.tokens()) {
    // Cutting the recorded text by the token's span must give back exactly the token's raw text. A
    // span counted in characters, or against the unsanitised input, would fail here.
    EXPECT_EQ(PreprocUtilities::GetRawText(raw, token), token.raw());
  }
  EXPECT_TRUE(PreprocUtilities::IsUserInputConsistent(messy));

  // A lone soft hyphen sanitises to nothing, and then not even a user input annotation is written.
  Segment nothing = PreprocUtilities::ConvertTextToSegment(
      "\xC2\xAD", false, true, " ");
  EXPECT_EQ(nothing.tokens_size(), 0);
  EXPECT_EQ(nothing.annotations_size(), 0);
  // A null output segment is a broken precondition that ends the process, not an error that is
  // returned.
  EXPECT_DEATH(PreprocUtilities::ConvertTextToSegment("x", nullptr, false,
                                                      false, " "),
               "segment != nullptr");
}

TEST(ConvertTextToSegmentsTest, SegmentSeparators) {
  // Each tab ends a segment, so two adjacent tabs enclose an empty one. It is kept, which is why
  // joining the three segments with tabs gives the input back.
  auto segments = PreprocUtilities::ConvertTextToSegments(
      "a\t\tb", false, false, " \t\n", "\t");
  ASSERT_EQ(segments.size(), 3u);
  EXPECT_EQ(segments[1].tokens_size(), 0);
  EXPECT_EQ(PreprocUtilities::GetTokenizedText(segments), "a\t\tb");
  // The tab is still a token separator here, so one segment comes back and the run of two tabs
  // makes no empty token.
  segments = PreprocUtilities::ConvertTextToSegments("a\t\tb", false, false,
                                                     " \t\n", "");
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_THAT(PreprocUtilities::GetTokenVector(segments[0]),
              ElementsAre("a", "b"));
}

TEST(TextsTest, TokenizedAndSurfaceTexts) {
  // Joining with spaces would give "a", two spaces and "b"; the empty token's extra separator is
  // removed.
  EXPECT_EQ(PreprocUtilities::GetTokenizedText(WithRaws({"a", "", "b"})),
            "a b");
  EXPECT_EQ(PreprocUtilities::GetTokenizedText(
                std::vector<Segment>{WithRaws({"a"}), WithRaws({"b"})}),
            "a\tb");
  // A token that is itself a tab takes in the spaces around it, so the result looks like a segment
  // boundary.
  EXPECT_EQ(PreprocUtilities::GetTokenizedText(WithRaws({"x", "\t", "y"})),
            "x\ty");
  // A text of exactly one space is kept, while a longer run of spaces alone vanishes.
  EXPECT_EQ(PreprocUtilities::RemoveExtraTokenSeparators(" "), " ");
  EXPECT_EQ(PreprocUtilities::RemoveExtraTokenSeparators("  "), "");
  EXPECT_EQ(PreprocUtilities::RemoveExtraTokenSeparators(" a  b\t "), "a b\t");
  // A tab loses at most one space on each side: " \t " becomes a bare tab, but of the two spaces
  // before the last tab one remains.
  EXPECT_EQ(PreprocUtilities::RemoveTokenSegmentSeparator("a \t b  \t"),
            "a\tb \t");

  Segment segment = WithRaws({"a", "b", "c"});
  for (int i = 0; i < 3; ++i) {
    TokenAnnotation* reordering = segment.mutable_tokens(i)->add_annotations();
    reordering->set_type(TokenAnnotation::REORDERING);
    // The position is the slot the token moves to: "a" goes to 2, "b" to 0 and "c" to 1, which
    // reads "b c a".
    reordering->add_labels()->set_position((i + 2) % 3);
  }
  EXPECT_EQ(PreprocUtilities::GetSurfaceText(segment), "b c a");
  // With false the vector stays in token order and the REORDERING annotations have no effect.
  EXPECT_THAT(PreprocUtilities::GetSurfaceVector(segment, false),
              ElementsAre("a", "b", "c"));
  // Valid slots are 0 to 2, so 3 is just out of range.
  segment.mutable_tokens(0)->mutable_annotations(0)->mutable_labels(0)
      ->set_position(3);
  tools::LogCapture log;
  // "a" keeps its own slot, which "b" then takes.
  EXPECT_EQ(PreprocUtilities::GetSurfaceText(segment), "b c");
  EXPECT_EQ(log.Count(google::GLOG_ERROR,
                      "Invalid REORDERING annotation found, skipping "
                      "reordering: raw: \"a\""),
            1);

  Segment skipped = WithRaws({"x", "y"});
  skipped.mutable_tokens(0)->add_annotations()->set_type(TokenAnnotation::SKIP);
  EXPECT_EQ(PreprocUtilities::GetTrimmedSurfaceText(skipped), "y");
  EXPECT_EQ(PreprocUtilities::GetTrimmedSurfaceText(skipped.tokens(0)), "");
  // Skipped tokens still count: two in `skipped`, one of them marked SKIP, and one more make
  // three. For the same reason `skipped` is not empty below.
  EXPECT_EQ(PreprocUtilities::NumTokens(
                std::vector<Segment>{skipped, WithRaws({"z"})}),
            3);
  EXPECT_TRUE(PreprocUtilities::IsEmpty(std::vector<Segment>{}));
  EXPECT_TRUE(PreprocUtilities::IsEmpty(Segment()));
  EXPECT_FALSE(PreprocUtilities::IsEmpty(skipped));
}

TEST(TextsTest, RawTextsAndSpans) {
  Segment segment;
  TokenizableSegment(&segment).SetText("a b c");
  segment.mutable_tokens(1)->add_annotations()->set_type(TokenAnnotation::SKIP);
  // Only the bytes of the skipped "b" are cut out, so the spaces on both sides of it stay and
  // stand next to each other.
  EXPECT_EQ(PreprocUtilities::GetTrimmedRawText(segment), "a  c");
  // Token ranges are half-open: 1 to 3 covers "b" and "c", and 2 to 2 covers nothing.
  EXPECT_EQ(PreprocUtilities::GetRawTextForTokenRange(segment, 1, 3), "b c");
  EXPECT_EQ(PreprocUtilities::GetRawTextForTokenRange(segment, 2, 2), "");
  EXPECT_EQ(PreprocUtilities::GetSurfaceTextForTokenRange(segment, 0, 2),
            "a b");
  // The segment's offsets run from the start of its first token to the end of its last one.
  EXPECT_EQ(PreprocUtilities::GetByteOffsets(segment), std::make_pair(0, 5));

  tools::LogCapture log;
  // Ranges and spans outside the token list or the text are refused.
  EXPECT_EQ(PreprocUtilities::GetRawTextForTokenRange(segment, 1, 9), "");
  EXPECT_EQ(PreprocUtilities::GetRawTextForTokenRange(segment, -1, 1), "");
  // The surface variant differs from the raw one: it clamps the range, so -3 to 9 becomes 0 to 3
  // and the whole text comes back.
  EXPECT_EQ(PreprocUtilities::GetSurfaceTextForTokenRange(segment, -3, 9),
            "a b c");
  // The span of "c" is 4 to 5, but the text passed in has only 3 bytes.
  EXPECT_EQ(PreprocUtilities::GetRawText("a b", segment.tokens(2)), "");
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "Invalid byte span: (4, 5)"), 1);
  // An empty span at the very end of the text is refused as well.
  nlp::Token at_end = segment.tokens(2);
  // In a span annotation label 0 holds the start and label 1 the end. This makes the span 5 to 5
  // in a text of 5 bytes. `at_end` is a copy, so `segment` keeps its own span for the checks
  // below.
  at_end.mutable_annotations(0)->mutable_labels(0)->set_position(5);
  EXPECT_EQ(PreprocUtilities::GetRawText("a b c", at_end), "");

  nlp::Token malformed;
  // The annotation has the right type but no labels to read a start and an end from, so the
  // offsets fall back to 0 and 0.
  malformed.add_annotations()->set_type(TokenAnnotation::BEGIN_AND_END_BYTES);
  EXPECT_EQ(PreprocUtilities::GetByteOffsets(malformed), std::make_pair(0, 0));
  EXPECT_EQ(log.Count(google::GLOG_ERROR,
                      "Token contains malformed BEGIN_AND_END_BYTES"),
            1);

  // The end moves to 9 in a text of 5 bytes and the token is marked SKIP. One bad span empties the
  // whole trimmed text; no partly trimmed text is returned.
  segment.mutable_tokens(2)->mutable_annotations(0)->mutable_labels(1)
      ->set_position(9);
  segment.mutable_tokens(2)->add_annotations()->set_type(
      TokenAnnotation::SKIP);
  EXPECT_EQ(PreprocUtilities::GetTrimmedRawText(segment), "");
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "Invalid span: (4, 9)"), 1);

  Segment bad_input;
  bad_input.add_annotations()->set_type(SegmentAnnotation::USER_INPUT);
  EXPECT_EQ(PreprocUtilities::GetRawText(bad_input), "");
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "Malformed USER_INPUT annotation"),
            1);
}

TEST(TextsTest, RearrangedSurfaceAndBracketView) {
  nlp::Token token;
  token.set_raw("x");
  token.set_surface("x");
  // The order of these calls is not the order of the output. The replacement stands in for the
  // surface, the annotation follows it after "~~", and the insertions go outside, set off by
  // spaces.
  AddLabel(&token, TokenAnnotation::SURFACE_REPLACEMENT, "y");
  AddLabel(&token, TokenAnnotation::SURFACE_ANNOTATION, "z");
  AddLabel(&token, TokenAnnotation::SURFACE_INSERTION_LEFT, "l");
  AddLabel(&token, TokenAnnotation::SURFACE_INSERTION_RIGHT, "r");
  EXPECT_EQ(PreprocUtilities::GetRearrangedSurface(token), "l y~~z r");

  nlp::Token emptied;
  emptied.set_raw("x");
  emptied.set_surface("x");
  // An empty replacement removes the word and its annotation "z" with it. The insertion survives,
  // without a space left over beside it.
  AddLabel(&emptied, TokenAnnotation::SURFACE_REPLACEMENT, "");
  AddLabel(&emptied, TokenAnnotation::SURFACE_ANNOTATION, "z");
  AddLabel(&emptied, TokenAnnotation::SURFACE_INSERTION_LEFT, "l");
  EXPECT_EQ(PreprocUtilities::GetRearrangedSurface(emptied), "l");

  nlp::Token meta;
  meta.set_raw("");
  meta.set_surface("<2de>");
  meta.add_annotations()->set_type(TokenAnnotation::META_TOKEN);
  AddLabel(&meta, TokenAnnotation::SURFACE_INSERTION_LEFT, "a");
  // Annotation 0 is the META_TOKEN mark, so index 1 is the left insertion. Its later label ends up
  // further from the token, giving "b a" and not "a b".
  meta.mutable_annotations(1)->add_labels()->set_text("b");
  EXPECT_EQ(PreprocUtilities::GetRearrangedSurface(meta), "b a <2de>");

  Segment segment = WithRaws({"\xC3\xA9t\xC3\xA9", "ab"});
  // The surface is two characters longer than the raw "ab", so the raw row is padded with two
  // spaces to keep the brackets aligned.
  segment.mutable_tokens(1)->set_surface("abcd");
  EXPECT_EQ(PreprocUtilities::GetBracketView(segment),
            std::make_pair(std::string("[\xC3\xA9t\xC3\xA9] [ab  ]"),
                           std::string("[\xC3\xA9t\xC3\xA9] [abcd]")));
}

TEST(MergeSegmentsTest, ShiftsSpansAndCarriesAnnotations) {
  Segment first = PreprocUtilities::ConvertTextToSegment("ab", false, false,
                                                         " ");
  Segment second = PreprocUtilities::ConvertTextToSegment("cd", false, false,
                                                          " ");
  // The loop goes over pointers so that the originals are changed, and the address tells which id
  // to add.
  for (Segment* segment : {&first, &second}) {
    SegmentAnnotation* ids = segment->add_annotations();
    ids->set_type(SegmentAnnotation::PIECE_IDS);
    ids->add_ids(segment == &first ? 1 : 2);
  }
  // These two are set on the second segment alone: the first type has to reach the merged segment,
  // the other is dropped.
  second.add_annotations()->set_type(SegmentAnnotation::HAS_PERIOD_TRICK);
  second.add_annotations()->set_type(SegmentAnnotation::GENRE);
  auto merged = PreprocUtilities::MergeSegments({first, second});
  ASSERT_TRUE(merged.ok());
  EXPECT_EQ(PreprocUtilities::GetByteOffsets(merged->tokens(0)),
            std::make_pair(0, 2));
  // "cd" was at 0 to 2 in its own text and moves up by 2, the length of "ab".
  EXPECT_EQ(PreprocUtilities::GetByteOffsets(merged->tokens(1)),
            std::make_pair(2, 4));
  EXPECT_EQ(PreprocUtilities::GetRawText(*merged), "abcd");
  EXPECT_TRUE(PreprocUtilities::IsUserInputConsistent(*merged));
  const SegmentAnnotation* ids = PreprocUtilities::GetSegmentAnnotation(
      *merged, SegmentAnnotation::PIECE_IDS);
  ASSERT_NE(ids, nullptr);
  EXPECT_THAT(ids->ids(), ElementsAre(1, 2));
  EXPECT_TRUE(PreprocUtilities::HasAnnotation(
      *merged, SegmentAnnotation::HAS_PERIOD_TRICK));
  EXPECT_FALSE(PreprocUtilities::HasAnnotation(*merged,
                                               SegmentAnnotation::GENRE));

  // Reading through the arrow ends the test program if the merge failed, so these two lines also
  // require success. A single segment comes back byte for byte.
  EXPECT_EQ(PreprocUtilities::MergeSegments({})->tokens_size(), 0);
  EXPECT_EQ(PreprocUtilities::MergeSegments({first})->SerializeAsString(),
            first.SerializeAsString());
}

TEST(ConsistencyTest, UserInputConsistency) {
  Segment segment =
      PreprocUtilities::ConvertTextToSegment("ab c", false, false, " ");
  EXPECT_TRUE(PreprocUtilities::IsUserInputConsistent(segment));
  // The tokens are now "a", "b" and "c", while the recorded input is still "ab c".
  TokenizableSegment(&segment).SplitToken(0, {"a", "b"});
  EXPECT_FALSE(PreprocUtilities::IsUserInputConsistent(segment));
  // Tokens without a recorded input are inconsistent, but a segment with neither is consistent.
  EXPECT_FALSE(PreprocUtilities::IsUserInputConsistent(WithRaws({"x"})));
  EXPECT_TRUE(PreprocUtilities::IsUserInputConsistent(Segment()));

  SplittableSegment pieces("abc");
  // The cut after byte 1 gives "a" and "bc". Pieces are joined with no separator, unlike tokens,
  // so the text stays "abc".
  ASSERT_TRUE(pieces.Split(pieces.begin(), {1}).ok());
  EXPECT_TRUE(PreprocUtilities::IsUserInputConsistent(pieces));
  EXPECT_EQ(PreprocUtilities::GetTokenizedText(pieces), "abc");
}

TEST(LanguagesTest, ListsAndScripts) {
  PreprocUtilities::LanguageSet languages;
  // Spaces around a code are trimmed and the empty entry between the two commas is skipped.
  EXPECT_TRUE(
      PreprocUtilities::GetLanguagesFromString(" en ,, fr ", &languages).ok());
  EXPECT_THAT(languages,
              ElementsAre(i18n::languages::ENGLISH, i18n::languages::FRENCH));
  languages.clear();
  const absl::Status status =
      PreprocUtilities::GetLanguagesFromString("en,xq,de", &languages);
  EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(status.message(), "Unknown language 'xq'");
  // Parsing stops at the first unknown code. English was already added and stays, and "de" is not
  // reached, so a caller cannot take the set as untouched after an error.
  EXPECT_THAT(languages, ElementsAre(i18n::languages::ENGLISH));
  EXPECT_TRUE(PreprocUtilities::GetLanguagesFromString("", &languages).ok());

  EXPECT_THAT(PreprocUtilities::GetScriptsFromLanguage(i18n::languages::JAPANESE),
              ElementsAre(UScript_Hiragana, UScript_Katakana, UScript_Han));
  EXPECT_THAT(PreprocUtilities::GetScriptsFromLanguage(i18n::languages::LIMBU),
              ElementsAre(UScript_Devanagari, UScript_Limbu));
  EXPECT_THAT(PreprocUtilities::GetScriptsFromLanguage(
                  i18n::languages::UNKNOWN_LANGUAGE),
              IsEmpty());
  EXPECT_THAT(PreprocUtilities::GetLanguagesFromScript(UScript_Runic),
              IsEmpty());
  // The sizes here and below pin the language and script table; adding or removing a pair means
  // updating them.
  EXPECT_EQ(PreprocUtilities::GetLanguagesFromScript(UScript_Latin).size(),
            103u);
  // Summing over every script counts pairs, so a language listed under three scripts adds three.
  size_t pairs = 0;
  for (int script = 0; script < UScript_NUM_SCRIPTS; ++script) {
    pairs += PreprocUtilities::GetLanguagesFromScript(
                 static_cast<UnicodeScript>(script))
                 .size();
  }
  EXPECT_EQ(pairs, 177u);
  for (auto language : {i18n::languages::AZERBAIJANI, i18n::languages::KURDISH,
                        i18n::languages::UIGHUR, i18n::languages::UZBEK}) {
    EXPECT_EQ(PreprocUtilities::GetScriptsFromLanguage(language).size(), 3u);
  }
}

}  // namespace
}  // namespace nlp
