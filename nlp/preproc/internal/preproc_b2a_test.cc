/*
 * Exercises the spelling rewrite in both modes, then the compiled-in pairs, the option errors and
 * the list parser. The mode and pair tests go through RunComponents and compare raw texts with
 * surfaces, which is where the modes differ: tokenizing changes both, annotating only the surface.
 * The parser test hands its own small lists to the static ParseSpellingData and carries one map
 * through several calls, so its steps depend on their order.
 */
#include "nlp/preproc/internal/preproc_b2a.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/preproc/internal/preproc_segment.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "nlp/preproc/internal/testing/run_components.h"

namespace nlp {
namespace {

using ::testing::ElementsAre;
using testing::Raws;
using testing::RunComponents;
using testing::Surfaces;

// Built once on first use and never deleted, so the reference stays valid for the whole run and no
// destructor runs at exit.
const ExtendedPreprocOptions& English() {
  static const ExtendedPreprocOptions* const kOptions =
      new ExtendedPreprocOptions(i18n::languages::ENGLISH, "en");
  return *kOptions;
}

TEST(PreprocB2ATest, TokenizeRewritesWholeTokensKeepingCapitalization) {
  auto segments =
      RunComponents("PreprocB2A/b2a", "b2a",
                    "colour Colour COLOUR ColoUr colour, colours", English());
  ASSERT_TRUE(segments.ok()) << segments.status();
  // "ColoUr" is neither all capitals nor capital-first, so it takes the stored lower-case word.
  // "colour," keeps its spelling because the comma is part of the token and the lookup needs the
  // whole token to match.
  EXPECT_THAT(Raws((*segments)[0]),
              ElementsAre("color", "Color", "COLOR", "color", "colour,",
                          "colors"));
  // Surfaces equal the raw texts here, since tokenize mode rewrites the token text itself.
  EXPECT_THAT(Surfaces((*segments)[0]),
              ElementsAre("color", "Color", "COLOR", "color", "colour,",
                          "colors"));

  // Other languages are not touched.
  segments = RunComponents("PreprocB2A/b2a", "b2a", "colour",
                           ExtendedPreprocOptions(i18n::languages::FRENCH, "fr"));
  // The options are French while the word is a listed one, so the language alone decides that it
  // stays.
  ASSERT_TRUE(segments.ok());
  EXPECT_THAT(Raws((*segments)[0]), ElementsAre("colour"));
}

TEST(PreprocB2ATest, AnnotateReplacesTheSurface) {
  auto segments = RunComponents("PreprocB2A/b2a:mode=Annotate", "b2a",
                                "Colour COLOUR ColoUr grey", English());
  ASSERT_TRUE(segments.ok()) << segments.status();
  // Raw texts keep the British spelling in annotate mode; the new words show up only in the
  // surfaces below.
  EXPECT_THAT(Raws((*segments)[0]),
              ElementsAre("Colour", "COLOUR", "ColoUr", "grey"));
  // "grey" comes through unchanged, which shows that a word without a pair is left alone in this
  // mode too.
  EXPECT_THAT(Surfaces((*segments)[0]),
              ElementsAre("Color", "COLOR", "color", "grey"));
  // Two replacements are recorded, the stored word and then the cased one.
  const TokenAnnotation* replacement = PreprocUtilities::GetTokenAnnotation(
      (*segments)[0].tokens(1), TokenAnnotation::SURFACE_REPLACEMENT);
  // Has to be an ASSERT, because the lines below dereference the pointer.
  ASSERT_NE(replacement, nullptr);
  ASSERT_EQ(replacement->labels_size(), 2);
  EXPECT_EQ(replacement->labels(0).text(), "color");
  // The last label is the one that counts, so the cased word has to come second.
  EXPECT_EQ(replacement->labels(1).text(), "COLOR");

  PreprocB2A component;
  ASSERT_TRUE(component.Initialize("mode=annotate").ok());
  // The segment is empty, so index 0 passes with nothing to do and the null at index 1 causes the
  // error.
  Segment segment;
  AnnotatableSegment view(&segment);
  const absl::Status status =
      component.Annotate(English(), {&view, nullptr});
  EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(status.message(), "segments contain null at index 1");
}

TEST(PreprocB2ATest, CompiledInPairs) {
  // The pairs named for each kind of spelling difference, and the
  // commented-out ones, which stay as they are.
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"actualise", "actualize"},       {"agonisingly", "agonizingly"},
      {"armoury", "armory"},            {"behavioural", "behavioral"},
      {"cancelled", "canceled"},        {"councillor", "councilor"},
      {"anaemia", "anemia"},            {"archaeology", "archeology"},
      {"centre", "center"},             {"centimetres", "centimeters"},
      {"foetus", "fetus"},              {"oesophagus", "esophagus"},
      {"analyse", "analyze"},           {"paralysed", "paralyzed"},
      {"defence", "defense"},           {"licence", "license"},
      {"enrolment", "enrollment"},      {"wilful", "willful"},
      {"programme", "program"},         {"catalogue", "catalog"},
      {"acknowledgement", "acknowledgment"}, {"adaptor", "adapter"},
      {"aeroplane", "airplane"},        {"aerogel", "airgel"},
      {"ageing", "aging"},              {"aluminium", "aluminum"},
      {"whisky", "whiskey"},            {"whizz", "whiz"},
      {"woollen", "woolen"},            {"worshipped", "worshiped"},
      {"dialogue", "dialogue"},         {"dialogues", "dialogues"},
      {"dialoguing", "dialoguing"},     {"color", "color"},
  };
  // All the British words go into one text, separated by spaces, so token i of the result belongs
  // to pair i.
  std::string text;
  for (const auto& pair : pairs) text += pair.first + " ";
  auto segments = RunComponents("PreprocB2A/b2a", "b2a", text, English());
  ASSERT_TRUE(segments.ok()) << segments.status();
  const std::vector<std::string> raws = Raws((*segments)[0]);
  // Guards the indexing below: a word split in two, or an extra token from the trailing space,
  // would shift the comparison.
  ASSERT_EQ(raws.size(), pairs.size());
  for (size_t i = 0; i < pairs.size(); ++i) {
    // Pairs with equal sides, such as "dialogue" and "color", check that the word comes out as it
    // went in.
    EXPECT_EQ(raws[i], pairs[i].second) << pairs[i].first;
  }
}

