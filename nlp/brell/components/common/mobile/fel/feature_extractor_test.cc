/*
 * Exercises the extractor life cycle with three small sentence features defined here: one returns
 * the focus, one has an illegal domain size and one reads token lengths from a shared workspace.
 * Extractor takes a FEL text through Parse, Setup, Init and RequestWorkspaces, and Extract then
 * runs the steps for a single sentence and returns pairs of type name and value. The tests compare
 * those pairs, the type numbering and the logged messages. Further tests cover the feature types,
 * the workspace classes and the embedding extractor directly.
 */
#include "nlp/brell/components/common/mobile/fel/feature_extractor.h"

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/brell/components/common/mobile/fel/embedding_feature_extractor.h"
#include "nlp/brell/components/common/mobile/fel/workspace.h"

namespace nlp_brell {
namespace mobile {

// The focus itself, for a focus inside the sentence; reads the parameters
// "scale" (int) and "skip" (bool) at Setup.
class TestIndex : public SentenceFeature {
 public:
  BRELL_DEFINE_REGISTRATION_METHOD("test-index", TestIndex);
  bool Setup(TaskContext*) override {
    scale_ = GetIntParameter("scale", 1);
    skip_ = GetBoolParameter("skip", false);
    return true;
  }
  bool Init(TaskContext*) override {
    // The type is created at Init, when the descriptor and prefix behind name() are already set.
    set_feature_type(new NumericFeatureType(name(), 10));
    return true;
  }
  FeatureValue Compute(const WorkspaceSet&, const Sentence& sentence,
                       int focus) const override {
    // With kNone the inherited Evaluate adds nothing, so a focus moved off the sentence leaves no
    // entry in the result.
    if (skip_ || focus < 0 || focus >= sentence.token_size()) return kNone;
    return focus * scale_;
  }
  int scale_ = 1;
  bool skip_ = false;
};

// A type of negative size.
class TestNegative : public SentenceFeature {
 public:
  BRELL_DEFINE_REGISTRATION_METHOD("test-negative", TestNegative);
  bool Init(TaskContext*) override {
    // The size is only looked at when the extractor numbers its types, so this Init succeeds and
    // the extractor's Init fails.
    set_feature_type(new NumericFeatureType(name(), -1));
    return true;
  }
};

// Counts its Preprocess calls in a workspace "lengths": the byte length of
// every token.
class TestLength : public SentenceFeature {
 public:
  BRELL_DEFINE_REGISTRATION_METHOD("test-length", TestLength);
  bool Init(TaskContext*) override {
    set_feature_type(new NumericFeatureType(name(), 100));
    return true;
  }
  void RequestWorkspaces(WorkspaceRegistry* registry) override {
    // Functions that ask for the same name get the same index, which is how separate test-length
    // instances share one vector.
    workspace_ = registry->Request<VectorIntWorkspace>("lengths");
  }
  void Preprocess(WorkspaceSet* workspaces, Sentence* sentence) const override {
    // The first instance to run fills the shared slot; the others return here, before the counter,
    // so the counter shows how often the lengths were really computed.
    if (workspaces->Has<VectorIntWorkspace>(workspace_)) return;
    ++preprocessed;
    std::vector<int> lengths;
    for (const Token& token : sentence->token()) {
      lengths.push_back(static_cast<int>(token.word().size()));
    }
    workspaces->Set(workspace_, new VectorIntWorkspace(lengths));
  }
  FeatureValue Compute(const WorkspaceSet& workspaces, const Sentence& sentence,
                       int focus) const override {
    if (focus < 0 || focus >= sentence.token_size()) return kNone;
    // Relies on Preprocess having filled the slot for this same sentence.
    return workspaces.Get<VectorIntWorkspace>(workspace_).element(focus);
  }
  // Static, so it adds up over all instances and tests; a test that checks it has to set it to 0
  // first.
  static int preprocessed;
  int workspace_ = -1;
};
int TestLength::preprocessed = 0;

// Instantiate finds functions by the type name in the FEL text, so the three must be registered
// before an extractor parses them.
BRELL_STATIC_REGISTRATION(TestIndex);
BRELL_STATIC_REGISTRATION(TestNegative);
BRELL_STATIC_REGISTRATION(TestLength);

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

// Builds tokens whose offsets match the text, with an inclusive end: "a" is 0 to 0, "bb" 2 to 3
// and "ccc" 5 to 7.
Sentence ThreeTokens() {
  Sentence sentence;
  sentence.set_text("a bb ccc");
  int start = 0;
  for (const char* word : {"a", "bb", "ccc"}) {
    Token* token = sentence.add_token();
    token->set_word(word);
    token->set_start(start);
    token->set_end(start + static_cast<int>(token->word().size()) - 1);
    // The extra 1 steps over the space between words.
    start += static_cast<int>(token->word().size()) + 1;
  }
  return sentence;
}

// A set-up extractor over `fml`.
std::unique_ptr<SentenceExtractor> Extractor(const std::string& fml,
                                             WorkspaceRegistry* registry) {
  auto extractor = std::make_unique<SentenceExtractor>();
  // The context ends with this call, while the extractor lives on; the test functions do not keep
  // it.
  TaskContext context;
  // EXPECT rather than ASSERT, since a gtest ASSERT cannot be used in a function that returns a
  // value.
  EXPECT_TRUE(extractor->Parse(fml));
  EXPECT_TRUE(extractor->Setup(&context));
  EXPECT_TRUE(extractor->Init(&context));
  extractor->RequestWorkspaces(registry);
  return extractor;
}

std::vector<std::pair<std::string, FeatureValue>> Extract(
    const SentenceExtractor& extractor, const WorkspaceRegistry& registry,
    Sentence* sentence, int focus) {
  WorkspaceSet workspaces;
  // Reset comes first, because it prepares the slots that Preprocess fills and the features then
  // read.
  workspaces.Reset(registry);
  extractor.Preprocess(&workspaces, sentence);
  // ExtractFeatures appends, so each call starts from a fresh vector.
  FeatureVector result;
  extractor.ExtractFeatures(workspaces, *sentence, focus, &result);
  std::vector<std::pair<std::string, FeatureValue>> values;
  for (int i = 0; i < result.size(); ++i) {
    values.emplace_back(result.type(i)->name(), result.value(i));
  }
  return values;
}

// At focus 0 the four features look at -1, 0, 1 and 5, and only 0 and 1 lie within three tokens.
// At focus 2 they look at 1, 2, 3 and 7, which leaves the first two.
TEST(FeatureExtractorTest, LocatorsMoveTheFocusAndOutsideGivesNothing) {
  WorkspaceRegistry registry;
  auto extractor = Extractor(
      "offset(-1).test-index test-index offset(1).test-index "
      "offset(5).test-index",
      &registry);
  Sentence sentence = ThreeTokens();
  EXPECT_THAT(Extract(*extractor, registry, &sentence, 0),
              ElementsAre(Pair("test-index", 0),
                          Pair("offset(1).test-index", 1)));
  EXPECT_THAT(Extract(*extractor, registry, &sentence, 2),
              ElementsAre(Pair("offset(-1).test-index", 1),
                          Pair("test-index", 2)));
}

// Type names keep the path of locators. The name "next" on offset(2) is missing from its nested
// feature's name because the prefix is built from FunctionName, which leaves explicit names out,
// while "own" replaces the whole name of its function. Parameters are written back with quotes.
TEST(FeatureExtractorTest, NamesPrefixesAndTypeNumbering) {
  WorkspaceRegistry registry;
  auto extractor = Extractor(
      "offset(1).offset(-1).test-index offset(2):next.test-index "
      "test-index:own offset { test-index(scale=3) test-index(skip=true) }",
      &registry);
  // Types are counted whether or not they yield a value: five exist, though the extraction below
  // gives three.
  ASSERT_EQ(extractor->feature_types(), 5);
  std::vector<std::string> names;
  for (int i = 0; i < extractor->feature_types(); ++i) {
    EXPECT_EQ(extractor->feature_type(i)->base(), i);
    names.push_back(extractor->feature_type(i)->name());
  }
  EXPECT_THAT(names, ElementsAre("offset(1).offset(-1).test-index",
                                 "offset(2).test-index", "own",
                                 "offset.test-index(scale=\"3\")",
                                 "offset.test-index(skip=\"true\")"));
  Sentence sentence = ThreeTokens();
  // From focus 1, the first path goes to 2 and back to 1, offset(2) lands on 3 and is outside,
  // scale=3 turns 1 into 3, and skip=true suppresses its value.
  EXPECT_THAT(Extract(*extractor, registry, &sentence, 1),
              ElementsAre(Pair("offset(1).offset(-1).test-index", 1),
                          Pair("own", 1),
                          Pair("offset.test-index(scale=\"3\")", 3)));
}

TEST(FeatureExtractorTest, WorkspacesAreSharedAndFilledOncePerSentence) {
  WorkspaceRegistry registry;
  auto extractor =
      Extractor("test-length offset(1).test-length offset(-1).test-length",
                &registry);
  // Three functions made requests, two of them through a locator, yet a single workspace is
  // registered.
  EXPECT_EQ(registry.DebugString(), "\n  Vector :: lengths");
  TestLength::preprocessed = 0;
  Sentence sentence = ThreeTokens();
  // The lengths are those of "bb", "ccc" and "a", read at focus 1, 2 and 0.
  EXPECT_THAT(Extract(*extractor, registry, &sentence, 1),
              ElementsAre(Pair("test-length", 2),
                          Pair("offset(1).test-length", 3),
                          Pair("offset(-1).test-length", 1)));
  EXPECT_EQ(TestLength::preprocessed, 1);
}

TEST(FeatureExtractorTest, ParameterTextsThatDoNotParseGiveDefaults) {
  WorkspaceRegistry registry;
  // Capturing has to start before Setup, where the parameters are read and the messages logged.
  testing::internal::CaptureStderr();
  auto extractor = Extractor("test-index(scale=x,skip=yes)", &registry);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, testing::ContainsRegex(
                       "(^|\n)E[^\n]* feature_extractor\\.cc:[0-9]+\\] brellm : "));
  EXPECT_THAT(log, HasSubstr("Unable to parse 'x' as int for parameter scale"));
  EXPECT_THAT(log, HasSubstr("Illegal value 'yes' for bool parameter skip"));
  Sentence sentence = ThreeTokens();
  // The value is 2 * 1 with skip off, so both defaults applied; the type name still shows the
  // texts as written.
  EXPECT_THAT(Extract(*extractor, registry, &sentence, 2),
              ElementsAre(Pair("test-index(scale=\"x\",skip=\"yes\")", 2)));
}

// Pins down which step reports each kind of error. Parse creates only top-level functions, so
// "nope" fails there while "offset.nope" gets as far as Setup, where nested functions are created.
TEST(FeatureExtractorTest, SetUpFailures) {
  struct Case {
    const char* fml;
    const char* failing_step;
    const char* message;
  };
  const Case kCases[] = {
      {"nope", "Parse", "Unknown sentence+index feature function component: nope"},
      {"offset(", "Parse", "Error parsing the FEL spec offset("},
      {"offset.nope", "Setup", "Unknown RegisterableClass nope"},
      {"test-index offset(1)", "Setup",
       "offset(1): Nested features require nested features to be defined."},
      {"test-index test-negative", "Init",
       "Illegal domain size for feature test-negative: -1"},
  };
  for (const Case& c : kCases) {
    SentenceExtractor extractor;
    TaskContext context;
    testing::internal::CaptureStderr();
    std::string step = "none";
    // The chain stops at the first failure, as each step builds on the one before; "none" would
    // remain if all three passed.
    if (!extractor.Parse(c.fml)) {
      step = "Parse";
    } else if (!extractor.Setup(&context)) {
      step = "Setup";
    } else if (!extractor.Init(&context)) {
      step = "Init";
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(step, c.failing_step) << c.fml;
    EXPECT_THAT(log, HasSubstr(c.message)) << c.fml;
  }
}

TEST(FeatureTypesTest, ValueNamesAndDomains) {
  NumericFeatureType numeric("n", 5);
  EXPECT_EQ(numeric.GetFeatureValueName(3), "3");
  EXPECT_EQ(numeric.GetFeatureValueName(-1), "");
  ByteFeatureType byte("b");
  EXPECT_EQ(byte.GetDomainSize(), 257);
  EXPECT_EQ(byte.GetFeatureValueName(256), "<NULL>");
  // 0x161 lies beyond the domain of 257 and is expected to be named by its low byte, 0x61, which
  // is "a".
  EXPECT_EQ(byte.GetFeatureValueName(0x161), "a");
  BinaryFeatureType binary("bin", "off", "on");
  EXPECT_EQ(binary.GetFeatureValueName(1), "on");
  EXPECT_EQ(binary.GetFeatureValueName(2), "");
  // The root type adds one value to the five of the numeric type: 0 to 4 keep their numeric names
  // and 5 is the root.
  RootFeatureType root("r", numeric, 5);
  EXPECT_EQ(root.GetDomainSize(), 6);
  EXPECT_EQ(root.GetFeatureValueName(5), "<ROOT>");
  EXPECT_EQ(root.GetFeatureValueName(2), "2");
}

TEST(WorkspaceTest, RequestsShareByNameAndSetsHoldOneSlotEach) {
  WorkspaceRegistry registry;
  EXPECT_EQ(registry.Request<VectorIntWorkspace>("a"), 0);
  EXPECT_EQ(registry.Request<VectorIntWorkspace>("b"), 1);
  EXPECT_EQ(registry.Request<VectorIntWorkspace>("a"), 0);
  EXPECT_EQ(TypeId<VectorIntWorkspace>::type_id, 0);
  EXPECT_EQ(registry.DebugString(), "\n  Vector :: a\n  Vector :: b");
  WorkspaceSet set;
  set.Reset(registry);
  EXPECT_FALSE(set.Has<VectorIntWorkspace>(1));
  // Index 2 was never requested, and Has answers false for it too.
  EXPECT_FALSE(set.Has<VectorIntWorkspace>(2));
  set.Set(1, new VectorIntWorkspace(3, 7));
  ASSERT_TRUE(set.Has<VectorIntWorkspace>(1));
  EXPECT_EQ(set.Get<VectorIntWorkspace>(1).element(2), 7);
  // Resetting empties the slots, so a set can be reused; otherwise a guard like the one in
  // TestLength::Preprocess would keep the previous sentence's values.
  set.Reset(registry);
  EXPECT_FALSE(set.Has<VectorIntWorkspace>(1));
}

TEST(EmbeddingFeatureExtractorTest, OneExtractorPerSpace) {
  TaskContext context;
  // The semicolon separates the spaces and a blank separates features within one, giving
  // extractors with one and two features.
  context.SetParameter("m_features", "test-index;offset(1).test-index test-length");
  EmbeddingFeatureExtractor<Sentence, int> extractor("m");
  ASSERT_TRUE(extractor.Setup(&context));
  ASSERT_TRUE(extractor.Init(&context));
  WorkspaceRegistry registry;
  extractor.RequestWorkspaces(&registry);
  ASSERT_EQ(extractor.NumExtractors(), 2);
  EXPECT_EQ(extractor.extractor(1).feature_types(), 2);
  Sentence sentence = ThreeTokens();
  WorkspaceSet workspaces;
  workspaces.Reset(registry);
  extractor.Preprocess(&workspaces, &sentence);
  // Deliberately longer than the number of spaces, to show that extraction leaves one vector per
  // extractor.
  std::vector<FeatureVector> features(5);
  extractor.ExtractFeatures(workspaces, sentence, 1, &features);
  ASSERT_EQ(features.size(), 2u);
  EXPECT_EQ(features[0].size(), 1);
  EXPECT_EQ(features[1].size(), 2);
  // At focus 1, offset(1).test-index gives index 2 and test-length gives the length of "bb", also
  // 2.
  EXPECT_EQ(features[1].value(0), 2);
  EXPECT_EQ(features[1].value(1), 2);
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_brell
