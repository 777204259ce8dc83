/*
 * Tests the decompounder from the outside, through component spec strings like those the engine
 * passes to the factory. Helpers wrap a serialized model into a spec, turn text into a segment,
 * annotate it and collect the recorded replacements per token, so that most tests only compare
 * lists of strings. The cases cover the split forms, each option, the per-call switch and the
 * errors for unusable options or models. The German test model supplies the vocabulary throughout,
 * sometimes damaged on purpose.
 */
#include "nlp/morphology/compound_splitting/preproc_decompounder.h"

#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/languages/language.pb.h"
#include "nlp/preproc/internal/preproc_component_factory.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "tools/compound_splitter_model/compound_model_writer.h"

namespace nlp {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The length counts bytes, not characters, and lets the value hold any byte, even the ':' that
// otherwise separates options: "a:b" becomes "#BINDATA#3:a:b".
std::string BinData(const std::string& bytes) {
  return absl::StrCat("#BINDATA#", bytes.size(), ":", bytes);
}

// The engine's spec for a package's compound model, plus extra options.
std::string Spec(const std::string& extra = "",
                 const std::string& model =
                     tools::compound_model::GermanTestModel()
                         .SerializeAsString()) {
  // The extra text follows directly after the counted bytes, so it must bring its own leading ':'
  // as in ":use_suffix_annotations=0".
  return absl::StrCat("PreprocDecompounder/decomp_src:model_spec=",
                      BinData(model), extra);
}

// The texts of each token's surface-replacement records.
std::vector<std::vector<std::string>> Replacements(const Segment& segment) {
  std::vector<std::vector<std::string>> out;
  for (const Token& token : segment.tokens()) {
    // Added before the lookup, so a token without a record yields an empty list and positions in
    // the result match token positions.
    out.emplace_back();
    const int index = PreprocUtilities::GetTokenAnnotationIndex(
        token, TokenAnnotation::SURFACE_REPLACEMENT);
    if (index < 0) continue;
    // The labels keep the order in which they were recorded; the suffix annotation test relies on
    // the plain form coming first.
    for (const auto& label : token.annotations(index).labels()) {
      out.back().push_back(label.text());
    }
  }
  return out;
}

class PreprocDecompounderTest : public ::testing::Test {
 protected:
  // Registers by an explicit call, so the tests do not depend on the linker keeping the static
  // initializer. Repeating it for each test does nothing more.
  void SetUp() override { RegisterPreprocDecompounder(); }

  absl::StatusOr<PreprocComponent*> Create(const std::string& spec) {
    return factory_.CreateComponentWithStatus(spec);
  }

  // Annotates `text` (tokens at '|') with a new component of `spec`.
  std::vector<std::vector<std::string>> Run(
      const std::string& spec, const std::string& text,
      const ExtendedPreprocOptions& options =
          ExtendedPreprocOptions(i18n::languages::GERMAN)) {
    PreprocComponentFactory factory;
    absl::StatusOr<PreprocComponent*> component =
        factory.CreateComponentWithStatus(spec);
    EXPECT_TRUE(component.ok()) << component.status();
    // EXPECT_TRUE records a failure but goes on, and ASSERT_TRUE cannot be used in a function that
    // returns a value; this return keeps the failed result from being dereferenced.
    if (!component.ok()) return {};
    EXPECT_EQ((*component)->GetMode(), PREPROC_ANNOTATE);
    Segment segment =
        PreprocUtilities::ConvertTextToSegment(text, true, false, "|");
    // The view refers to the segment, so what Annotate records can be read from the segment
    // afterwards.
    AnnotatableSegment view(&segment);
    EXPECT_TRUE((*component)->Annotate(options, {&view}).ok());
    return Replacements(segment);
  }

  PreprocComponentFactory factory_;
};

// Words that are no compounds get no record at all. In the last token the linking "s" between
// "hof" and "türen" belongs to neither part and disappears, and each part is written with a
// capital.
TEST_F(PreprocDecompounderTest, SplitsCompoundTokensOfTheEngineSpec) {
  EXPECT_THAT(Run(Spec(), "Die|Haustür|ist|zu|Bahnhofstüren"),
              ElementsAre(IsEmpty(), ElementsAre("Haus Tür"), IsEmpty(),
                          IsEmpty(), ElementsAre("Bahn Hof Türen")));
}

// Text is cut only at '|', so the first token keeps both of its blanks. The splitter joins them
// into one, which already makes the text differ; "Haus" comes back equal and stays without a
// record.
TEST_F(PreprocDecompounderTest, RewrittenBlanksCountAsAChange) {
  // A token holding two blanks gets a record although nothing is split.
  EXPECT_THAT(Run(Spec(), "zu  zu|Haus"),
              ElementsAre(ElementsAre("zu zu"), IsEmpty()));
}

TEST_F(PreprocDecompounderTest, SuffixAnnotationsMarkTheParts) {
  const struct {
    const char* value;
    bool marked;
  } kCases[] = {{"", true},  {"foo", true},    {"yes", true},
                {"0", false}, {" No", false},  {"FALSE", false},
                {"n", false}, {"nope", true}};
  // The accepted spellings are checked on the parser alone; the full component runs below only for
  // one true and one false value.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(PreprocDecompounder::ParseLeadingBool(c.value), !!c.marked);
  }
  // An empty value switches the option on. The linking "s" then stays with the part before it
  // ("Hofs") and a second, marked record follows the plain one.
  EXPECT_THAT(
      Run(Spec(":use_suffix_annotations="), "Bahnhofstür"),
      ElementsAre(ElementsAre("Bahn Hofs Tür",
                              "Bahn~~POS=TRUNC Hofs~~POS=TRUNC Tür~~POS=HEADCOMP")));
  // Switched off, the same word loses its linking "s" ("Hof") and gets a single record.
  EXPECT_THAT(Run(Spec(":use_suffix_annotations=0"), "Bahnhofstür"),
              ElementsAre(ElementsAre("Bahn Hof Tür")));
}

