/*
 * Runs the lower-caser mostly through the component runner and compares the token texts that come
 * out. Separate tests cover locale rules, languages without a converter, random sampling and
 * option errors. Inference calls are used where the result must not depend on a draw; the sampling
 * test fixes the seed instead. The last two tests call Initialize and the converter directly,
 * without a runner.
 */
#include "nlp/preproc/internal/preproc_lowercaser.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/preproc/internal/testing/run_components.h"

namespace nlp {
namespace {

using i18n::languages::Language;
using ::testing::ElementsAre;
using testing::Raws;
using testing::RunComponents;
using testing::Surfaces;

// With inference_mode set no random draw is made, so each token that has a converter is
// lower-cased whatever the proportion.
ExtendedPreprocOptions Inference(Language language) {
  ExtendedPreprocOptions options(language, "");
  options.inference_mode = true;
  return options;
}

// Uses EXPECT because ASSERT needs a function returning void. A failed run is therefore recorded
// and yields an empty list, which avoids dereferencing a status without a value.
std::vector<std::string> Lowered(const std::string& spec,
                                 const std::string& text,
                                 const ExtendedPreprocOptions& options) {
  auto segments = RunComponents(spec, "lc", text, options);
  EXPECT_TRUE(segments.ok()) << segments.status();
  return segments.ok() ? Raws((*segments)[0]) : std::vector<std::string>();
}

TEST(PreprocLowercaserTest, FollowsTheLanguagesCaseRules) {
  const std::string spec = "PreprocLowercaser/lc:activate_languages=";
  // Turkish: I to dotless ı, İ to i.
  EXPECT_THAT(Lowered(spec, "IĞDIR İzmir", Inference(i18n::languages::TURKISH)),
              ElementsAre("ığdır", "izmir"));
  // English: I to i; İ keeps its dot as a combining mark (longer text).
  EXPECT_THAT(Lowered(spec, "IĞDIR İzmir", Inference(i18n::languages::ENGLISH)),
              ElementsAre("iğdir", "i\u0307zmir"));
  // Surfaces follow the raw texts.
  auto segments = RunComponents(spec, "lc", "ÀB",
                                Inference(i18n::languages::FRENCH));
  // Has to be an ASSERT: the next line dereferences the result.
  ASSERT_TRUE(segments.ok());
  EXPECT_THAT(Surfaces((*segments)[0]), ElementsAre("àb"));
}

TEST(PreprocLowercaserTest, LanguagesWithoutConverter) {
  struct Case {
    const char* activate;
    Language language;
    const char* out;
  };
  // The value is wrapped in quotes because a comma also separates component specs, as the sampling
  // test shows; "en,fr" must reach the component as one value. German is lowered when no list is
  // given and left alone when the list names only English and French.
  for (const Case& c : std::vector<Case>{
           {"", i18n::languages::MANX, "ABC"},
           {"", i18n::languages::VOLAPUK, "ABC"},
           {"", i18n::languages::GERMAN, "abc"},
           {"en,fr", i18n::languages::GERMAN, "ABC"},
           {"en,fr", i18n::languages::ENGLISH, "abc"},
           {"english, French", i18n::languages::FRENCH, "abc"},
           // A value outside the language table passes through.
           {"", static_cast<Language>(500), "ABC"},
           {"", static_cast<Language>(-1), "ABC"},
       }) {
    EXPECT_THAT(Lowered(std::string("PreprocLowercaser/lc:activate_languages=") +
                            "\"" + c.activate + "\"",
                        "ABC", Inference(c.language)),
                ElementsAre(c.out))
        << c.activate << " " << c.language;
  }
}

TEST(PreprocLowercaserTest, SamplingOutsideInference) {
  // A meta token first: it takes a draw and keeps its case.
  const std::string specs =
      "PreprocTestMeta/tag:text=<2DE>,PreprocLowercaser/lc:proportion_train=";
  // Twenty one-letter tokens. With the tag in front at index 0, the letters A to T sit at indexes
  // 1 to 20 of the output.
  const std::string text = "A B C D E F G H I J K L M N O P Q R S T";
  // The proportion is appended to the spec text, which is why that string ends in
  // "proportion_train=". The order "tag:lc" puts the meta token in place before the lower-caser
  // runs.
  auto run = [&](const std::string& proportion,
                 const ExtendedPreprocOptions& options) {
    auto segments = RunComponents(specs + proportion, "tag:lc", text, options);
    EXPECT_TRUE(segments.ok()) << segments.status();
    return segments.ok() ? Surfaces((*segments)[0])
                         : std::vector<std::string>();
  };
  ExtendedPreprocOptions training(i18n::languages::ENGLISH, "en");
  training.options[ExtendedPreprocOptions::kRandomSeed] = "20240601";

  // No draw is below 0, so even the first and last letters keep their case.
  const std::vector<std::string> none = run("0", training);
  EXPECT_EQ(none.front(), "<2DE>");
  EXPECT_EQ(none[1], "A");
  EXPECT_EQ(none.back(), "T");
  const std::vector<std::string> all = run("1", training);
  EXPECT_EQ(all.front(), "<2DE>");
  EXPECT_EQ(all[1], "a");
  EXPECT_EQ(all.back(), "t");
  // Half of them, the same half for the same seed.
  const std::vector<std::string> half = run("0.5", training);
  EXPECT_EQ(run("0.5", training), half);
  int lowered = 0;
  for (size_t i = 1; i < half.size(); ++i) {
    // Index i should hold the letter 'a' + i - 1 if it was lowered: 'a' at 1, 't' at 20. Each
    // match adds one. The bounds then ask only that some letters changed and some did not, without
    // fixing the count the generator gives.
    lowered += half[i] == std::string(1, static_cast<char>('a' + i - 1));
  }
  EXPECT_GT(lowered, 0);
  EXPECT_LT(lowered, 20);
  // In inference mode every token is taken, whatever the proportion.
  ExtendedPreprocOptions inference = training;
  inference.inference_mode = true;
  // A proportion of 0 would leave everything unchanged in training; getting the same result as the
  // full run shows that inference bypasses the sampling.
  EXPECT_EQ(run("0", inference), all);
  // skip_in_inference leaves inference calls alone.
  auto segments = RunComponents(
      "PreprocLowercaser/lc:skip_in_inference=yes", "lc", "ABC", inference);
  ASSERT_TRUE(segments.ok());
  EXPECT_THAT(Raws((*segments)[0]), ElementsAre("ABC"));

  // The seed is read only in a training call whose language has a converter. English qualifies, so
  // the unparsable text comes back as an error.
  training.options[ExtendedPreprocOptions::kRandomSeed] = "seven";
  segments = RunComponents("PreprocLowercaser/lc", "lc", "ABC", training);
  EXPECT_EQ(segments.status().code(), absl::StatusCode::kInvalidArgument);
}

TEST(PreprocLowercaserTest, OptionErrors) {
  struct Case {
    const char* options;
    const char* message;
  };
  for (const Case& c : std::vector<Case>{
           {"proportion_train=half", "Could not parse float value 'half'"},
           {"skip_in_inference=sometimes",
            "Could not parse boolean value 'sometimes'"},
           {"activate_languages=en,klingonish",
            "Unknown language 'klingonish'"},
           {"languages=en", "Unknown option \"languages\""},
       }) {
    // A fresh component for each row keeps one failure from affecting the next. The unknown
    // language is reported only after the option loop, when the list is resolved; the other errors
    // come from the loop itself.
    PreprocLowercaser component;
    const absl::Status status = component.Initialize(c.options);
    EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument) << c.options;
    EXPECT_EQ(status.message(), c.message) << c.options;
  }
}

TEST(PreprocLowercaserTest, ToLowerMapsWholeWords) {
  PreprocLowercaser::LowerCaseConverter greek(i18n::languages::GREEK);
  EXPECT_EQ(*greek.ToLower(""), "");
  // Final sigma depends on its context.
  EXPECT_EQ(*greek.ToLower("ΣΑΣ"), "σας");
}

}  // namespace
}  // namespace nlp
