/*
 * Runs short feature descriptions through a FeatureExtractor over hand-made parser states and
 * compares the extracted numbers. Model writes a ReorderingModel to bytes and opens them as a task
 * context; Features parses a description, then sets up and initialises the extractor from that
 * context. Values extracts from a state that SortTransitionSystem has advanced by action number,
 * where 0 shifts, 1 swaps and 2 appends. Locators have no value of their own, so TestFocus turns
 * the focus they reach into a number. The last test checks that bad model data makes Init fail
 * with a logged message.
 */
#include "nlp/brell/components/reordering/sort/mobile/reordering_parser_features.h"

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/brell/components/common/mobile/in_memory_model_data.h"
#include "nlp/brell/components/common/mobile/model_buffer_registry.h"
#include "nlp/brell/components/reordering/sort/mobile/sort_reordering.h"
#include "nlp/brell/components/reordering/sort/mobile/sort_transitions.h"
#include "tools/lm_image/string_map_writer.h"
#include "tools/reordering_model/reordering_model_writer.h"

namespace nlp_brell {
namespace mobile {

// The focus it is given plus 2 (so -2 shows as 0), to watch locators.
class TestFocus : public ParserIndexFeatureFunction {
 public:
  BRELL_DEFINE_REGISTRATION_METHOD("test-focus", TestFocus);
  bool Init(TaskContext*) override {
    // The sentences this feature runs on have at most three tokens, so its largest value is 2 + 2
    // = 4, well inside the domain of 100.
    set_feature_type(new NumericFeatureType(name(), 100));
    return true;
  }
  FeatureValue Compute(const WorkspaceSet&, const ParserState&,
                       int focus) const override {
    return focus + 2;
  }
};
BRELL_STATIC_REGISTRATION(TestFocus);

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using tools::reordering_model::ReorderingModel;
using tools::reordering_model::WriteReorderingModel;

// Clusters red 0, car 1, odd 7 (outside the 3 values the map holds).
std::string ClusterMap() {
  tools::lm_image::StringMapOptions options;
  options.padding_factor = 1;
  auto bytes = tools::lm_image::WriteStringApproxMap(
      {{"red", 0}, {"car", 1}, {"odd", 7}}, options);
  // EXPECT rather than ASSERT, because ASSERT needs a function returning void. On failure the
  // empty string stands in for the map and the test goes on.
  EXPECT_TRUE(bytes.ok()) << bytes.status();
  return bytes.ok() ? *bytes : std::string();
}

// A registered model image holding the given inputs and parameters.
class Model {
 public:
  // The context reads the bytes held by buffer_, so buffer_ has to be declared first: members are
  // built in declaration order and destroyed in reverse.
  explicit Model(const ReorderingModel& model)
      : buffer_(ModelBuffer::Copy(WriteReorderingModel(model))),
        context_("features-test", buffer_->bytes()) {}
  TaskContext* context() { return &context_; }

 private:
  std::shared_ptr<const ModelBuffer> buffer_;
  ScopedInMemoryModel context_;
};

// Holds usable data for the three features that read the task context. In the tag map the first
// line counts the entries, and NN is there twice to test which position wins.
ReorderingModel FullModel() {
  ReorderingModel model;
  model.parameters = {{"hashed_word_dimension", "1000"}};
  model.tag_map = "3\nNN 5\nVB 3\nNN 1\n";
  model.approx_map = ClusterMap();
  return model;
}

// An extractor taken through its whole setup, with the outcome kept in ok(). Domains and values
// may be asked for only when ok() is true.
class Features {
 public:
  Features(const std::string& fml, TaskContext* context) {
    RegisterSortReorderingClasses();
    // The steps build on one another and && stops at the first that fails, so a missing input met
    // in Init leaves ok_ false and no workspaces are requested.
    ok_ = extractor_.Parse(fml) && extractor_.Setup(context) &&
          extractor_.Init(context);
    if (ok_) extractor_.RequestWorkspaces(&registry_);
  }
  bool ok() const { return ok_; }
  int64_t domain(int i = 0) const {
    return extractor_.feature_type(i)->GetDomainSize();
  }
  // Works on a new WorkspaceSet per call, so the same extractor can be run again after the state
  // has moved on. Reset needs the registry filled by the constructor and has to come before
  // Preprocess.
  std::vector<int64_t> Values(ParserState* state) const {
    WorkspaceSet workspaces;
    workspaces.Reset(registry_);
    extractor_.Preprocess(&workspaces, state);
    FeatureVector features;
    extractor_.ExtractFeatures(workspaces, *state, &features);
    std::vector<int64_t> values;
    // A feature may add no value for its focus, so the result can be shorter than the description
    // and positions then shift.
    for (int i = 0; i < features.size(); ++i) values.push_back(features.value(i));
    return values;
  }