TEST_F(PreprocDecompounderTest, UseMorphologyOption) {
  const struct {
    const char* value;  // null: absent
    bool splits;
  } kCases[] = {{nullptr, true}, {"1", true}, {"TRUE", true},
                {"false", false}, {"n", false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value == nullptr ? "(absent)" : c.value);
    PreprocComponentFactory factory;
    ExtendedPreprocOptions options(i18n::languages::GERMAN);
    // A null value leaves the key out of the map, which is a different case from a key with a
    // value: without the key splitting stays on.
    if (c.value != nullptr) options.options["use_morphology"] = c.value;
    PreprocComponent* component = *factory.CreateComponentWithStatus(Spec());
    Segment segment =
        PreprocUtilities::ConvertTextToSegment("Haustür", true, false, " ");
    AnnotatableSegment view(&segment);
    ASSERT_TRUE(component->Annotate(options, {&view}).ok());
    // The text is a single token and suffix annotations are off, so there is either exactly one
    // record or none.
    EXPECT_EQ(Replacements(segment)[0].size(), c.splits ? 1u : 0u);
  }
  ExtendedPreprocOptions options(i18n::languages::GERMAN);
  options.options["use_morphology"] = "maybe";
  PreprocComponent* component = *Create(Spec());
  // No segments are passed, and the call still fails: the option is checked before any segment is
  // looked at.
  absl::Status status = component->Annotate(options, {});
  EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(status.message(), "Could not parse 'maybe'");
}

// Shows that "all" works in any case and that a list may have a blank after its comma. In the last
// case the list is valid but lacks German, so the call succeeds and leaves the token as it was.
TEST_F(PreprocDecompounderTest, ActivatedLanguages) {
  const struct {
    const char* value;
    i18n::languages::Language language;
    bool splits;
  } kCases[] = {
      {"all", i18n::languages::GERMAN, true},
      {"ALL", i18n::languages::GERMAN, true},
      {"de,fr", i18n::languages::GERMAN, true},
      {"fr, nl", i18n::languages::GERMAN, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    PreprocComponentFactory factory;
    // The result is dereferenced without a check, so a spec that fails to load stops the test
    // here.
    PreprocComponent* component = *factory.CreateComponentWithStatus(
        Spec(absl::StrCat(":activate_languages=\"", c.value, "\"")));
    Segment segment =
        PreprocUtilities::ConvertTextToSegment("Haustür", true, false, " ");
    AnnotatableSegment view(&segment);
    ASSERT_TRUE(component
                    ->Annotate(ExtendedPreprocOptions(c.language), {&view})
                    .ok());
    EXPECT_EQ(Replacements(segment)[0].size(), c.splits ? 1u : 0u);
  }
  // A language without a vocabulary leaves the tokens alone.
  EXPECT_THAT(Run(Spec(), "Haustür",
                  ExtendedPreprocOptions(i18n::languages::FRENCH)),
              ElementsAre(IsEmpty()));
}

TEST_F(PreprocDecompounderTest, BadOptionsAndModelsAreInvalidArguments) {
  // Parses without complaint, since the message format cannot demand one vocabulary per language;
  // the refusal comes from Create. The 5 in the expected message is the number of GERMAN.
  nlp::CompoundVocabularies twice = tools::compound_model::GermanTestModel();
  *twice.add_vocabularies() = twice.vocabularies(0);
  nlp::CompoundVocabularies missing_field =
      tools::compound_model::GermanTestModel();
  // This model has to be written with the partial serializer below, as the plain one insists on
  // required fields.
  missing_field.mutable_vocabularies(0)->clear_minimal_word_length();
  nlp::CompoundVocabularies duplicate_morpheme =
      tools::compound_model::GermanTestModel();
  // The test model already has "s" as a joint morpheme, so adding it once more makes the
  // duplicate.
  duplicate_morpheme.mutable_vocabularies(0)
      ->mutable_morphemes()
      ->add_joint_morphemes("s");
  // The cases fail at different depths: in the option names, in the language list, in the protobuf
  // parser, in Create, and last in the check that a model was given. The bytes ff ff ff are
  // malformed because each announces a further byte and the input ends.
  const struct {
    std::string spec;
    const char* message;
  } kCases[] = {
      {Spec(":colour=red"), "Unknown option \"colour\""},
      {Spec(":activate_languages=de,xx-nonsense"),
       "Unknown language 'xx-nonsense'"},
      {Spec("", "\xff\xff\xff"), "Could not parse compound vocabulary protobuf"},
      {Spec("", missing_field.SerializePartialAsString()),
       "Could not parse compound vocabulary protobuf"},
      {Spec("", twice.SerializeAsString()),
       "Second compound vocabulary for language 5"},
      {Spec("", duplicate_morpheme.SerializeAsString()),
       "duplicate value: s"},
      {"PreprocDecompounder/decomp_src",
       "PreprocDecompounder needs the option model_spec"},
  };
  for (const auto& c : kCases) {
    PreprocComponentFactory factory;
    absl::StatusOr<PreprocComponent*> component =
        factory.CreateComponentWithStatus(c.spec);
    ASSERT_FALSE(component.ok()) << c.message;
    EXPECT_EQ(component.status().code(), absl::StatusCode::kInvalidArgument);
    // The texts must be equal, not just contained, so the factory has to hand on the component's
    // status without adding to it.
    EXPECT_EQ(component.status().message(), c.message);
  }
}

}  // namespace
}  // namespace nlp
