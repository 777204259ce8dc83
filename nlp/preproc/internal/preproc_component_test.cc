/*
 * Checks the component base class and the factory built on it. The base-class tests build a bare
 * component directly, hand it a spec and read back its mode, names and counters, with neither a
 * factory nor Initialize involved. The factory tests create components from spec strings and check
 * how short names are shared, which errors arrive as statuses and which end the process. Stops are
 * checked as death tests, whose child process leaves the test's own objects unchanged.
 */
#include "nlp/preproc/internal/preproc_component.h"

#include <map>
#include <memory>

#include "absl/strings/match.h"
#include "gtest/gtest.h"
#include "nlp/preproc/internal/preproc_component_factory.h"
#include "nlp/preproc/internal/testing/test_components.h"

namespace nlp {
namespace {

// A component that overrides nothing but Initialize.
class PreprocBare : public PreprocComponent {};
// The registration is needed although Make bypasses the factory: the factory test below expects
// this class at the head of the list of available components.
REGISTER_NLP_COMPONENT(PreprocComponent, PreprocBare);

// Sets the spec by hand, as the name getters and counter keys read it. Initialize is not called,
// so the component is still in its constructed tokenize mode.
std::unique_ptr<PreprocComponent> Make(const std::string& spec) {
  auto component = std::make_unique<PreprocBare>();
  component->SetSpec(std::make_unique<ComponentWorkerSpec>(spec));
  return component;
}

TEST(PreprocComponentTest, Modes) {
  auto component = Make("PreprocBare/bare");
  EXPECT_EQ(component->GetMode(), PREPROC_TOKENIZE);
  const struct {
    const char* word;
    PreprocComponentProcessMode mode;
  } kWords[] = {
      {"ANNOTATE", PREPROC_ANNOTATE},   {"preproc_annotate", PREPROC_ANNOTATE},
      {"split", PREPROC_SPLIT},         {"Preproc_Split", PREPROC_SPLIT},
      {"tokenize", PREPROC_TOKENIZE},   {"arbitrary", PREPROC_ARBITRARY},
  };
  // The rows mix short words, enumerator names and letter case. The last row must stay
  // "arbitrary", because the checks after the loop use the mode it leaves behind.
  for (const auto& c : kWords) {
    component->SetMode(c.word);
    EXPECT_EQ(component->GetMode(), c.mode) << c.word;
  }
  EXPECT_EQ(component->GetModeName(), "PREPROC_ARBITRARY");
  EXPECT_EQ(PreprocComponent::ParseMode("annotation").status().message(),
            "Unknown mode 'annotation'");
  // The same unknown word is a status from ParseMode but fatal in SetMode. The death happens in a
  // child process, so the mode here is still arbitrary afterwards.
  EXPECT_DEATH(component->SetMode("annotation"), "Unknown mode 'annotation'");
  EXPECT_EQ(PreprocComponent::ModeName(static_cast<PreprocComponentProcessMode>(7)),
            "");

  EXPECT_TRUE(component->IsInModes({}));  // arbitrary fits anywhere
  component->SetMode(PREPROC_SPLIT);
  // With an empty list nothing but arbitrary mode can match, so split fails here and passes once
  // it is listed.
  EXPECT_FALSE(component->IsInModes({}));
  EXPECT_TRUE(component->IsInModes({PREPROC_TOKENIZE, PREPROC_SPLIT}));
}

TEST(PreprocComponentTest, NamesComeFromTheSpec) {
  // Mixes an ordinary option, x, with the reserved client_name, so the getter has to pick its
  // value out of the whole spec.
  auto component = Make("PreprocBare/bare:x=1:client_name=c1");
  EXPECT_EQ(component->GetName(), "PreprocBare");
  EXPECT_EQ(component->GetShortName(), "bare");
  EXPECT_EQ(component->GetClientName(), "c1");
  // Built without SetSpec, so its spec pointer is null and asking for a name stops the process.
  PreprocBare no_spec;
  EXPECT_DEATH(no_spec.GetName(), "spec_ != nullptr");
}

TEST(PreprocComponentTest, DefaultEntryPointsStop) {
  auto component = Make("PreprocBare/bare");
  ExtendedPreprocOptions options;
  // The component is in tokenize mode, so Tokenize gets as far as the missing-implementation
  // message, while Annotate and Split below stop on the mode itself.
  EXPECT_DEATH(component->Tokenize(options, {}).IgnoreError(),
               "You need to provide an implementation for component "
               "PreprocBare");
  EXPECT_DEATH(component->Annotate(options, {}).IgnoreError(),
               "PREPROC_ANNOTATE == GetMode\\(\\).*but got PREPROC_TOKENIZE");
  SplittableSegment segment("x");
  EXPECT_DEATH(component->Split(options, &segment).IgnoreError(),
               "Split method should only be used in PREROC_SPLIT mode but got "
               "PREPROC_TOKENIZE");
  EXPECT_DEATH(component->CacheServedPairs({}),
               "Should be implemented if a client was used");
  std::map<std::string, std::vector<std::string>> served;
  component->Lookup(options, {}, &served);
  EXPECT_TRUE(served.empty());
}

TEST(PreprocComponentTest, Counters) {
  auto component = Make("PreprocBare/bare");
  component->IncrementCounter("hits");
  component->IncrementCounter("hits");
  component->IncrementCounterBy("bytes", 10);
  // Starting from 3 tells adding from overwriting: two hits make 3 + 2 = 5, while the bytes key is
  // created with 10.
  std::map<std::string, uint64_t> counters = {{"bare-hits", 3}};
  component->ClearCounters(&counters);
  EXPECT_EQ(counters, (std::map<std::string, uint64_t>{{"bare-bytes", 10},
                                                       {"bare-hits", 5}}));
  component->ClearCounters(&counters);  // emptied by the first clear
  EXPECT_EQ(counters["bare-hits"], 5u);
  component->IncrementCounter("hits");
  // A null map still empties the counters. The hit just counted is dropped, so the next clear adds
  // nothing and the total stays 5.
  component->ClearCounters(nullptr);
  component->ClearCounters(&counters);
  EXPECT_EQ(counters["bare-hits"], 5u);
}

// The factory over preprocessing components.
TEST(PreprocComponentFactoryTest, CreatesSharesAndCounts) {
  // The factory owns what it creates, so the raw pointer below is valid until this local goes out
  // of scope.
  PreprocComponentFactory factory;
  PreprocComponent* mark = factory.CreateComponent("PreprocTestMark/mark");
  EXPECT_EQ(factory.CreateComponent("PreprocTestMark/mark"), mark);
  EXPECT_EQ(factory.CreateComponent("mark"), mark);  // a short name
  EXPECT_EQ(factory.GetComponent("PreprocTestMark/mark"), mark);
  EXPECT_EQ(factory.GetComponent(""), nullptr);
  EXPECT_EQ(factory.GetComponent("other"), nullptr);
  EXPECT_EQ(factory.GetComponentOrDie("mark"), mark);
  EXPECT_DEATH(factory.GetComponentOrDie("other"),
               "Unable to get nlp::PreprocComponent for spec: 'other' "
               "Existing short names: 'mark'.");
  // Components start in tokenize mode, so annotate shows that the factory has initialised this
  // one.
  EXPECT_EQ(mark->GetMode(), PREPROC_ANNOTATE);

  auto unknown = factory.CreateComponentWithStatus("PreprocNope/x");
  EXPECT_EQ(unknown.status().code(), absl::StatusCode::kInvalidArgument);
  // Compares a prefix only, since the list goes on with whatever other components are linked into
  // the test.
  EXPECT_TRUE(absl::StartsWith(
      unknown.status().message(),
      "Failed to create nlp::PreprocComponent with spec 'PreprocNope/x' "
      "Available components are 'nlp::PreprocComponent::PreprocBare, "
      "nlp::PreprocComponent::PreprocTestCase"));

  // Initialisation errors come back unchanged and nothing is kept.
  auto failed = factory.CreateComponentWithStatus(
      "PreprocTestMeta/meta:mode=annotate:text=x");
  EXPECT_EQ(failed.status().message(), "Mode 'annotate' is not supported");
  EXPECT_EQ(factory.GetComponent("meta"), nullptr);

  // A short name taken by another spec: a status here, fatal in
  // CreateComponent.
  auto twice = factory.CreateComponentWithStatus("PreprocTestCase/mark");
  // The name 'mark' already belongs to PreprocTestMark/mark. Repeating that same spec returned the
  // existing component above; a different type under the same short name is refused.
  EXPECT_EQ(twice.status().code(), absl::StatusCode::kInvalidArgument);
  EXPECT_TRUE(absl::StrContains(
      twice.status().message(),
      "Double insertion of nlp::PreprocComponent 'PreprocTestCase/mark' and "
      "short name 'mark'. Short names must be unique. Check if you have used "
      "the short name 'mark' twice in your list of component specs. Existing "
      "short names: GetShortNames() = mark"));
  EXPECT_DEATH(factory.CreateComponent("PreprocTestCase/mark"),
               "Short names must be unique");
  // A malformed spec: a status, not a stop.
  EXPECT_EQ(factory.CreateComponentWithStatus("PreprocTestCase/c:=x")
                .status()
                .message(),
            "Found empty key in '=x'");
}

TEST(PreprocComponentFactoryTest, SharedFactoryLivesWhileHeld) {
  std::weak_ptr<PreprocComponentFactory> weak;
  {
    // The block's shared pointer is the only lasting strong holder; the weak one outside does not
    // keep the factory alive. Leaving the block therefore destroys the factory with its component,
    // and the next call starts without short names.
    auto shared = PreprocComponentFactory::GetSharedFactory();
    shared->CreateComponent("PreprocTestMark/mark");
    EXPECT_EQ(PreprocComponentFactory::GetSharedFactory(), shared);
    weak = shared;
  }
  EXPECT_TRUE(weak.expired());
  auto fresh = PreprocComponentFactory::GetSharedFactory();
  EXPECT_TRUE(fresh->GetShortNames().empty());
  EXPECT_EQ(PreprocComponentFactory::GetSingletonFactory(),
            PreprocComponentFactory::GetSingletonFactory());
}

}  // namespace
}  // namespace nlp
