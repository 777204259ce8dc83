/*
 * Exercises the segment views with GoogleTest: cutting one text into pieces, building and editing
 * a token list, and annotating tokens and whole segments. The helpers at the top flatten a segment
 * into plain strings and pairs that gMock matchers can compare. A view edits the Segment it was
 * given a pointer to, so a test calls the view and then reads the Segment itself. Refused calls
 * are recognised by a status, a captured log line or process death, and several tests also check
 * that the tokens stayed as they were.
 */
#include "nlp/preproc/internal/preproc_segment.h"

#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tools/testing/log_capture.h"

namespace nlp {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using universal_preprocessor::Token;

// Walks the iterator range and copies every piece, so the result shows the tiling from first to
// last. The end() position is not part of it.
std::vector<std::string> Pieces(const SplittableSegment& segment) {
  std::vector<std::string> pieces;
  for (auto it = segment.begin(); it != segment.end(); ++it) {
    pieces.emplace_back(*it);
  }
  return pieces;
}

// Reads raw() alone, so a meta or context token shows up as an empty string here; its text has to
// be checked through surface().
std::vector<std::string> Raws(const Segment& segment) {
  std::vector<std::string> raws;
  for (const auto& token : segment.tokens()) raws.push_back(token.raw());
  return raws;
}

// Spans of all tokens; (-1, -1) for a token without one.
std::vector<std::pair<int, int>> Spans(const Segment& segment) {
  std::vector<std::pair<int, int>> spans;
  for (const auto& token : segment.tokens()) {
    // The lookup gives a negative index when the token has no such annotation, which becomes the
    // (-1, -1) marker instead of a failure.
    const int index = TokenizableSegment::GetTokenAnnotationIndex(
        token, TokenAnnotation::BEGIN_AND_END_BYTES);
    if (index < 0) {
      spans.emplace_back(-1, -1);
    } else {
      // Label 0 holds the begin offset and label 1 the end offset, so the order in which labels
      // are added matters.
      const auto& labels = token.annotations(index).labels();
      spans.emplace_back(labels.Get(0).position(), labels.Get(1).position());
    }
  }
  return spans;
}

// The USER_INPUT span as (text, begin, end).
std::tuple<std::string, int, int> UserInput(const Segment& segment) {
  // Stops at the first USER_INPUT annotation. The begin and end it returns count tokens, not
  // bytes: the text "a b c" gives (0, 3).
  for (const auto& annotation : segment.annotations()) {
    if (annotation.type() != SegmentAnnotation::USER_INPUT) continue;
    const auto& span = annotation.labels(0).spans(0);
    return {span.text(), span.begin(), span.end()};
  }
  return {"<none>", -1, -1};
}

// Three tokens a, b, c with spans (0,1), (2,3), (4,5) of "a b c".
Segment Abc() {
  Segment segment;
  // The temporary view writes through the pointer, so the tokens and the recorded user input stay
  // in the segment after the view is gone.
  TokenizableSegment(&segment).SetText("a b c");
  return segment;
}

TEST(SplittableSegmentTest, SplitCutsPiecesAtOffsets) {
  SplittableSegment segment("abcdef");
  // Offsets are relative to the piece being split. {2, 2, 4} on six bytes cuts 0-2, 2-4 and 4-6;
  // the repeated 2 adds no empty piece. The returned iterator stands behind the last new piece,
  // here end().
  auto next = segment.Split(segment.begin(), {2, 2, 4});
  ASSERT_TRUE(next.ok());
  EXPECT_TRUE(*next == segment.end());
  EXPECT_THAT(Pieces(segment), ElementsAre("ab", "cd", "ef"));
  // Splitting the middle piece returns the piece after it.
  next = segment.Split(std::next(segment.begin()), {1});
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(segment.GetText(*next), "ef");
  EXPECT_THAT(Pieces(segment), ElementsAre("ab", "c", "d", "ef"));
  EXPECT_EQ(segment.NumSegments(), 4);
  // Reading the text at end() is allowed and gives an empty string.
  EXPECT_EQ(segment.GetText(segment.end()), "");

  SplittableSegment whole("abcdef");
  // An offset equal to the length is valid and leaves one piece, with no empty piece behind it.
  ASSERT_TRUE(whole.Split(whole.begin(), {6}).ok());
  EXPECT_THAT(Pieces(whole), ElementsAre("abcdef"));

  // Each row breaks one rule: offsets start at 1, must not fall, and must not exceed the piece's
  // length of 6.
  const struct {
    std::vector<int> offsets;
    const char* message;
  } kErrors[] = {
      {{0}, "Invalid offset: 0"},
      {{4, 2}, "Offset 2 is smaller than preceding offset 4"},
      {{7}, "Offset 7 is larger than segment length 6"},
  };
  // All rows run on the same object. In {4, 2} the first offset is valid by itself, yet the text
  // stays whole, so the list is checked before any cut takes effect.
  for (const auto& c : kErrors) {
    auto result = whole.Split(whole.begin(), c.offsets);
    EXPECT_EQ(result.status().code(), absl::StatusCode::kInvalidArgument);
    EXPECT_EQ(result.status().message(), c.message);
    EXPECT_THAT(Pieces(whole), ElementsAre("abcdef"));
  }
  // end() names no piece, so there is nothing to split and the call fails.
  EXPECT_FALSE(whole.Split(whole.end(), {1}).ok());

  // An empty text still counts as one piece, which is empty, so the tiling never has zero pieces.
  SplittableSegment empty("");
  EXPECT_EQ(empty.NumSegments(), 1);
  EXPECT_THAT(Pieces(empty), ElementsAre(""));
}

TEST(SplittableSegmentTest, JoinKeepsTheTiling) {
  SplittableSegment segment("abcdef");
  // Gives the pieces a, b, c, d, ef. Below, i stands on "b" and j two further on "d".
  ASSERT_TRUE(segment.Split(segment.begin(), {1, 2, 3, 4}).ok());
  auto i = std::next(segment.begin());
  auto j = std::next(i, 2);
  // Join includes the piece at j: b, c and d become "bcd", and "ef" is left alone.
  ASSERT_TRUE(segment.Join(i, j).ok());
  EXPECT_THAT(Pieces(segment), ElementsAre("a", "bcd", "ef"));
  EXPECT_EQ(segment.Join(std::next(segment.begin()), segment.begin())
                .message(),
            "Iterator j points to before iterator i");
  // With end() as j the join runs through the last piece, so "bcd" and "ef" become "bcdef".
  ASSERT_TRUE(segment.Join(std::next(segment.begin()), segment.end()).ok());
  EXPECT_THAT(Pieces(segment), ElementsAre("a", "bcdef"));
  // Joining the empty range at the end is accepted and has nothing to do.
  EXPECT_TRUE(segment.Join(segment.end(), segment.end()).ok());
}

TEST(TokenizableSegmentTest, SetTextRecordsSpansAndUserInput) {
  Segment segment;
  TokenizableSegment view(&segment);
  // Spaces separate tokens and are dropped, while a tab is a token of its own. In "a  b\t" the
  // bytes are a at 0, spaces at 1 and 2, b at 3 and the tab at 4, so b gets (3, 4).
  view.SetText("a  b\t");
  EXPECT_THAT(Raws(segment), ElementsAre("a", "b", "\t"));
  EXPECT_THAT(Spans(segment),
              ElementsAre(Pair(0, 1), Pair(3, 4), Pair(4, 5)));
  EXPECT_EQ(UserInput(segment), std::make_tuple(std::string("a  b\t"), 0, 3));

  Segment tabs;
  // The two spaces before the last tabs yield no token, and each tab stays separate even next to
  // another one.
  TokenizableSegment(&tabs).SetText("a b\tc  \t\t");
  EXPECT_THAT(Raws(tabs), ElementsAre("a", "b", "\t", "c", "\t", "\t"));

  Segment empty;
  // An empty text leaves no trace: there are no tokens and no USER_INPUT annotation either.
  TokenizableSegment(&empty).SetText("");
  EXPECT_EQ(empty.tokens_size(), 0);
  EXPECT_EQ(empty.annotations_size(), 0);
}

// Spans of multi-byte and invalid UTF-8 text are byte offsets that map each
// token back onto its bytes of the input.
TEST(TokenizableSegmentTest, SpansMapBackIntoMultiByteAndInvalidText) {
  // The last text is built with an explicit length of 5, since a plain literal would end at the
  // zero byte and lose "b c".
  const std::string kTexts[] = {
      "h\xC3\xA9llo w\xC3\xB6rld",
      "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\t\xE8\xAA\x9E",
      "\xFF\xFE x\xC3 \xE2\x82 \xC0\xAF",  // invalid sequences
      std::string("a\0b c", 5),
  };
  for (const std::string& text : kTexts) {
    Segment segment;
    TokenizableSegment(&segment).SetText(text);
    // Without this check a text that yielded no tokens would pass, because the loop below would
    // not run.
    ASSERT_GT(segment.tokens_size(), 0);
    const auto spans = Spans(segment);
    for (int i = 0; i < segment.tokens_size(); ++i) {
      // These two are ASSERTs because a begin of -1 would turn into a huge position and make
      // substr() throw.
      ASSERT_GE(spans[i].first, 0);
      ASSERT_LE(spans[i].second, static_cast<int>(text.size()));
      // substr() takes a length, hence end minus begin. The first word of the first text has five
      // characters but six bytes, so offsets counted in characters would cut it short.
      EXPECT_EQ(text.substr(spans[i].first, spans[i].second - spans[i].first),
                segment.tokens(i).raw());
    }
  }
}

TEST(TokenizableSegmentTest, SetTextWithTokenTextsOutsideTheText) {
  const std::string text = "abc def";
  // Has the same characters as the end of the text but lives in other storage. Spans come from
  // where a view points, not from what it says.
  const std::string elsewhere = "def";
  const std::vector<absl::string_view> token_texts = {
      absl::string_view(text).substr(0, 3), elsewhere,
      // Starts inside the text but runs past its end.
      absl::string_view(text.data() + 5, 3)};
  tools::LogCapture log;
  Segment segment;
  // Passes just the first two views. "abc" points into the text and gets (0, 3); "def" does not,
  // so it is kept as a token without a span and logged once.
  TokenizableSegment(&segment).SetText(
      absl::MakeConstSpan(token_texts.data(), 2), text);
  EXPECT_THAT(Spans(segment), ElementsAre(Pair(0, 3), Pair(-1, -1)));
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "token_text is not aligned with text"),
            1);
  Segment overrun;
  // The third view would read one byte past the text; only a view fully
  // inside the text gets a span.
  const std::string longer = text + "x";
  // The view reads "efx" from the storage of longer, which is separate from that of text, so the
  // token gets no span.
  TokenizableSegment(&overrun).SetText(
      {absl::string_view(longer.data() + 5, 3)}, text);
  EXPECT_THAT(Spans(overrun), ElementsAre(Pair(-1, -1)));
}