TEST(PreprocB2ATest, OptionErrors) {
  struct Case {
    const char* options;
    const char* message;
  };
  // The first case has two options that are valid singly and fail only together; the others fail
  // on a value or a key.
  for (const Case& c : std::vector<Case>{
           {"mode=annotate:use_tokenizer=true",
            "`use_tokenizer` is only supported in mode TOKENIZE"},
           {"use_tokenizer=maybe",
            "invalid boolean value 'maybe' for key 'use_tokenizer'"},
           {"mode=split", "unsupported mode: 'split'"},
           {"tokenizer=1", "unsupported option: 'tokenizer'"},
       }) {
    PreprocB2A component;
    const absl::Status status = component.Initialize(c.options);
    EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument) << c.options;
    EXPECT_EQ(status.message(), c.message) << c.options;
  }
  PreprocB2A component;
  // Mode values are accepted in any case and "Y" is read as true, so this combination has to pass.
  EXPECT_TRUE(component.Initialize("mode=TOKENIZE:use_tokenizer=Y").ok());
}

TEST(PreprocB2ATest, SpellingListFormat) {
  PreprocB2A::PairMap pairs;
  ASSERT_TRUE(PreprocB2A::ParseSpellingData(
                  "\n# comment\n#dialogue\tdialog\nColour\t\tColor\n\n", &pairs)
                  .ok());
  // Of the five lines only one yields a pair: the empty lines and both '#' lines are skipped,
  // including the one that otherwise has the shape of a pair.
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs["colour"], "color");

  // The second line has three fields, so parsing stops there: "grey" has already been added and
  // "foo" is never reached.
  const absl::Status status = PreprocB2A::ParseSpellingData(
      "grey\tgray\nflavour\tflavor\textra\nfoo\tbar\n", &pairs);
  EXPECT_EQ(status.code(), absl::StatusCode::kInternal);
  EXPECT_EQ(status.message(),
            "invalid b2a_spelling_data with '3' value(s): "
            "line='flavour\tflavor\textra'");
  EXPECT_EQ(pairs.count("grey"), 1u);  // pairs before the line stay
  EXPECT_EQ(pairs.count("foo"), 0u);

  // The one-line list has no duplicate in itself; it dies because "grey" is still in the map from
  // the call before. The death test runs its statement in a child process, so this process goes
  // on.
  EXPECT_DEATH(PreprocB2A::ParseSpellingData("grey\tgray\n", &pairs),
               "duplicate key: grey");
}

}  // namespace
}  // namespace nlp
