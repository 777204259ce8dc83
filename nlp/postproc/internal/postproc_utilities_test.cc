/*
 * Covers the punctuation and lower-case tests by tables, and the separator code from three sides:
 * written and read back through annotations, decided from hand-filled views, and flattened from a
 * token into a view. MakeToken and Annotate build tokens directly, so the reading side is also
 * tested apart from SetSeparator. Sentence flags are checked by the number of annotations left as
 * well as by the getters.
 */
#include "nlp/postproc/internal/postproc_utilities.h"

#include "gtest/gtest.h"
#include "nlp/preproc/internal/preproc_text.h"
#include "tools/testing/log_capture.h"

namespace nlp {
namespace {

TEST(PostprocUtilitiesTest, IsPunctuation) {
  struct Case {
    const char* s;
    bool expected;
  };
  // "(" and « are accepted by the character classes, the marks before them by the literals; ",,"
  // shows that two marks do not count as one.
  const Case kCases[] = {
      {",", true},          {"=", true},
      {"\xD8\x8C", true},   {"\xE3\x80\x82", true},
      {" , ", true},        {" - ", true},
      {" \xD8\x8C ", true}, {" \xE3\x80\x81 ", true},
      {"\xC2\xAB", true},  // « by the quote class
      {"(", true},          {"a", false},
      {",,", false},        {"", false},
      {"#", false},         {"--", false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(PostprocUtilities::IsPunctuation(c.s), c.expected) << c.s;
  }
}

TEST(PostprocUtilitiesTest, StartsWithLowerCase) {
  struct Case {
    const char* s;
    bool expected;
  };
  // In "  (hello" two spaces and the bracket are skipped. In the href case the first tag takes 12
  // bytes, then a space and the 3 bytes of "<i>" follow, and the g decides.
  const Case kCases[] = {
      {"  (hello", true},
      {"Hello", false},
      {"\xE1\x83\x90\xE1\x83\x91", false},  // Georgian
      {"?!.", false},
      {"", false},
      {"\xC2\xBF"
       "Qu\xC3\xA9",
       false},  // ¿ is no ASCII punctuation
      {"\xC3\xA9t\xC3\xA9", true},
      {"1 apple", false},
      // Leading tags and placeholders are passed over: their letters and
      // digits are not the text's first word.
      {"<b>Warning</b>: the disk", false},
      {"<b>warning</b>: the disk", true},
      {"[1]Warning[2]: the disk", false},
      {"[ 1 ] warning [ 2 ]", true},
      {"<a href=\"x\"> <i>go</i>", true},
      {"[x] done", true},  // no placeholder: "x" is the first word
      {"< b", true},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(PostprocUtilities::StartsWithLowerCase(c.s), c.expected) << c.s;
  }
  EXPECT_FALSE(PostprocUtilities::IsGeorgian(nullptr));
  EXPECT_FALSE(PostprocUtilities::IsGeorgian(""));
  EXPECT_TRUE(PostprocUtilities::IsGeorgian("\xE2\xB4\x80"));  // U+2D00
  EXPECT_TRUE(PostprocUtilities::IsDefaultSeparator(" "));
  // Two spaces are a separator of their own, which SetSeparator would store as a label.
  EXPECT_FALSE(PostprocUtilities::IsDefaultSeparator("  "));
  EXPECT_EQ(PostprocUtilities::GetDefaultSeparator(), " ");
}

Token MakeToken(const std::string& surface) {
  Token token;
  token.set_raw(surface);
  token.set_surface(surface);
  return token;
}

// Appends without looking for the same type and leaves the labels to the caller, so a test can
// build an annotation that has no value.
TokenAnnotation* Annotate(Token* token, TokenAnnotation::AnnotationTypes type) {
  TokenAnnotation* annotation = token->add_annotations();
  annotation->set_type(type);
  return annotation;
}

TEST(PostprocUtilitiesTest, SetSeparatorIsReadBackByGetSeparator) {
  // Covers both places of storage: "" goes to the left token, the others to the right one.
  for (const char* separator : {"", " ", " - ", "\n"}) {
    Token left = MakeToken("a");
    Token right = MakeToken("b");
    // Earlier separators are replaced.
    PostprocUtilities::SetSeparator("", &left, &right);
    PostprocUtilities::SetSeparator(" x ", &left, &right);
    PostprocUtilities::SetSeparator(separator, &left, &right);
    EXPECT_EQ(PostprocUtilities::GetSeparator(left, right), separator)
        << "'" << separator << "'";
    // Shows that the marks of the earlier calls were erased and not merely outranked.
    EXPECT_LE(left.annotations_size() + right.annotations_size(), 1);
  }
  Token left = MakeToken("a");
  Token right = MakeToken("b");
  PostprocUtilities::SetSeparator(" ", &left, &right);
  ASSERT_EQ(right.annotations_size(), 1);
  // The default separator is stored without a label; reading it back relies on the initial value
  // of the separator field.
  EXPECT_EQ(right.annotations(0).labels_size(), 0);
}

// The fields are set one after another and stay set, so each step shows which rule outranks the
// ones before. The order of the steps matters.
TEST(PostprocUtilitiesTest, GetSeparatorRules) {
  UserOutputToken left;
  UserOutputToken right;
  EXPECT_EQ(PostprocUtilities::GetSeparator(left, right), "");
  right.legacy_space_before = true;
  EXPECT_EQ(PostprocUtilities::GetSeparator(left, right), " ");
  // legacy_space_before is still true, so the attachment has to win over it.
  left.attach_to_next_token = true;
  EXPECT_EQ(PostprocUtilities::GetSeparator(left, right), "");
  // The attachment is still set as well; the annotated space wins, and its empty separator reads
  // as one space.
  right.has_preceding_space = true;
  right.separator = "";
  EXPECT_EQ(PostprocUtilities::GetSeparator(left, right), " ");
  right.separator = "--";
  EXPECT_EQ(PostprocUtilities::GetSeparator(left, right), "--");
  // Different rift groups are separated by a space whatever else holds.
  left.rift_group = 1;
  right.rift_group = 2;
  EXPECT_EQ(PostprocUtilities::GetSeparator(left, right), " ");
  right.rift_group = 1;
  EXPECT_EQ(PostprocUtilities::GetSeparator(left, right), "--");
  // With the left group unset the right one is not compared, and the "--" applies again.
  left.rift_group = -1;
  right.rift_group = 5;
  EXPECT_EQ(PostprocUtilities::GetSeparator(left, right), "--");
}

TEST(PostprocUtilitiesTest, UserOutputTokenReadsAnnotations) {
  Token token = MakeToken("surface");
  UserOutputToken plain(nullptr, token, 7);
  EXPECT_EQ(plain.index, 7);
  EXPECT_EQ(plain.output, "surface");
  EXPECT_EQ(plain.rift_group, -1);
  EXPECT_EQ(plain.separator, " ");

  ::Token legacy("text", "raw", false, true);
  // As the checks below show, the last two arguments above are the space before and the missing
  // space after.
  UserOutputToken with_legacy(&legacy, token, 0);
  EXPECT_EQ(with_legacy.output, "raw");
  EXPECT_FALSE(with_legacy.legacy_space_before);
  EXPECT_TRUE(with_legacy.legacy_no_space_after);

  Annotate(&token, TokenAnnotation::RIFT_GROUPS)->add_labels()->set_position(3);
  Annotate(&token, TokenAnnotation::POSTPROC_ATTACH_TO_NEXT_TOKEN);
  Annotate(&token, TokenAnnotation::POSTPROC_HAS_PRECEDING_SPACE)
      ->add_labels()
      ->set_text("/");
  Annotate(&token, TokenAnnotation::POSTPROC_USER_OUTPUT)
      ->add_labels()
      ->set_text("given");
  // Surface, raw string and user output are all present here, and the user output must win.
  UserOutputToken annotated(&legacy, token, 0);
  EXPECT_EQ(annotated.rift_group, 3);
  EXPECT_TRUE(annotated.attach_to_next_token);
  EXPECT_TRUE(annotated.has_preceding_space);
  EXPECT_EQ(annotated.separator, "/");
  EXPECT_EQ(annotated.output, "given");

  // There is no legacy token in this loop, so the output falls back to the surface.
  for (const char* ignored : {"x~~POS=TRUNC", "x~~POS=HEADCOMP"}) {
    Token truncated = MakeToken("surface");
    Annotate(&truncated, TokenAnnotation::POSTPROC_USER_OUTPUT)
        ->add_labels()
        ->set_text(ignored);
    EXPECT_EQ(UserOutputToken(nullptr, truncated, 0).output, "surface");
  }

  Token bare = MakeToken("surface");
  Annotate(&bare, TokenAnnotation::RIFT_GROUPS);
  Annotate(&bare, TokenAnnotation::POSTPROC_USER_OUTPUT);
  // Must exist before the view is built, because the constructor logs the warnings.
  tools::LogCapture log;
  UserOutputToken unlabeled(nullptr, bare, 0);
  EXPECT_EQ(unlabeled.rift_group, -1);
  EXPECT_EQ(unlabeled.output, "surface");
  // Repeats the constructor's message, joined from its two pieces, so both must change together.
  EXPECT_EQ(log.Count(google::GLOG_WARNING,
                      "TokenAnnotation::RIFT_GROUP is defined, but no value "
                      "is specified"),
            1);
  EXPECT_EQ(log.Count(google::GLOG_WARNING,
                      "TokenAnnotation::POSTPROC_USER_OUTPUT is defined, but "
                      "no data is specified"),
            1);
}

TEST(PostprocUtilitiesTest, SentenceProperties) {
  Segment segment;
  EXPECT_FALSE(PostprocUtilities::IsPartialSentence(segment));
  PostprocUtilities::SetPartialSentence(true, &segment);
  // The repeated call must add nothing: the count of 2 below is one partial sentence and one
  // title.
  PostprocUtilities::SetPartialSentence(true, &segment);
  PostprocUtilities::SetTitleOrHeadline(true, &segment);
  EXPECT_EQ(segment.annotations_size(), 2);
  EXPECT_TRUE(PostprocUtilities::IsPartialSentence(segment));
  EXPECT_TRUE(PostprocUtilities::IsTitleOrHeadline(segment));
  // Must erase its own annotation and not its neighbour, hence the type check on the one left.
  PostprocUtilities::SetPartialSentence(false, &segment);
  EXPECT_FALSE(PostprocUtilities::IsPartialSentence(segment));
  EXPECT_TRUE(PostprocUtilities::IsTitleOrHeadline(segment));
  ASSERT_EQ(segment.annotations_size(), 1);
  EXPECT_EQ(segment.annotations(0).type(),
            SegmentAnnotation::POSTPROC_TITLE_OR_HEADLINE);
  PostprocUtilities::SetTitleOrHeadline(false, &segment);
  // Removing an absent flag changes nothing.
  PostprocUtilities::SetTitleOrHeadline(false, &segment);
  EXPECT_EQ(segment.annotations_size(), 0);
}

}  // namespace
}  // namespace nlp