TEST(TokenizableSegmentTest, RecordedUserInputFreezesTheTokenList) {
  // Abc() went through SetText(), so the user input is already recorded when this test starts.
  Segment segment = Abc();
  TokenizableSegment view(&segment);
  tools::LogCapture log;
  // Both SetText() forms return nothing, so their refusal shows only in the log, which is why two
  // messages are expected. AppendTokens() reports through its status as well.
  view.SetText("x y");
  view.SetText({Token("z")}, "z", true);
  EXPECT_EQ(view.AppendTokens({Token("q")}).code(),
            absl::StatusCode::kFailedPrecondition);
  EXPECT_THAT(Raws(segment), ElementsAre("a", "b", "c"));
  EXPECT_EQ(log.Count(google::GLOG_ERROR,
                      "Calling SetText() is not allowed after the "
                      "original-user input has been added as an annotation."),
            2);
  EXPECT_EQ(log.Count(google::GLOG_ERROR,
                      "Calling AppendTokens() is not allowed after the "
                      "original-user input has been added as an annotation."),
            1);

  // Removing tokens is still allowed after the freeze. With "c" gone, recording the same text
  // again succeeds and moves the token end from 3 to 2, while a different text is rejected.
  view.RemoveLast();
  EXPECT_TRUE(view.SetUserInputAnnotation("a b c").ok());
  EXPECT_EQ(UserInput(segment), std::make_tuple(std::string("a b c"), 0, 2));
  EXPECT_EQ(view.SetUserInputAnnotation("a b").code(),
            absl::StatusCode::kInvalidArgument);

  // Swap only with a partner that recorded the same text.
  Segment other;
  TokenizableSegment other_view(&other);
  other_view.SetText("x");
  // The partner recorded "x", not "a b c", so nothing is exchanged and the segment keeps its two
  // tokens.
  view.Swap(other_view);
  EXPECT_THAT(Raws(segment), ElementsAre("a", "b"));
  Segment same;
  TokenizableSegment same_view(&same);
  same_view.SetText("a b c");
  // Both sides recorded "a b c", so the token lists change places even though they differ in
  // length.
  view.Swap(same_view);
  EXPECT_THAT(Raws(segment), ElementsAre("a", "b", "c"));
  EXPECT_THAT(Raws(same), ElementsAre("a", "b"));
}

