/*
 * Checks label normalisation, variable substitution, to-do lookup, refused configurations and
 * preprocessing with small test components. The utility tests come first because the later ones
 * rely on their results: labels such as "x=en,y=de" find a to-do only through the normalised form.
 * Most configurations are built in code and passed through the local Create helper, while the
 * failure cases call VarnelLight::Create directly to inspect the status.
 */
#include "nlp/preproc/varnel_light/varnel_light.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/preproc/varnel_light/varnel_light_utilities.h"

namespace nlp {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;

// The one normalised form that the differently spelled English-German inputs below must reach.
constexpr char kEnDe[] = "mttrain_srclang=en,mttrain_trglang=de";

// Runs the label, code-pair and language-pair routes to the same normalised text. They must agree,
// since VarnelLight stores to-dos by the first route and looks them up by the other two.
TEST(VarnelLightUtilitiesTest, LabelsNamePairsOfNormalisedCodes) {
  const struct {
    const char* label;
    const char* normalized;
  } cases[] = {
      {"", VarnelLightUtilities::kDefaultLabel},
      {"mttrain_srclang=en,mttrain_trglang=de", kEnDe},
      {"x=en,y=de", kEnDe},
      {"x=EN-us,y=German", kEnDe},
      // Values follow a '='; without one a field is empty.
      {"en,de", VarnelLightUtilities::kDefaultLabel},
      {"a=GA,b=ga", "mttrain_srclang=ga,mttrain_trglang=ga"},
  };
  for (const auto& c : cases) {
    const absl::StatusOr<std::string> normalized =
        VarnelLightUtilities::GetNormalizedConfig(c.label);
    ASSERT_TRUE(normalized.ok()) << c.label;
    EXPECT_EQ(*normalized, c.normalized) << c.label;
  }
  // Exactly two fields are needed: "a=en" splits into one, "a=en,b=de,c=fr" into three, and ",,"
  // into three empty ones. The message quotes the label as given.
  for (const char* bad : {"a=en", "a=en,b=de,c=fr", ",,"}) {
    EXPECT_EQ(VarnelLightUtilities::GetNormalizedConfig(bad).status(),
              absl::InvalidArgumentError(absl::StrCat("Could not parse label '", bad, "'")));
  }
  EXPECT_EQ(VarnelLightUtilities::GetNormalizedConfig("", ""), VarnelLightUtilities::kDefaultLabel);
  EXPECT_EQ(VarnelLightUtilities::GetNormalizedConfig("en", "de"), kEnDe);
  EXPECT_EQ(VarnelLightUtilities::GetNormalizedConfig(
                std::make_pair(i18n::languages::ENGLISH, i18n::languages::GERMAN)),
            kEnDe);
  // The third field, "fr", is dropped. With "en" alone the missing target counts as empty and
  // becomes "und".
  EXPECT_EQ(VarnelLightUtilities::MakeLabel("en:de:fr"), kEnDe);
  EXPECT_EQ(VarnelLightUtilities::MakeLabel("en"), "mttrain_srclang=en,mttrain_trglang=und");
  EXPECT_THAT(VarnelLightUtilities::GetLanguageCodePair(kEnDe), Pair("en", "de"));
}

// Three outcomes are told apart: a variable with a value is replaced, one without a value
// ("other") stays as written, and a value that itself looks like a variable is not expanded.
TEST(VarnelLightUtilitiesTest, VariablesAreReplacedInComponentSpecsOnly) {
  vesk_nn::VarnelPB config;
  config.add_extended_preproc_components("PreprocTestSplit/s:at=${sep}");
  config.add_extended_preproc_components("PreprocTestMark/m:mark=${other}${lang}");
  config.add_extended_preproc_components_src("PreprocTestMeta/t:text=<2${lang}>");
  config.add_configs()->add_source_todos("${lang}");
  // The set is sorted, hence the fixed order. "lang" is found through the mark spec, as the _src
  // list is not scanned for names although it is rewritten.
  EXPECT_THAT(VarnelLightUtilities::GetVariables(config), ElementsAre("lang", "other", "sep"));
  EXPECT_TRUE(VarnelLightUtilities::HasVariables(config));
  // "${sep}" turns into the text "${lang}" and stops there, even though lang has a value; a second
  // pass would have produced "de".
  const vesk_nn::VarnelPB rewritten =
      VarnelLightUtilities::RewriteVarnelProto(config, {{"lang", "de"}, {"sep", "${lang}"}});
  EXPECT_THAT(rewritten.extended_preproc_components(),
              ElementsAre("PreprocTestSplit/s:at=${lang}", "PreprocTestMark/m:mark=${other}de"));
  EXPECT_THAT(rewritten.extended_preproc_components_src(),
              ElementsAre("PreprocTestMeta/t:text=<2de>"));
  EXPECT_THAT(rewritten.configs(0).source_todos(), ElementsAre("${lang}"));
  EXPECT_FALSE(VarnelLightUtilities::HasVariables(vesk_nn::VarnelPB()));
}

// A failure is recorded without ending the test, and null is returned. Callers that go on to use
// the object therefore assert that it is not null first.
std::unique_ptr<VarnelLight> Create(const vesk_nn::VarnelPB& config,
                                    const std::map<std::string, std::string>& variables = {},
                                    vesk_nn::VarnelPB* copy_out = nullptr) {
  absl::StatusOr<std::unique_ptr<VarnelLight>> light =
      VarnelLight::Create(config, variables, false, copy_out, {});
  EXPECT_TRUE(light.ok()) << light.status();
  return light.ok() ? *std::move(light) : nullptr;
}

// One entry serves two pairs and a second entry acts as the default, so the lookups show a direct
// hit, a hit by language value and a fall back.
TEST(VarnelLightTest, ToDosByPairWithTheDefaultForOthers) {
  vesk_nn::VarnelPB config;
  vesk_nn::VarnelPB::Config* en_de = config.add_configs();
  en_de->add_labels("x=en,y=de");
  en_de->add_labels("mttrain_srclang=fr,mttrain_trglang=de");
  en_de->add_source_todos("a");
  en_de->add_source_todos("b");
  en_de->add_target_todos("c");
  // Both entries share the key "in:out", so "first" is kept and "second" ignored. Neither has
  // target to-dos, which leaves the target map empty.
  for (const char* todo : {"first", "second"}) {
    vesk_nn::VarnelPB::Config::Multisource* m = en_de->add_multisources();
    m->set_input_label("in");
    m->set_output_label("out");
    m->add_source_todos(todo);
  }
  vesk_nn::VarnelPB::Config* fallback = config.add_configs();
  fallback->add_labels("en,de");  // no '=': the default label
  fallback->add_source_todos("d");
  const auto light = Create(config);
  ASSERT_NE(light, nullptr);

  const VarnelLight::ToDo& todo = light->GetToDo("EN", "de");
  EXPECT_EQ(todo.source_todo, "a:b");
  EXPECT_EQ(todo.target_todo, "c");
  EXPECT_THAT(todo.multisource_source_todos, ElementsAre(Pair("in:out", "first")));
  EXPECT_THAT(todo.multisource_target_todos, IsEmpty());
  // Every label of a configuration serves, by language values too.
  EXPECT_EQ(light->GetToDo(i18n::languages::FRENCH, i18n::languages::GERMAN).source_todo, "a:b");
  EXPECT_EQ(light->GetToDo(std::make_pair(std::string("fr"), std::string("de"))).source_todo,
            "a:b");
  // No label names this pair, so the lookup falls back to the entry stored under the default
  // label.
  EXPECT_EQ(light->GetToDo("ja", "ko").source_todo, "d");
  EXPECT_EQ(light->GetVersion(), "0.0");

  // Without configurations every pair gets the empty to-do.
  const auto empty = Create(vesk_nn::VarnelPB());
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->GetToDo("en", "de").source_todo, "");
  vesk_nn::VarnelPB versioned;
  // Setting the field to an empty text still marks it as present, so "" wins over "0.0".
  versioned.set_version("");
  EXPECT_EQ(Create(versioned)->GetVersion(), "");
}