 private:
  FeatureExtractor<ParserState> extractor_;
  WorkspaceRegistry registry_;
  bool ok_ = false;
};

Sentence Tagged(const std::vector<std::pair<std::string, std::string>>& words) {
  Sentence sentence;
  for (const auto& [word, tag] : words) {
    Token* token = sentence.add_token();
    token->set_word(word);
    // An empty tag leaves the field unset, which is how a word without a tag is tested.
    if (!tag.empty()) token->set_tag(tag);
  }
  return sentence;
}

class ReorderingFeaturesTest : public ::testing::Test {
 protected:
  Model model_{FullModel()};
  SortTransitionSystem system_;
};

TEST_F(ReorderingFeaturesTest, LocatorsFollowTheSortState) {
  Sentence sentence = Tagged({{"a", ""}, {"b", ""}, {"c", ""}});
  ParserState state(&sentence, new SortState(false));
  Features locators(
      "sort-input.test-focus sort-input(2).test-focus sort-input(3).test-focus "
      "stack.span-rightmost.test-focus stack.follows.test-focus "
      "stack.precedes.test-focus stack(4).span-rightmost.test-focus",
      model_.context());
  ASSERT_TRUE(locators.ok());
  // Nothing is shifted yet: the input gives tokens 0 and 2, shown as 2 and 4, and has no fourth
  // token. The stack is empty, so the other locators find nothing.
  EXPECT_THAT(locators.Values(&state), ElementsAre(2, 4, 0, 0, 0, 0, 0));
  // Chain 0 -> 1 on the stack, c next.
  for (int action : {0, 0, 2}) system_.PerformAction(action, &state);
  // The input holds just token 2, hence 4 and two misses. The stack's top is token 0, whose chain
  // ends in token 1, also its next neighbour, hence 3 twice. A chain's head has no predecessor and
  // the stack has no fifth entry.
  EXPECT_THAT(locators.Values(&state), ElementsAre(4, 0, 0, 3, 3, 0, 0));
  // The chain's second token: its predecessor is the head; a token that
  // heads no chain keeps itself as its own tail.
  Features inner("stack.follows.precedes.test-focus stack.follows.span-rightmost.test-focus",
                 model_.context());
  ASSERT_TRUE(inner.ok());
  EXPECT_THAT(inner.Values(&state), ElementsAre(2, 3));
  // Everything consumed: the input is empty.
  system_.PerformAction(0, &state);
  EXPECT_THAT(locators.Values(&state)[0], 0);
}

TEST_F(ReorderingFeaturesTest, SortInputWithoutSortStateGivesNoToken) {
  Sentence sentence = Tagged({{"a", ""}});
  // Without a transition state the lookup logs an error and gives null, and the locators answer
  // with no token instead of stopping.
  ParserState state(&sentence, nullptr);
  Features features("sort-input.test-focus stack.span-rightmost.test-focus",
                    model_.context());
  ASSERT_TRUE(features.ok());
  testing::internal::CaptureStderr();
  EXPECT_THAT(features.Values(&state), ElementsAre(0, 0));
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("No transition_state set in the parser state"));
}

TEST_F(ReorderingFeaturesTest, SwappedBitsAndHashedWords) {
  Sentence sentence = Tagged({{"a", ""}, {"b", ""}, {"a", ""}});
  ParserState state(&sentence, new SortState(false));
  Features swapped(
      "sort-input.has-swapped-while-sorting input(-1).has-swapped-while-sorting "
      "stack.has-swapped-while-sorting",
      model_.context());
  ASSERT_TRUE(swapped.ok());
  EXPECT_EQ(swapped.domain(), 2);
  // The root and no token add nothing; token 0 was not swapped.
  EXPECT_THAT(swapped.Values(&state), ElementsAre(0));
  // After shift, shift, swap: token 0 is next again, swapped; the parser's
  // own input has moved on, so input(-1) is now token 1.
  for (int action : {0, 0, 1}) system_.PerformAction(action, &state);
  // The swap left token 1 on the stack, so input(-1) and the stack's top are the same token, which
  // was not moved itself.
  EXPECT_THAT(swapped.Values(&state), ElementsAre(1, 0, 0));

  Features words("input.hashed-word input(1).hashed-word input(2).hashed-word "
                 "input(-1).hashed-word",
                 model_.context());
  ASSERT_TRUE(words.ok());
  EXPECT_EQ(words.domain(), 1000);
  // The first state has already shifted two tokens, so a new one is needed for input(0) to
  // input(2) to cover the whole sentence.
  Sentence fresh = Tagged({{"a", ""}, {"b", ""}, {"a", ""}});
  ParserState start(&fresh, new SortState(false));
  const std::vector<int64_t> values = words.Values(&start);
  // Four features give three values, since input(-1) is no token at the start.
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0], values[2]);
  for (int64_t v : values) {
    EXPECT_GE(v, 0);
    EXPECT_LT(v, 1000);
  }
}