TEST(TokenizableSegmentTest, MalformedUserInputDoesNotCount) {
  Segment segment;
  // The annotation has the right type but no labels, so there is no span from which a text could
  // be read.
  segment.add_annotations()->set_type(SegmentAnnotation::USER_INPUT);
  TokenizableSegment view(&segment);
  tools::LogCapture log;
  std::string text = "unchanged";
  // The output string is written only when the annotation is usable; the caller's value survives a
  // false result.
  EXPECT_FALSE(view.HasUserInputAnnotation(&text));
  EXPECT_EQ(text, "unchanged");
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR, "Invalid USER_INPUT annotation"));
}

TEST(TokenizableSegmentTest, AppendTokensShiftsBehindTheLastSpan) {
  Segment segment;
  TokenizableSegment view(&segment);
  // The segment is empty, so there is no earlier span to shift by and (0, 5) is stored as given.
  ASSERT_TRUE(view.AppendTokens({Token("hello", false, 0, 5)}).ok());
  // The last span ends at 5, so each new span moves up by 5: (0, 3) becomes (5, 8) and (4, 6)
  // becomes (9, 11). The gap between the two new tokens is kept, and none is added before them.
  ASSERT_TRUE(
      view.AppendTokens({Token("abc", false, 0, 3), Token("de", false, 4, 6)})
          .ok());
  EXPECT_THAT(Spans(segment),
              ElementsAre(Pair(0, 5), Pair(5, 8), Pair(9, 11)));

  // A last token without a span gives a status, not a crash.
  view.AddTokenText("bare");
  // "bare" was added without a span, so there is no end to shift by. The new token is not appended
  // and the count stays at 4.
  const absl::Status status = view.AppendTokens({Token("x")});
  EXPECT_EQ(status.code(), absl::StatusCode::kInternal);
  EXPECT_EQ(segment.tokens_size(), 4);

  Segment replaced;
  // This form keeps the spans the tokens bring along. With the last argument true even an empty
  // text is recorded, covering token 0 to 1, whereas SetText("") records nothing.
  TokenizableSegment(&replaced).SetText({Token("p", false, 2, 3)}, "", true);
  EXPECT_THAT(Spans(replaced), ElementsAre(Pair(2, 3)));
  EXPECT_EQ(UserInput(replaced), std::make_tuple(std::string(""), 0, 1));
}