// Each case must fail in Create itself, so that a bad configuration never yields an object.
TEST(VarnelLightTest, ConfigurationsThatCannotServeAreRefused) {
  const auto with_labels = [](std::vector<std::vector<std::string>> configs) {
    vesk_nn::VarnelPB config;
    for (const auto& labels : configs) {
      vesk_nn::VarnelPB::Config* c = config.add_configs();
      for (const std::string& label : labels) c->add_labels(label);
    }
    return config;
  };
  vesk_nn::VarnelPB unknown_component;
  unknown_component.add_extended_preproc_components("NoSuchComponent/x");
  const std::string duplicate =
      "Likely that your config contains duplicate/conflicting todos for the same language pair.";
  const std::string two_fields =
      "Two fields are required. For monolingual text set both languages to the same.";
  // exact is true where the whole message is composed in Create; for the unknown component the
  // status comes from the preprocessor, so only the component's name is looked for.
  const struct {
    vesk_nn::VarnelPB config;
    std::string message;
    bool exact;
  } cases[] = {
      {with_labels({{"mttrain_srclang=en,mttrain_trglang=de", "x=en,y=de"}}),
       "Failed to add todo for config: x=en,y=de" + duplicate, true},
      {with_labels({{"x=en,y=de"}, {"a=EN,b=de"}}),
       "Failed to add todo for config: a=EN,b=de" + duplicate, true},
      {with_labels({{"en"}}), two_fields, true},
      {with_labels({{"a=en,b=de,c=fr"}}), two_fields, true},
      {unknown_component, "NoSuchComponent", false},
  };
  // The message is printed with the assertion to tell which case was wrongly accepted.
  for (const auto& c : cases) {
    const absl::StatusOr<std::unique_ptr<VarnelLight>> light =
        VarnelLight::Create(c.config, {}, false, nullptr, {});
    ASSERT_FALSE(light.ok()) << c.message;
    if (c.exact) {
      EXPECT_EQ(light.status(), absl::InvalidArgumentError(c.message));
    } else {
      EXPECT_THAT(light.status().message(), HasSubstr(c.message));
    }
  }
}

