/*
 * Checks the parser state's input, stack and arc accessors, its hand-over to a transition state,
 * and the locators that move a focus through it. Two probe features report the focus they receive;
 * FocusOf runs a feature expression through a full extractor and decodes that report, so a test
 * can see where the locators ended. In the expected values, -1 is the position just before the
 * first token and -2 means there is no such position. The last test covers how registries resolve
 * a shared name.
 */
#include "nlp/brell/components/dependencies/mobile/parser_state.h"

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/brell/components/common/mobile/features/offset.h"
#include "nlp/brell/components/dependencies/mobile/parser_features.h"

namespace nlp_brell {
namespace mobile {

// The focus it is given, -1 and -2 included, as value + 2.
class ParserTestFocus : public SentenceFeature {
 public:
  BRELL_DEFINE_REGISTRATION_METHOD("test-focus", ParserTestFocus);
  bool Init(TaskContext*) override {
    // The foci tested below run from -2 to 5, so the values 0 to 7 stay well inside this domain of
    // 100.
    set_feature_type(new NumericFeatureType(name(), 100));
    return true;
  }
  FeatureValue Compute(const WorkspaceSet&, const Sentence&,
                       int focus) const override {
    // The shift keeps the reported value non-negative: -2 becomes 0, -1 becomes 1 and token 0
    // becomes 2.
    return focus + 2;
  }
};

// The same, seen directly from a parser state.
class ParserIndexTestFocus : public ParserIndexFeatureFunction {
 public:
  // The name can repeat the one above because the two classes have different base classes, each
  // with its own registry.
  BRELL_DEFINE_REGISTRATION_METHOD("test-focus", ParserIndexTestFocus);
  bool Init(TaskContext*) override {
    set_feature_type(new NumericFeatureType(name(), 100));
    return true;
  }
  FeatureValue Compute(const WorkspaceSet&, const ParserState&,
                       int focus) const override {
    return focus + 2;
  }
};

BRELL_STATIC_REGISTRATION(ParserTestFocus);
BRELL_STATIC_REGISTRATION(ParserIndexTestFocus);

namespace {

// Token 0 is the gold root and all later tokens hang from it: Words(3) has the heads -1, 0, 0.
Sentence Words(int n) {
  Sentence sentence;
  for (int i = 0; i < n; ++i) {
    Token* token = sentence.add_token();
    token->set_word("w" + std::to_string(i));
    token->set_head(i == 0 ? -1 : 0);
  }
  return sentence;
}

// The focus (value - 2) that `fml` hands to its leaf in `state`.
int FocusOf(const std::string& fml, ParserState* state) {
  // The order of calls matters: the expression is parsed, set up and initialized before workspaces
  // are requested, and the set is reset from those requests before Preprocess and extraction use
  // it.
  ParserFeatureExtractor extractor;
  TaskContext context;
  EXPECT_TRUE(extractor.Parse(fml)) << fml;
  EXPECT_TRUE(extractor.Setup(&context)) << fml;
  EXPECT_TRUE(extractor.Init(&context)) << fml;
  WorkspaceRegistry registry;
  extractor.RequestWorkspaces(&registry);
  WorkspaceSet workspaces;
  workspaces.Reset(registry);
  extractor.Preprocess(&workspaces, state);
  FeatureVector result;
  extractor.ExtractFeatures(workspaces, *state, &result);
  EXPECT_EQ(result.size(), 1) << fml;
  // Undoes the probe's shift, so value 2 is focus 0. Any other result size gives -100, which no
  // case expects, so the caller's comparison fails as well.
  return result.size() == 1 ? static_cast<int>(result.value(0)) - 2 : -100;
}

TEST(ParserStateTest, InputStackAndArcs) {
  Sentence sentence = Words(3);
  ParserState state(&sentence, nullptr);
  EXPECT_EQ(state.NumTokens(), 3);
  // Input counts from the next unread token, here 0. Offset 3 is past the three tokens and gives
  // -2, while -1 still names the place before token 0.
  EXPECT_EQ(state.Input(-1), -1);
  EXPECT_EQ(state.Input(0), 0);
  EXPECT_EQ(state.Input(3), -2);
  EXPECT_EQ(state.Input(-2), -2);
  EXPECT_EQ(state.Stack(0), -2);
  state.Push(0);
  EXPECT_EQ(state.Stack(0), 0);
  EXPECT_EQ(state.Stack(1), -2);
  EXPECT_EQ(state.Stack(-1), -2);
  state.Advance();
  state.Push(1);
  // From the top the stack is now 1, 0, so Stack(1) is the older entry and Pop uncovers it again.
  EXPECT_EQ(state.Stack(1), 0);
  EXPECT_EQ(state.Pop(), 1);
  EXPECT_EQ(state.Top(), 0);
  EXPECT_EQ(state.Head(2), -1);
  state.AddArc(2, 0, 5);
  EXPECT_EQ(state.Head(2), 0);
  EXPECT_EQ(state.Label(2), 5);
  // Gold values come from the sentence, not from the arcs added: token 2 keeps gold label 0
  // although its arc has label 5.
  EXPECT_EQ(state.GoldHead(-1), -1);
  EXPECT_EQ(state.GoldHead(2), 0);
  EXPECT_EQ(state.GoldLabel(2), 0);
  EXPECT_FALSE(state.EndOfInput());

  Sentence empty;
  ParserState empty_state(&empty, nullptr);
  EXPECT_TRUE(empty_state.EndOfInput());
}

TEST(ParserStateTest, TransitionStateIsInitializedWithTheNewState) {
  struct Recording : ParserTransitionState {
    ParserTransitionState* Clone() const override { return new Recording; }
    void Init(ParserState* state) override { tokens_seen = state->NumTokens(); }
    void AddParseToDocument(const ParserState&, bool,
                            Sentence* sentence) const override {
      sentence->set_text("parsed");
    }
    // Starts at a value no token count can have, so an Init that did not run would show.
    int tokens_seen = -1;
  };
  Sentence sentence = Words(2);
  auto* recording = new Recording;
  ParserState state(&sentence, recording);
  EXPECT_EQ(recording->tokens_seen, 2);
  state.AddParseToDocument(&sentence, false);
  EXPECT_EQ(sentence.text(), "parsed");
}

TEST(ParserLocatorTest, FociOfInputStackOffsetAndToken) {
  Sentence sentence = Words(3);
  ParserState state(&sentence, nullptr);
  struct Case {
    const char* fml;
    int focus;
  };
  // At the start: next = 0, empty stack.
  const Case kStart[] = {
      {"input(-1).test-focus", -1},
      {"input(3).test-focus", -2},
      {"input.test-focus", 0},
      {"stack.test-focus", -2},
      {"input(2).offset(1).test-focus", -2},
      {"input.offset(-1).test-focus", -1},
      {"input(5).offset(-4).test-focus", -2},
      {"input(-1).token.test-focus", -1},
      {"input(1).token.offset(1).test-focus", 2},
      {"input(2).token.offset(3).test-focus", 5},
  };
  // After a parser locator, offset stays within the state: input(2).offset(1) would be 3 of 3
  // tokens and gives -2, and input(5) is already -2, which offset(-4) does not bring back. After
  // token, offset is plain addition, so 2 + 3 gives 5 even past the end.
  for (const Case& c : kStart) EXPECT_EQ(FocusOf(c.fml, &state), c.focus) << c.fml;

  state.Push(1);
  EXPECT_EQ(FocusOf("stack.test-focus", &state), 1);
  EXPECT_EQ(FocusOf("stack(1).test-focus", &state), -2);
}

TEST(ParserRegistryTest, OneNameInSeveralRegistries) {
  std::unique_ptr<SentenceFeature> sentence_offset(SentenceFeature::Create("offset"));
  EXPECT_NE(dynamic_cast<Offset*>(sentence_offset.get()), nullptr);
  std::unique_ptr<ParserIndexFeatureFunction> parser_offset(
      ParserIndexFeatureFunction::Create("offset"));
  EXPECT_NE(dynamic_cast<OffsetFeatureLocator*>(parser_offset.get()), nullptr);
  std::unique_ptr<ParserFeatureFunction> input(ParserFeatureFunction::Create("input"));
  EXPECT_NE(dynamic_cast<InputParserLocator*>(input.get()), nullptr);

  // "offset" exists in the two registries used above, but a lookup does not fall through to them:
  // it returns null and logs the kind of component and the name.
  testing::internal::CaptureStderr();
  EXPECT_EQ(ParserFeatureFunction::Create("offset"), nullptr);
  EXPECT_EQ(ParserTransitionSystem::Create("sort"), nullptr);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, testing::HasSubstr("Unknown parser feature function component: offset"));
  EXPECT_THAT(log, testing::HasSubstr("Unknown transition system component: sort"));
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_brell