TEST(TokenizableSegmentTest, SplitTokenCopiesAnnotations) {
  Segment segment = Abc();
  TokenizableSegment view(&segment);
  // Returns the index just behind the new pieces, 1 + 3 = 4, so a caller can carry on from there.
  // Each piece gets a copy of the whole span (2, 3), not a share of it.
  EXPECT_EQ(view.SplitToken(1, {"x", "y", "z"}), 4);
  EXPECT_THAT(Raws(segment), ElementsAre("a", "x", "y", "z", "c"));
  EXPECT_THAT(Spans(segment), ElementsAre(Pair(0, 1), Pair(2, 3), Pair(2, 3),
                                          Pair(2, 3), Pair(4, 5)));

  ASSERT_TRUE(view.InsertMetaToken(0, "<2de>").ok());
  // Splitting a meta token puts the first piece in raw(), while the second has an empty raw() and
  // keeps its text in surface().
  EXPECT_EQ(view.SplitToken(0, {"<2", "de>"}), 2);
  EXPECT_EQ(segment.tokens(0).raw(), "<2");
  EXPECT_EQ(segment.tokens(1).raw(), "");
  EXPECT_EQ(segment.tokens(1).surface(), "de>");

  tools::LogCapture log;
  // A split that cannot be done returns the index it was given. An empty list of pieces is logged;
  // index 99 adds no second message of this kind.
  EXPECT_EQ(view.SplitToken(1, {}), 1);
  EXPECT_EQ(view.SplitToken(99, {"q"}), 99);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "text must not be empty"), 1);
  // Three tokens, two more from the first split, one inserted meta token and one more from its
  // split make 7.
  EXPECT_EQ(segment.tokens_size(), 7);
}