TEST_F(ReorderingFeaturesTest, TagsAndClusters) {
  Sentence sentence =
      Tagged({{"red", "NN"}, {"car", "VB"}, {"odd", ""}, {"xyz", "XX"}});
  ParserState state(&sentence, new SortState(false));
  Features tags("input.no-quendle-tag input(1).no-quendle-tag "
                "input(2).no-quendle-tag input(3).no-quendle-tag "
                "input(-1).no-quendle-tag",
                model_.context());
  ASSERT_TRUE(tags.ok());
  // NN listed twice: the later position counts; N = 2 tags.
  EXPECT_EQ(tags.domain(), 4);
  // NN takes its last position 2 and VB its position 1. The missing tag and the unlisted XX give N
  // = 2, and the position before the sentence gives N + 1 = 3.
  EXPECT_THAT(tags.Values(&state), ElementsAre(2, 1, 2, 2, 3));

  Features clusters("input.approx-map-cluster input(1).approx-map-cluster "
                    "input(2).approx-map-cluster input(3).approx-map-cluster "
                    "input(-1).approx-map-cluster",
                    model_.context());
  ASSERT_TRUE(clusters.ok());
  // M = 3 values; 7 has no row and counts as unknown.
  EXPECT_EQ(clusters.domain(), 5);
  EXPECT_THAT(clusters.Values(&state), ElementsAre(0, 1, 3, 3, 4));
}

TEST_F(ReorderingFeaturesTest, UnusableModelDataFailsInit) {
  ReorderingModel no_inputs;
  ReorderingModel bad_tags = FullModel();
  // The frequencies rise from 1 to 5, whereas those of the usable map fall from 5 to 1.
  bad_tags.tag_map = "2\nNN 1\nVB 5\n";
  ReorderingModel bad_map = FullModel();
  bad_map.approx_map = "not an approximate map";
  ReorderingModel zero_padding = FullModel();
  // Added to an otherwise full model, so the padding factor is the one thing Init can object to.
  zero_padding.parameters.emplace_back("approx_map_padding_factor", "0");
  const struct {
    const char* fml;
    ReorderingModel model;
    const char* message;
  } kCases[] = {
      {"input.hashed-word", no_inputs,
       "hashed_word_dimension must be positive, not 0"},
      {"input.no-quendle-tag", no_inputs, "Unable to find tag-map TaskInput data"},
      {"input.no-quendle-tag", bad_tags,
       "Problem parsing term frequency map for tags"},
      {"input.approx-map-cluster", no_inputs,
       "Unable to find approx-map-clusters TaskInput data"},
      {"input.approx-map-cluster", bad_map,
       "Unable to load the approximate map of approx-map-clusters"},
      {"input.approx-map-cluster", zero_padding,
       "approx_map_padding_factor must be positive, not 0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    // Capturing starts before the model is opened and ends before the checks, so a message from
    // any step of the setup is seen.
    testing::internal::CaptureStderr();
    Model model(c.model);
    Features features(c.fml, model.context());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(features.ok());
    EXPECT_THAT(log, HasSubstr(c.message));
  }
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_brell
