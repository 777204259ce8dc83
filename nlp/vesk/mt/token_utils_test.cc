/*
 * Checks the token helpers on small hand-built segments: splitting, reordering, the choice of a
 * position, the alignment of annotations and the filter reasons. The three builders below add
 * tokens and annotations in call order, which matters because the code under test reads the first
 * matching annotation.
 */
#include "nlp/vesk/mt/token_utils.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace vesk_mt {
namespace {

using Words = std::vector<std::string>;

// The returned pointer stays usable while further tokens are added, since a repeated message field
// keeps its elements in place.
nlp::Token* AddToken(nlp::Segment* segment, const std::string& surface) {
  nlp::Token* token = segment->add_tokens();
  token->set_raw(surface);
  token->set_surface(surface);
  return token;
}

nlp::TokenAnnotation* Annotate(nlp::Token* token, nlp::TokenAnnotation::AnnotationTypes type) {
  nlp::TokenAnnotation* annotation = token->add_annotations();
  annotation->set_type(type);
  return annotation;
}

// Adds a new annotation at each call and does not replace an earlier position, so two calls give a
// token two REORDERING annotations.
void SetPosition(nlp::Token* token, int position) {
  Annotate(token, nlp::TokenAnnotation::REORDERING)->add_labels()->set_position(position);
}

TEST(TokenUtilsTest, SurfaceWordsSplitAtSpaces) {
  nlp::Segment segment;
  AddToken(&segment, "a");
  AddToken(&segment, "b c");
  AddToken(&segment, "");
  AddToken(&segment, "d  e");
  EXPECT_EQ(GetSurfaceTokens(segment, true), (Words{"a", "b", "c", "d", "e"}));
}

TEST(TokenUtilsTest, PositionsReorderTheWords) {
  const struct {
    const char* name;
    // The marker cannot be -1, because that is itself one of the out-of-range positions tested.
    std::vector<int> positions;  // -2: no annotation
    Words with_positions;
  } kCases[] = {
      {"permutation", {2, 0, 1}, {"y", "z", "x"}},
      {"none", {-2, -2, -2}, {"x", "y", "z"}},
      // Outside the sentence: the token keeps its own place.
      {"out of range", {7, -1, -2}, {"x", "y", "z"}},
      // Two claims of one slot: the later wins, the earlier token is lost
      // and slot 2 stays empty.
      {"duplicate", {0, 0, 1}, {"y", "z"}},
  };
  for (const auto& c : kCases) {
    nlp::Segment segment;
    for (size_t i = 0; i < c.positions.size(); ++i) {
      // Names the tokens x, y and z by index, so a case can have at most three positions.
      nlp::Token* token = AddToken(&segment, std::string(1, "xyz"[i]));
      if (c.positions[i] != -2) SetPosition(token, c.positions[i]);
    }
    EXPECT_EQ(GetSurfaceTokens(segment, true), c.with_positions) << c.name;
    // Without positions the annotations must have no effect, so each case expects segment order.
    EXPECT_EQ(GetSurfaceTokens(segment, false), (Words{"x", "y", "z"})) << c.name;
  }
}

TEST(TokenUtilsTest, PositionComesFromTheFirstReorderingLabel) {
  nlp::Token plain, no_label, no_position, second;
  Annotate(&no_label, nlp::TokenAnnotation::REORDERING);
  Annotate(&no_position, nlp::TokenAnnotation::REORDERING)->add_labels()->set_name("x");
  // This annotation comes first but has another type, so its 9 must be passed over and the 4
  // found. The index 3 differs from each stored position, which shows when the fallback was taken.
  Annotate(&second, nlp::TokenAnnotation::RIFT_GROUPS)->add_labels()->set_position(9);
  SetPosition(&second, 4);
  SetPosition(&second, 5);  // a second annotation of the type is not read
  EXPECT_EQ(GetPosition(3, plain), 3);
  EXPECT_EQ(GetPosition(3, no_label), 3);
  EXPECT_EQ(GetPosition(3, no_position), 3);
  EXPECT_EQ(GetPosition(3, second), 4);
}

TEST(TokenUtilsTest, AnnotationsAlignWithSurfaceWords) {
  nlp::Segment segment;
  AddToken(&segment, "a b");                // none of its own
  nlp::Token* c = AddToken(&segment, "c");  // two of the type: the first counts
  const nlp::TokenAnnotation* first = Annotate(c, nlp::TokenAnnotation::RIFT_GROUPS);
  Annotate(c, nlp::TokenAnnotation::RIFT_GROUPS);
  AddToken(&segment, "");
  nlp::Token* d = AddToken(&segment, "d");
  Annotate(d, nlp::TokenAnnotation::REORDERING);  // another type
  AddToken(&segment, "e\tf");

  // "a b" and "c" make three words, all filled from c's first annotation. The empty token adds no
  // word, and d has only another type, so d and the unsplit "e\tf" end as null.
  EXPECT_EQ(GetTokenAnnotations(segment, nlp::TokenAnnotation::RIFT_GROUPS, true, true),
            (std::vector<const nlp::TokenAnnotation*>{first, first, first, nullptr, nullptr}));
  // Split at tabs, "a b" is one word and "e\tf" two.
  EXPECT_EQ(GetTokenAnnotations(segment, nlp::TokenAnnotation::RIFT_GROUPS, true, false),
            (std::vector<const nlp::TokenAnnotation*>{first, first, nullptr, nullptr, nullptr}));
}

TEST(TokenUtilsTest, OnlyNotFilteredAndReactivatedPhrasesAreUsable) {
  // The numbers are written out, so renumbering the two usable reasons, 0 and 9, would fail here.
  for (int reason = 0; reason <= 12; ++reason) {
    EXPECT_EQ(IsFiltered(static_cast<TrgPhrasePB::FilterReason>(reason)), reason != 0 && reason != 9)
        << reason;
  }
}

}  // namespace
}  // namespace vesk_mt