TEST(TokenizableSegmentTest, SplitTokensChecksBeforeChanging) {
  Segment segment = Abc();
  TokenizableSegment view(&segment);
  // An empty spans list means that none are given. Otherwise it must have one entry per token, and
  // each entry one span per piece; the last row gives "b" two pieces but one span.
  const struct {
    std::vector<std::vector<std::string>> pieces;
    std::vector<std::vector<std::pair<int, int>>> spans;
    const char* message;
  } kErrors[] = {
      {{{"a"}}, {}, "Input tokens size does not match segment's token size"},
      {{{"a"}, {"b"}, {"c"}},
       {{{0, 1}}},
       "Input begin_and_end_bytes size does not match tokens size"},
      {{{"a"}, {}, {"c"}}, {}, "Found empty item in `tokens`"},
      {{{"a"}, {"b", ""}, {"c"}}, {}, "Found empty token text"},
      {{{"a"}, {"b1", "b2"}, {"c"}},
       {{{0, 1}}, {{2, 3}}, {{4, 5}}},
       "All begin_and_end_bytes must match corresponding tokens size"},
  };
  // The segment is shared by all rows, so a row that changed it before failing would also disturb
  // the rows after it.
  for (const auto& c : kErrors) {
    const absl::Status status = view.SplitTokens(c.pieces, c.spans);
    EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument);
    EXPECT_EQ(status.message(), c.message);
    EXPECT_THAT(Raws(segment), ElementsAre("a", "b", "c"));
  }
  // Here the caller supplies the spans, so "b1" and "b2" get their own (2, 2) and (2, 3) where
  // SplitToken() would copy (2, 3) to both.
  ASSERT_TRUE(
      view.SplitTokens({{"a"}, {"b1", "b2"}, {"c"}},
                       {{{0, 1}}, {{2, 2}, {2, 3}}, {{4, 5}}})
          .ok());
  EXPECT_THAT(Raws(segment), ElementsAre("a", "b1", "b2", "c"));
  EXPECT_THAT(Spans(segment),
              ElementsAre(Pair(0, 1), Pair(2, 2), Pair(2, 3), Pair(4, 5)));
}

