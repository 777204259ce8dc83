/*
 * Checks the postprocessing components from option string to finished text, and then the factory
 * that keeps them. The component tests build LatinPostprocessor and DandaPostprocessor directly,
 * initialise them from an options string and look at the rule set, the reported language and the
 * output. The tests that need a factory make a local one instead of using the singleton, so
 * nothing registered in one test is seen by another. Refusals by CreateComponent are checked both
 * by the null result and by the error text that LogCapture collects.
 */
#include "nlp/postproc/legacy/postproc_component.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/postproc/legacy/danda_postprocessing.h"
#include "nlp/postproc/legacy/latin_postprocessing.h"
#include "nlp/postproc/legacy/postproc_component_factory.h"
#include "tools/testing/log_capture.h"

namespace nlp {
namespace {

using ::i18n::languages::ARABIC;
using ::i18n::languages::ENGLISH;
using ::i18n::languages::GERMAN;
using ::i18n::languages::HINDI;
using ::i18n::languages::MARATHI;
using ::i18n::languages::UNKNOWN_LANGUAGE;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

TEST(PostprocComponentTest, NineComponentsAreRegistered) {
  // The vectors are compared element by element, so a new component belongs at its alphabetical
  // place. The registered names carry the "nlp::PostprocComponent::" prefix, while a spec uses
  // only the last part, such as "ArabicPostprocessor".
  EXPECT_EQ(NLPComponentRegistrar<PostprocComponent>::ListComponents(),
            (std::vector<std::string>{
                "nlp::PostprocComponent::ArabicPostprocessor",
                "nlp::PostprocComponent::ChinesePostprocessor",
                "nlp::PostprocComponent::DandaPostprocessor",
                "nlp::PostprocComponent::JapanesePostprocessor",
                "nlp::PostprocComponent::KazakhPostprocessor",
                "nlp::PostprocComponent::KoreanPostprocessor",
                "nlp::PostprocComponent::LatinPostprocessor",
                "nlp::PostprocComponent::PolynesianPostprocessor",
                "nlp::PostprocComponent::ThaiPostprocessor"}));
}

TEST(PostprocComponentTest, InitializeParsesTheLanguageOption) {
  struct Case {
    const char* options;
    const char* error;  // null: OK
    i18n::languages::Language language;
  };
  // The language name is matched without regard to case, and leaving the option out is no error.
  // Options take effect in order: "language=GERMAN:lang=x" fails on its second option, yet the
  // component already reports GERMAN.
  const Case kCases[] = {
      {"language=ENGLISH", nullptr, ENGLISH},
      {"language=english", nullptr, ENGLISH},
      {"", nullptr, UNKNOWN_LANGUAGE},
      {"language=Klingon", "Could not parse language 'Klingon'",
       UNKNOWN_LANGUAGE},
      {"lang=ENGLISH", "Unknown option \"lang\"", UNKNOWN_LANGUAGE},
      {"language=GERMAN:lang=x", "Unknown option \"lang\"", GERMAN},
  };
  for (const Case& c : kCases) {
    LatinPostprocessor component;
    const absl::Status status = component.Initialize(c.options);
    if (c.error == nullptr) {
      EXPECT_TRUE(status.ok()) << c.options << " " << status;
      // An ASSERT, because the next line dereferences the pointer.
      ASSERT_NE(component.postprocessor(), nullptr);
      EXPECT_EQ(component.postprocessor()->GetLanguage(), c.language);
    } else {
      EXPECT_EQ(status, absl::InvalidArgumentError(c.error)) << c.options;
      // A failed Initialize leaves no rule set behind, even when the language itself was parsed.
      EXPECT_EQ(component.postprocessor(), nullptr);
    }
    EXPECT_EQ(component.Language(), c.language) << c.options;
  }

  // A second call replaces the rule set.
  LatinPostprocessor component;
  ASSERT_TRUE(component.Initialize("language=ENGLISH").ok());
  ASSERT_TRUE(component.Initialize("language=GERMAN").ok());
  EXPECT_EQ(component.postprocessor()->GetLanguage(), GERMAN);
}

TEST(PostprocComponentTest, PostprocessForwardsToTheRuleSet) {
  struct Case {
    const char* options;
    const char* expected;
  };
  // Both rows run the same component type on the same text, so the difference in the last
  // character comes from the language alone. In both, the separate "." token loses the space
  // before it.
  const Case kCases[] = {
      {"language=HINDI", "यह है।"},
      {"language=MARATHI", "यह है."},  // no danda table for Marathi
  };
  for (const Case& c : kCases) {
    DandaPostprocessor component;
    ASSERT_TRUE(component.Initialize(c.options).ok());
    PreProcText text("यह है .");
    ASSERT_TRUE(
        component.Postprocess(PostprocOptions(component.Language()), &text)
            .ok());
    EXPECT_EQ(text.GetRawString(" ", "\n"), c.expected) << c.options;
  }

  PostprocComponent base;
  // The error text below contains the component's name, which is the part of the spec before the
  // slash: "Base/b" gives "Base". Without a spec, GetName stops the process, as the death test
  // shows.
  base.SetSpec(std::make_unique<ComponentWorkerSpec>("Base/b"));
  PreProcText text("x");
  EXPECT_EQ(base.Postprocess(PostprocOptions(), &text),
            absl::UnimplementedError(
                "You need to provide an implementation for component Base"));
}

TEST(PostprocComponentDeathTest, MisuseStopsTheProcess) {
  LatinPostprocessor uninitialized;
  PreProcText text("x");
  // EXPECT_DEATH runs the statement in a child process and matches the text against its error
  // output, so this process and its objects live on for the next check.
  EXPECT_DEATH(
      uninitialized.Postprocess(PostprocOptions(), &text).IgnoreError(),
      "postprocessor_");
  EXPECT_DEATH(uninitialized.GetName(), "spec_ != nullptr");
  PostprocComponentFactory factory;
  EXPECT_DEATH(factory.GetComponentOrDie(ENGLISH),
               "Unable to get component for language: ENGLISH");
}

TEST(PostprocComponentFactoryTest, CreatesAndFindsComponents) {
  PostprocComponentFactory factory;
  tools::LogCapture log;

  // "ar" names no registered type before the Arabic component exists.
  EXPECT_EQ(factory.CreateComponent("ar"), nullptr);
  EXPECT_EQ(log.Count(google::GLOG_ERROR,
                      "Failed to create PostprocComponent with spec 'ar'"),
            1);

  const std::string arabic_spec = "ArabicPostprocessor/ar:language=ARABIC";
  // From here on "ar" resolves as a short name, which is why the failing request for it has to
  // come first.
  PostprocComponent* arabic = factory.CreateComponent(arabic_spec);
  ASSERT_NE(arabic, nullptr);
  EXPECT_EQ(arabic->GetName(), "ArabicPostprocessor");
  EXPECT_EQ(arabic->GetShortName(), "ar");
  EXPECT_EQ(arabic->Language(), ARABIC);
  {
    // A fresh capture, so the error already logged for "ar" is not counted against the repeated
    // requests.
    tools::LogCapture again;
    EXPECT_EQ(factory.CreateComponent(arabic_spec), arabic);
    EXPECT_EQ(factory.CreateComponent("ar"), arabic);
    EXPECT_THAT(again.Texts(google::GLOG_ERROR), IsEmpty());
  }
  EXPECT_EQ(factory.GetComponent("ar"), arabic);
  EXPECT_EQ(factory.GetComponent(arabic_spec), arabic);
  EXPECT_EQ(factory.GetComponent(ARABIC), arabic);
  EXPECT_EQ(factory.GetComponentOrDie(ARABIC), arabic);
  EXPECT_EQ(factory.GetComponent(ENGLISH), nullptr);
}

TEST(PostprocComponentFactoryTest, RefusesWhatItCannotRegister) {
  PostprocComponentFactory factory;
  // These two take the short names "ar" and "en" and the languages ARABIC and ENGLISH, which the
  // last two cases collide with.
  ASSERT_NE(factory.CreateComponent("ArabicPostprocessor/ar:language=ARABIC"),
            nullptr);
  ASSERT_NE(factory.CreateComponent("LatinPostprocessor/en:language=ENGLISH"),
            nullptr);
  struct Case {
    const char* spec;
    const char* log;
  };
  // Each row fails for a different reason: an unknown type, an option without a name, a language
  // that does not parse, a taken short name with a free language, and a taken language with a free
  // short name.
  const Case kCases[] = {
      {"NoSuchPostprocessor/x:language=GERMAN",
       "Failed to create PostprocComponent with spec "
       "'NoSuchPostprocessor/x:language=GERMAN'"},
      {"LatinPostprocessor/x:=GERMAN",
       "Failed to create PostprocComponent with spec "
       "'LatinPostprocessor/x:=GERMAN'"},
      {"LatinPostprocessor/kl:language=Klingon",
       "Failed to initialize PostprocComponent with spec "
       "'LatinPostprocessor/kl:language=Klingon'; INVALID_ARGUMENT: Could not "
       "parse language 'Klingon'"},
      {"LatinPostprocessor/ar:language=GERMAN",
       "Failed to register PostprocComponent with spec "
       "'LatinPostprocessor/ar:language=GERMAN'; ALREADY_EXISTS: Double "
       "insertion of component: LatinPostprocessor/ar:language=GERMAN and "
       "shortname: ar. "},
      {"LatinPostprocessor/en2:language=ENGLISH",
       "Failed to register PostprocComponent with spec "
       "'LatinPostprocessor/en2:language=ENGLISH'; ALREADY_EXISTS: Double "
       "insertion of component for language: ENGLISH. "},
  };
  for (const Case& c : kCases) {
    tools::LogCapture log;
    EXPECT_EQ(factory.CreateComponent(c.spec), nullptr) << c.spec;
    EXPECT_EQ(log.Count(google::GLOG_ERROR, c.log), 1) << c.spec;
    EXPECT_EQ(factory.GetComponent(c.spec), nullptr) << c.spec;
  }
  // The refused "LatinPostprocessor/ar" must not have replaced the owner of the short name.
  EXPECT_EQ(factory.GetComponent("ar")->GetName(), "ArabicPostprocessor");
  // GERMAN was free when the "ar" row was refused, so a hit here would mean a registration that
  // was only half undone.
  EXPECT_EQ(factory.GetComponent(GERMAN), nullptr);
  std::vector<const PostprocComponent*> all;
  factory.GetAllComponents(&all);
  EXPECT_EQ(all.size(), 2u);

  // A registration refused for its spec text.
  auto duplicate = std::make_unique<LatinPostprocessor>();
  duplicate->SetSpec(std::make_unique<ComponentWorkerSpec>(
      "LatinPostprocessor/en:language=ENGLISH"));
  // Registers directly, since CreateComponent would return the existing component for a known spec
  // and never reach this error. Unlike the short name clash above, the message names the spec
  // alone.
  EXPECT_EQ(
      factory.RegisterComponent("LatinPostprocessor/en:language=ENGLISH",
                                std::move(duplicate)),
      absl::AlreadyExistsError("Double insertion of component: "
                               "LatinPostprocessor/en:language=ENGLISH. "));

  factory.Clear();
  // The vector still holds two pointers, now to destroyed components, so finding it empty also
  // shows that GetAllComponents replaces the old contents.
  factory.GetAllComponents(&all);
  EXPECT_THAT(all, IsEmpty());
  EXPECT_EQ(factory.GetComponent("ar"), nullptr);
  EXPECT_EQ(factory.GetComponent(ENGLISH), nullptr);
}

TEST(PostprocComponentFactoryTest, CountersAreExtractedOnce) {
  PostprocComponentFactory factory;
  PostprocComponent* en =
      factory.CreateComponent("LatinPostprocessor/en:language=ENGLISH");
  PostprocComponent* de =
      factory.CreateComponent("LatinPostprocessor/de:language=GERMAN");
  ASSERT_NE(en, nullptr);
  ASSERT_NE(de, nullptr);
  en->IncrementCounter("calls");
  en->IncrementCounterBy("tokens", 5);
  de->IncrementCounterBy("calls", 2);
  // Starting from 10 shows that extraction adds to the caller's map: 10 + 1 from English + 2 from
  // German gives 13, and "tokens" is created with 5.
  std::map<std::string, uint64_t> counters = {{"calls", 10}};
  factory.ExtractAndClearCounters(&counters);
  EXPECT_EQ(counters,
            (std::map<std::string, uint64_t>{{"calls", 13}, {"tokens", 5}}));
  // The first extraction emptied both components, so the second adds nothing.
  factory.ExtractAndClearCounters(&counters);
  EXPECT_EQ(counters,
            (std::map<std::string, uint64_t>{{"calls", 13}, {"tokens", 5}}));
  // No expectation follows; the check is that a null map is accepted.
  de->ClearCounters(nullptr);
}

}  // namespace
}  // namespace nlp