// Covers both sources of components: specs listed in the configuration, and a factory borrowed
// from another preprocessor.
TEST(VarnelLightTest, PreprocessesWithItsComponentsOrAGivenFactory) {
  vesk_nn::VarnelPB config;
  config.add_extended_preproc_components("PreprocTestCase/upper");
  config.add_extended_preproc_components("PreprocTestMark/mark:mark=${mark}");
  vesk_nn::VarnelPB substituted;
  const auto light = Create(config, {{"mark", "!"}}, &substituted);
  ASSERT_NE(light, nullptr);
  EXPECT_THAT(substituted.extended_preproc_components(),
              ElementsAre("PreprocTestCase/upper", "PreprocTestMark/mark:mark=!"));
  const ExtendedPreprocOptions options;
  // The names in a to-do are separated by ':' and run in order: "upper" gives "HI THERE", then
  // "mark" adds the substituted "!" as a further token.
  EXPECT_EQ(*light->Preprocess(options, "upper:mark", "hi there"), "HI THERE !");
  // One element is enough to break the rule that the output starts empty.
  std::vector<Segment> segments(1);
  EXPECT_EQ(light->Preprocess(options, "upper", "x", &segments).message(),
            "segments cannot be null and must be empty");
  EXPECT_EQ(light->Preprocess(options, "upper", "x", nullptr).message(),
            "segments cannot be null and must be empty");
  // A bare nullptr selects the overload taking a segment vector, because a pointer conversion is
  // preferred to building a string_view.
  EXPECT_EQ(light->Preprocess(options, "upper", nullptr).message(), "segments cannot be null");
  // "mark" ran once, in the "upper:mark" call above; the refused calls add nothing.
  EXPECT_THAT(light->ExtractAndClearCounters(), ::testing::Contains(Pair("mark-num-marked", 1)));

  // Over a given factory the configuration lists no components of its own.
  ExtendedPreprocSpec spec;
  spec.preproc_spec = "PreprocTestCase/upper";
  // outer has to stay alive while over is in use: Create receives only a weak pointer to the
  // factory.
  const auto outer = ExtendedPreprocessor::Create(spec, false);
  ASSERT_TRUE(outer.ok());
  const absl::StatusOr<std::unique_ptr<VarnelLight>> over =
      VarnelLight::Create(vesk_nn::VarnelPB(), {}, false, nullptr, (*outer)->factory());
  ASSERT_TRUE(over.ok()) << over.status();
  EXPECT_EQ(*(*over)->Preprocess(options, "upper", "hi"), "HI");
  // config lists components of its own, which cannot be combined with a live factory, so creation
  // fails.
  EXPECT_FALSE(VarnelLight::Create(config, {}, false, nullptr, (*outer)->factory()).ok());
}

}  // namespace
}  // namespace nlp