TEST(TokenizableSegmentTest, MergeTokens) {
  Segment segment = Abc();
  TokenizableSegment view(&segment);
  // The second argument is a count, not an end index. The merged span runs from the begin of the
  // first token to the end of the last, so (0, 1) and (2, 3) give (0, 3) with the space inside.
  ASSERT_TRUE(view.MergeTokens(0, 2, "ab").ok());
  EXPECT_THAT(Raws(segment), ElementsAre("ab", "c"));
  EXPECT_THAT(Spans(segment), ElementsAre(Pair(0, 3), Pair(4, 5)));

  ASSERT_TRUE(view.AppendMetaToken("<m>").ok());
  // The tokens are now "ab", "c" and the meta token. Two tokens from index 1 would join "c" with
  // the meta token, which is refused.
  absl::Status status = view.MergeTokens(1, 2, "x");
  EXPECT_EQ(status.message(), "Tried to merge ordinary tokens with meta tokens");
  // The cases are a negative start, a count of zero, and a range that ends at 4 when there are
  // three tokens.
  for (auto range : {std::make_pair(-1, 1), std::make_pair(0, 0),
                     std::make_pair(2, 2)}) {
    status = view.MergeTokens(range.first, range.second, "x");
    EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument);
    EXPECT_THAT(std::string(status.message()),
                ::testing::StartsWith("Invalid starting position "));
  }
  // A token without a span: a status, and nothing changes.
  view.AddTokenText("bare");
  status = view.MergeTokens(2, 2, "x");
  EXPECT_EQ(status.code(), absl::StatusCode::kInternal);
  EXPECT_EQ(segment.tokens_size(), 4);
}

TEST(TokenizableSegmentTest, MergeEmptyTokens) {
  Segment segment;
  TokenizableSegment view(&segment);
  ASSERT_TRUE(view.AppendTokens({Token("", false, 0, 1), Token("a", false, 1, 2),
                                 Token("", false, 2, 3), Token("", false, 3, 4),
                                 Token("b", false, 4, 5)})
                  .ok());
  // The leading empty token goes into the "a" behind it, and the two empty ones after "a" go into
  // that same token. Its span therefore grows from (1, 2) to (0, 4), while "b" is unchanged.
  ASSERT_TRUE(view.MergeEmptyTokensInRange(0, 5).ok());
  EXPECT_THAT(Raws(segment), ElementsAre("a", "b"));
  EXPECT_THAT(Spans(segment), ElementsAre(Pair(0, 4), Pair(4, 5)));

  Segment empties;
  TokenizableSegment empty_view(&empties);
  ASSERT_TRUE(empty_view
                  .AppendTokens({Token("", false, 0, 0), Token("", false, 0, 0)})
                  .ok());
  // With no other text to merge into, a range of empty tokens shrinks to one empty token rather
  // than to nothing.
  ASSERT_TRUE(empty_view.MergeEmptyTokensInRange(0, 2).ok());
  EXPECT_THAT(Raws(empties), ElementsAre(""));

  // The merge above left two tokens, so a range reaching 3 is out of bounds.
  EXPECT_EQ(view.MergeEmptyTokensInRange(0, 3).message(),
            "Invalid token range: (0, 3)");

  // Meta tokens separate the runs and are never merged.
  Segment runs;
  TokenizableSegment runs_view(&runs);
  ASSERT_TRUE(runs_view
                  .AppendTokens({Token("x", false, 0, 1), Token("", false, 1, 2)})
                  .ok());
  // The second AppendTokens() below needs a span on the last token, and the meta token supplies
  // it.
  ASSERT_TRUE(runs_view.AppendMetaToken("<m>").ok());
  ASSERT_TRUE(runs_view
                  .AppendTokens({Token("", false, 0, 1), Token("y", false, 1, 2)})
                  .ok());
  // The empty token before "<m>" joins "x" and the one after it joins "y". The empty string left
  // in the middle is the raw text of the meta token itself.
  ASSERT_TRUE(runs_view.MergeEmptyTokens().ok());
  EXPECT_THAT(Raws(runs), ElementsAre("x", "", "y"));
  EXPECT_EQ(runs.tokens(1).surface(), "<m>");
  EXPECT_EQ(runs_view.MergeEmptyTokensInRange(0, 3).message(),
            "Tried to merge meta or context token");
}

TEST(TokenizableSegmentTest, InsertAndDelete) {
  Segment segment = Abc();
  TokenizableSegment view(&segment);
  ASSERT_TRUE(view.InsertMetaToken(0, "<2de>").ok());
  EXPECT_EQ(segment.tokens(0).raw(), "");
  EXPECT_EQ(segment.tokens(0).surface(), "<2de>");
  EXPECT_FALSE(view.IsRegularToken(0));
  ASSERT_TRUE(view.InsertContextToken(3, "ctx").ok());
  // Inserted tokens have zero width. At the front the span is (0, 0); behind "b", which ends at 3,
  // it is (3, 3), so the spans of the real text need no shift.
  EXPECT_THAT(Spans(segment), ElementsAre(Pair(0, 0), Pair(0, 1), Pair(2, 3),
                                          Pair(3, 3), Pair(4, 5)));
  EXPECT_TRUE(view.HasAnnotation(3, {TokenAnnotation::CONTEXT_TOKEN,
                                     TokenAnnotation::SKIP}));
  EXPECT_FALSE(view.HasAnnotation(3, {TokenAnnotation::META_TOKEN}));

  tools::LogCapture log;
  // Index 7 lies beyond the five tokens, and the call reports it both in its status and in the
  // log.
  EXPECT_EQ(view.InsertToken(7, "x", TokenAnnotation::META_TOKEN).code(),
            absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(log.Count(google::GLOG_ERROR,
                      "Invalid token index: 7 for segment size 5"),
            1);
  view.DeleteSubrange(4, 3);  // outside: logged, nothing removed
  EXPECT_EQ(segment.tokens_size(), 5);
  // A count of zero is a valid request that removes nothing; the next call takes out "a" and "b".
  view.DeleteSubrange(1, 0);
  view.DeleteSubrange(1, 2);
  EXPECT_THAT(Raws(segment), ElementsAre("", "", "c"));
  // SetTokenText() has no status here, so the log is the only sign that position 9 was refused.
  view.SetTokenText(9, "x");
  EXPECT_EQ(log.Count(google::GLOG_ERROR,
                      "Invalid position: 9 in token sequence of length: 3"),
            1);

  // Without a span on the token before, the insertion is refused.
  view.AddTokenText("bare");
  EXPECT_EQ(view.AppendMetaToken("m").code(), absl::StatusCode::kInternal);
  // Emptiness is judged by raw text, so the meta and context tokens are removed too, although
  // their surface is not empty.
  view.RemoveEmptyTokens();
  EXPECT_THAT(Raws(segment), ElementsAre("c", "bare"));
}

TEST(TokenizableSegmentTest, AnnotationLookups) {
  Segment segment = Abc();
  TokenizableSegment view(&segment);
  // Adding a type the token already has returns the existing annotation. The token thus ends up
  // with two, its span and SKIP, and the pointer stays the same.
  TokenAnnotation* skip = view.AddTokenAnnotation(1, TokenAnnotation::SKIP);
  EXPECT_EQ(view.AddTokenAnnotation(1, TokenAnnotation::SKIP), skip);
  EXPECT_EQ(segment.tokens(1).annotations_size(), 2);
  EXPECT_EQ(&view.GetTokenAnnotation(1, TokenAnnotation::SKIP), skip);
  EXPECT_EQ(view.GetSegmentAnnotationIndex(SegmentAnnotation::USER_INPUT), 0);
  EXPECT_EQ(view.GetSegmentAnnotationIndex(SegmentAnnotation::GENRE), -1);
  // The getters and AddTokenAnnotation() end the process on a missing type or bad index, unlike
  // the index lookup, which returns -1. EXPECT_DEATH runs its statement in a child process, so
  // this test carries on.
  EXPECT_DEATH(view.GetTokenAnnotation(0, TokenAnnotation::SKIP),
               "Segment does not have an annotation of type: SKIP");
  EXPECT_DEATH(view.AddTokenAnnotation(3, TokenAnnotation::SKIP),
               "Invalid token index: 3");
  EXPECT_DEATH(TokenizableSegment(nullptr), "segment must not be null");
}

TEST(AnnotatableSegmentTest, SurfaceLabels) {
  Segment segment = Abc();
  AnnotatableSegment view(&segment);
  // The four calls leave one annotation per kind behind the span. Removing a surface is stored as
  // a replacement by empty text, and the earlier left and annotation entries stay in the list with
  // their labels cleared.
  view.InsertTokenSurfaceToLeft(0, "l");
  view.AnnotateTokenSurface(0, "z");
  view.ReplaceTokenSurface(0, "y");
  view.RemoveTokenSurface(0);
  const nlp::Token& token = segment.tokens(0);
  // Span, left, annotation, replacement.
  ASSERT_EQ(token.annotations_size(), 4);
  EXPECT_EQ(token.annotations(1).labels_size(), 0);
  EXPECT_EQ(token.annotations(2).labels_size(), 0);
  EXPECT_EQ(token.annotations(3).type(), TokenAnnotation::SURFACE_REPLACEMENT);
  ASSERT_EQ(token.annotations(3).labels_size(), 2);
  EXPECT_EQ(token.annotations(3).labels(1).text(), "");

  tools::LogCapture log;
  // Index 3 is one past the last token. These surface calls log a bad index and return, where
  // AddTokenAnnotation() would end the process.
  view.InsertTokenSurfaceToRight(3, "r");
  view.ClearTokenAnnotationsForSurface(-1);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "Invalid token index: 3"), 1);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "Invalid token index: -1"), 1);
}

TEST(AnnotatableSegmentTest, SegmentAnnotations) {
  Segment segment;
  AnnotatableSegment view(&segment);
  view.AddSegmentAnnotation(SegmentAnnotation::USER_INPUT);
  view.RemoveSegmentAnnotation(SegmentAnnotation::USER_INPUT);
  EXPECT_EQ(segment.annotations_size(), 0);

  // Adds the annotations directly on the segment so that MODES appears twice. One removal must
  // take out both and leave the others in order.
  for (auto type : {SegmentAnnotation::GENRE, SegmentAnnotation::MODES,
                    SegmentAnnotation::TYPE, SegmentAnnotation::MODES}) {
    segment.add_annotations()->set_type(type);
  }
  view.RemoveSegmentAnnotation(SegmentAnnotation::MODES);
  ASSERT_EQ(segment.annotations_size(), 2);
  EXPECT_EQ(segment.annotations(0).type(), SegmentAnnotation::GENRE);
  EXPECT_EQ(segment.annotations(1).type(), SegmentAnnotation::TYPE);
  EXPECT_TRUE(view.HasSegmentAnnotation(SegmentAnnotation::TYPE));
  EXPECT_EQ(view.GetSegmentAnnotation(SegmentAnnotation::TYPE).type(),
            SegmentAnnotation::TYPE);
  EXPECT_DEATH(view.GetSegmentAnnotation(SegmentAnnotation::MODES),
               "Segment does not have an annotation of type: MODES");
}

}  // namespace
}  // namespace nlp
