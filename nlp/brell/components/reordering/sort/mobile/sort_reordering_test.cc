/*
 * Builds small models with known behaviour and checks the orders they give. Build writes an image,
 * registers it and creates the model by handle while capturing the log; BuildValid also expects
 * the model to be usable. ReorderWords runs one sentence and checks the parts of the answer that
 * are the same for any model: one order and the score 0.0. The tests cover the greedy choice, the
 * features, the limit on moves, the optional tagger, unusable models, bad options and use from
 * several threads.
 */
#include "nlp/brell/components/reordering/sort/mobile/sort_reordering.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/brell/components/common/mobile/pointer_encoding.h"
#include "tools/reordering_model/reordering_model_writer.h"

namespace nlp_brell {
namespace mobile {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using tools::reordering_model::BiasReorderingModel;
using tools::reordering_model::NounsFirstByTagModel;
using tools::reordering_model::ReorderingModel;
using tools::reordering_model::WriteReorderingModel;

// A model built over its own registered buffer.
struct Built {
  std::unique_ptr<SortReordering> model;
  std::string log;
};

// The registration is a local and ends with this function, so a returned model lives on its own
// share of the buffer. Content errors show up in the log and in is_valid(), not as a null model.
Built Build(const std::string& image) {
  auto registration =
      ModelBufferRegistry::Global().Register(ModelBuffer::Copy(image));
  EXPECT_TRUE(registration.ok());
  // Capturing starts after the registration, so the log holds just what building the model wrote.
  testing::internal::CaptureStderr();
  auto model = SortReordering::Create(
      {{"model_data_handle", registration->handle()},
       {"model_data_size", absl::StrCat(image.size())}});
  // Ends the capture before the next expectation, so a failure reported there reaches the real
  // error stream.
  Built built{nullptr, testing::internal::GetCapturedStderr()};
  EXPECT_TRUE(model.ok()) << model.status();
  if (model.ok()) built.model = *std::move(model);
  return built;
}

// A failed expectation does not stop the caller, and the result is null if Create failed, so
// callers assert on it before use.
std::unique_ptr<SortReordering> BuildValid(const ReorderingModel& spec) {
  Built built = Build(WriteReorderingModel(spec));
  EXPECT_TRUE(built.model != nullptr && built.model->is_valid()) << built.log;
  return std::move(built.model);
}

struct Result {
  std::string text;
  std::vector<int> order;
};

Result ReorderWords(const SortReordering& model, const std::string& sentence) {
  // The words are views into the sentence, which outlives the call. Runs of spaces give no empty
  // words, and an empty sentence gives no words at all.
  std::vector<absl::string_view> words =
      absl::StrSplit(sentence, ' ', absl::SkipEmpty());
  // Both outputs start with stale content, so an answer appended to it instead of replacing it
  // would fail the size and score checks.
  std::vector<std::vector<int>> orders = {{7}};
  std::vector<double> scores = {9.0};
  Result result;
  result.text = model.Reorder(1, words, &orders, &scores);
  EXPECT_EQ(orders.size(), 1u);
  EXPECT_THAT(scores, ElementsAre(0.0));
  if (!orders.empty()) result.order = orders[0];
  return result;
}

// Iota(3, false) is 0 1 2 and Iota(3, true) is 2 1 0.
std::vector<int> Iota(int n, bool reversed) {
  std::vector<int> out;
  for (int i = 0; i < n; ++i) out.push_back(reversed ? n - 1 - i : i);
  return out;
}

TEST(SortReorderingTest, ShiftBiasKeepsTheOrderAndSwapBiasReversesIt) {
  // The three numbers are the fixed scores of shift, swap and append. With 2, 0, 1 swap is the
  // least liked action, and with 0, 2, 1 it wins wherever it is allowed.
  auto keep = BuildValid(BiasReorderingModel(2, 0, 1));
  auto reverse = BuildValid(BiasReorderingModel(0, 2, 1));
  ASSERT_NE(keep, nullptr);
  ASSERT_NE(reverse, nullptr);
  // The longest sentence has six words, so a full reversal moves a word five places at most, below
  // the limit of eight.
  const std::vector<std::string> kSentences = {
      "", "one", "a b", "a b c", "the cat sat on the mat"};
  for (const std::string& sentence : kSentences) {
    SCOPED_TRACE(sentence);
    std::vector<std::string> words = absl::StrSplit(sentence, ' ', absl::SkipEmpty());
    const int n = static_cast<int>(words.size());
    const Result kept = ReorderWords(*keep, sentence);
    // The answer is joined by single spaces, so it can equal the input only because the samples
    // are spaced that way too.
    EXPECT_EQ(kept.text, sentence);
    EXPECT_EQ(kept.order, Iota(n, false));
    const Result reversed = ReorderWords(*reverse, sentence);
    std::reverse(words.begin(), words.end());
    EXPECT_EQ(reversed.text, absl::StrJoin(words, " "));
    EXPECT_EQ(reversed.order, Iota(n, true));
  }
}

TEST(SortReorderingTest, TiesGoToTheLowerActionAndBadScoresToTheDefault) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // In the last case swap alone has a usable score, so states where it is not allowed fall back to
  // the default action, and the pair is still turned around.
  const struct {
    float shift, swap, append;
    const char* two_words;
  } kCases[] = {
      // Swap and append tie: swap.
      {0, 1, 1, "b a"},
      {0, 0, 1, "a b"},
      // Nothing scores above minus infinity: the default action every
      // time, and the loop ends.
      {nan, nan, nan, "a b"},
      {-inf, -inf, -inf, "a b"},
      {nan, 1, nan, "b a"},
  };
  for (const auto& c : kCases) {
    auto model = BuildValid(BiasReorderingModel(c.shift, c.swap, c.append));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(ReorderWords(*model, "a b").text, c.two_words)
        << c.shift << " " << c.swap << " " << c.append;
    // The text is not compared here; the longer sentence shows that the loop comes to an end with
    // these scores as well.
    ReorderWords(*model, "a b c d e f g");
  }
}

TEST(SortReorderingTest, FeaturesDecide) {
  // The same sentences go through two kinds of evidence: tags set by the tagger, and clusters
  // looked up in the approximate map.
  auto by_tag = BuildValid(tools::reordering_model::NounsFirstByTagModel());
  auto by_cluster = BuildValid(tools::reordering_model::NounsFirstByClusterModel(
      {"car", "house"}, {"red", "big", "old"}));
  ASSERT_NE(by_tag, nullptr);
  ASSERT_NE(by_cluster, nullptr);
  // An order lists, per output position, the index of the input word: 2 0 1 for "big red car" puts
  // car first, followed by big and red.
  const struct {
    const char* sentence;
    const char* reordered;
    std::vector<int> order;
  } kCases[] = {
      {"red car", "car red", {1, 0}},
      {"car red", "car red", {0, 1}},
      {"big red car", "car big red", {2, 0, 1}},
      {"old house", "house old", {1, 0}},
  };
  for (const auto& c : kCases) {
    for (const SortReordering* model : {by_tag.get(), by_cluster.get()}) {
      const Result result = ReorderWords(*model, c.sentence);
      EXPECT_EQ(result.text, c.reordered) << c.sentence;
      EXPECT_EQ(result.order, c.order) << c.sentence;
    }
  }
  // "big" ends in no "d": the tagger calls it a noun and it moves ahead
  // of "red"; the cluster model does not know "sky" and leaves it.
  EXPECT_EQ(ReorderWords(*by_tag, "red big").text, "big red");
  EXPECT_EQ(ReorderWords(*by_cluster, "red sky").text, "red sky");
}

// A model that swaps every pair of its words ("x" after "x", a run of
// one-letter words) would turn a run around, a word passing every word
// before it; each word moves at most kMaxMovesPerWord places to the front
// instead, so that a run costs a bounded number of swaps per word. A run
// short enough is still turned around, and a real reordering is no longer
// than that.
TEST(SortReorderingTest, AWordMovesABoundedNumberOfPlaces) {
  // Maps words to classes and lists the class pairs to swap, earlier word first: two words of
  // class 0 swap, and so does red before car. A pair with one word of class 0 is left alone.
  auto model = BuildValid(tools::reordering_model::ClassPairSwapModel(
      {{"x", 0}, {"y", 0}, {"car", 1}, {"red", 2}}, 3, {{0, 0}, {2, 1}}));
  ASSERT_NE(model, nullptr);
  constexpr int kMax = SortReordering::kMaxMovesPerWord;
  // The lengths sit around the limit of 8: up to 9 words the last one can still pass all the
  // others, while from 10 on the limit cuts in. The 5000 words show that a long run stays
  // affordable.
  for (const int n : {2, kMax, kMax + 1, kMax + 2, 3 * kMax, 5000}) {
    SCOPED_TRACE(n);
    std::vector<std::string> words;
    // Both words are in class 0, so mixing them changes nothing about which pairs swap.
    for (int i = 0; i < n; ++i) words.push_back(i % 3 == 0 ? "y" : "x");
    const Result result = ReorderWords(*model, absl::StrJoin(words, " "));
    ASSERT_EQ(static_cast<int>(result.order.size()), n);
    // Sorted, the order has to be 0 to n - 1 again, which shows that no word was lost or used
    // twice.
    std::vector<int> sorted = result.order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, Iota(n, false));
    int furthest = 0;
    // The word at position p came from order[p], so the difference is its way to the front. For
    // two words turned around, the order 1 0 gives 1 - 0 = 1.
    for (int p = 0; p < n; ++p) furthest = std::max(furthest, result.order[p] - p);
    EXPECT_EQ(furthest, std::min(n - 1, kMax));
    if (n <= kMax + 1) {
      EXPECT_EQ(result.order, Iota(n, true));
    }
  }
  // Around such runs the model's pairs are taken as ever.
  EXPECT_EQ(ReorderWords(*model, "red car x x").text, "car red x x");
  // Moves are counted per word, so the 200 words between the two pairs use up nothing of what the
  // second car may move.
  const std::string run = absl::StrJoin(std::vector<std::string>(200, "x"), " ");
  EXPECT_EQ(ReorderWords(*model, "red car " + run + " red car").text,
            "car red " + run + " car red");
}

// The tagger is optional: a model without a tag map (the bias models, the
// cluster models) builds without an error or a warning, and one with a
// tag map but no tagger network still reports it.
TEST(SortReorderingTest, TheTaggerIsOptional) {
  const Built quiet = Build(WriteReorderingModel(BiasReorderingModel(2, 0, 1)));
  ASSERT_TRUE(quiet.model != nullptr && quiet.model->is_valid()) << quiet.log;
  // Looks for a log line that starts with E, W or F and a digit, the mark of an error, warning or
  // fatal line; information lines are allowed.
  EXPECT_THAT(quiet.log, testing::Not(testing::ContainsRegex("(^|\n)[EWF][0-9]"))) << quiet.log;
  EXPECT_EQ(ReorderWords(*quiet.model, "a b").text, "a b");

  ReorderingModel no_tagger = NounsFirstByTagModel();
  // The tag map stays, so the constructor still builds a tagger, which then misses its network and
  // logs it.
  no_tagger.pos_network.clear();
  const Built loud = Build(WriteReorderingModel(no_tagger));
  EXPECT_THAT(loud.log, HasSubstr("No file name for TaskInput pos-network"));
}

TEST(SortReorderingTest, UnusableModelsGiveTheIdentityOrder) {
  // The bad models come from one that prefers swaps, so a model that ran in spite of its fault
  // would turn the words around and fail the identity check.
  ReorderingModel no_network = BiasReorderingModel(0, 2, 1);
  no_network.network.clear();
  ReorderingModel garbage_network = BiasReorderingModel(0, 2, 1);
  garbage_network.network = "\xff\xff\xff";
  ReorderingModel bad_shape = BiasReorderingModel(0, 2, 1);
  {
    auto proto = tools::reordering_model::LinearNetwork(
        {{50, 2, 3, {}}, {2, 1, 1, {}}}, {}, {0, 2, 1});
    // Changed after the network was put together: the message still parses, and it is the validity
    // check on the parameters that turns it down.
    proto.set_embedding_num_features(0, 4);
    bad_shape.network = proto.SerializeAsString();
  }
  ReorderingModel unknown_feature = BiasReorderingModel(0, 2, 1);
  // Relies on the writer's order of parameters: the first holds the feature description, with
  // feature spaces separated by semicolons, and the last is hashed_word_dimension, which the next
  // cases remove or change.
  unknown_feature.parameters[0].second = "stack.no-such-feature;stack.hashed-word";
  ReorderingModel no_dimension = BiasReorderingModel(0, 2, 1);
  no_dimension.parameters.pop_back();
  ReorderingModel too_wide = BiasReorderingModel(0, 2, 1);
  // The hashed word then has 60 values, while the embedding it indexes has 50 rows.
  too_wide.parameters.back().second = "60";
  ReorderingModel one_space = BiasReorderingModel(0, 2, 1);
  one_space.parameters[0].second = "stack.hashed-word";
  const struct {
    const char* name;
    std::string image;
    const char* message;
  } kCases[] = {
      {"not an image", "garbage", "Unable to find network TaskInput bytes"},
      {"no network", WriteReorderingModel(no_network),
       "Unable to find network TaskInput bytes"},
      {"network does not parse", WriteReorderingModel(garbage_network),
       "Unable to parse EmbeddingNetworkProto for network."},
      {"network of bad shape", WriteReorderingModel(bad_shape),
       "Unable to create EmbeddingNetworkParamsFromProto for reordering"},
      {"unknown feature", WriteReorderingModel(unknown_feature),
       "Unable to Setup()"},
      {"no hashed_word_dimension", WriteReorderingModel(no_dimension),
       "Unable to Init()"},
      {"feature values past the embedding", WriteReorderingModel(too_wide),
       "has 60 values for an embedding of 50 rows"},
      {"fewer feature spaces than embeddings", WriteReorderingModel(one_space),
       "Sort reordering has 1 feature spaces, its network 2"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Built built = Build(c.image);
    // Create succeeds even for these images; the fault shows in is_valid().
    ASSERT_NE(built.model, nullptr);
    EXPECT_FALSE(built.model->is_valid());
    EXPECT_THAT(built.log, HasSubstr(c.message));
    // The double space also shows that the fallback joins the words again instead of returning the
    // input.
    const Result result = ReorderWords(*built.model, "a  b c");
    EXPECT_EQ(result.text, "a b c");
    EXPECT_THAT(result.order, ElementsAre(0, 1, 2));
    EXPECT_EQ(ReorderWords(*built.model, "").text, "");
  }
}

TEST(SortReorderingTest, OptionsThatNameNoUsableBuffer) {
  const std::string image = WriteReorderingModel(BiasReorderingModel(2, 0, 1));
  auto registration =
      ModelBufferRegistry::Global().Register(ModelBuffer::Copy(image));
  ASSERT_TRUE(registration.ok());
  const std::string handle = registration->handle();
  std::string stale;
  {
    auto gone = ModelBufferRegistry::Global().Register(ModelBuffer::Copy(image));
    // The registration ends with this block, so the handle is well formed but names no live
    // buffer. That gives NotFound, while text that is no handle at all gives InvalidArgument.
    stale = gone->handle();
  }
  const std::string size = absl::StrCat(image.size());
  const struct {
    SortReordering::Options options;
    absl::StatusCode code;
    const char* message;
  } kCases[] = {
      {{}, absl::StatusCode::kInvalidArgument, "No model_data_handle"},
      {{{"model_data_size", size}}, absl::StatusCode::kInvalidArgument,
       "No model_data_handle"},
      {{{"model_data_address", SimplePtoa(image.data())},
        {"model_data_size", size}},
       absl::StatusCode::kInvalidArgument,
       "model_data_address is not accepted"},
      {{{"model_data_handle", handle}, {"model_file", "x"}},
       absl::StatusCode::kInvalidArgument, "Unknown option: model_file"},
      {{{"model_data_handle", handle}, {"model_data_size", "12x"}},
       absl::StatusCode::kInvalidArgument,
       "Unable to parse model_data_size from \"12x\""},
      {{{"model_data_handle", handle}, {"model_data_size", "0"}},
       absl::StatusCode::kInvalidArgument, "Missing / incorrect model_data_size: 0"},
      {{{"model_data_handle", handle}, {"model_data_size", "1"}},
       absl::StatusCode::kInvalidArgument, "Missing / incorrect model_data_size: 1"},
      {{{"model_data_handle", "7fff00001000"}},
       absl::StatusCode::kInvalidArgument, "is not a model buffer handle"},
      {{{"model_data_handle", stale}}, absl::StatusCode::kNotFound,
       "No model buffer is registered"},
  };
  for (const auto& c : kCases) {
    auto model = SortReordering::Create(c.options);
    ASSERT_FALSE(model.ok()) << c.message;
    EXPECT_EQ(model.status().code(), c.code) << c.message;
    EXPECT_THAT(std::string(model.status().message()), HasSubstr(c.message));
  }
  // The later of two pairs counts; the size may be left out.
  testing::internal::CaptureStderr();
  // The stale handle is replaced while the options are read, so it is not looked up and causes no
  // error.
  auto model = SortReordering::Create(
      {{"model_data_handle", stale}, {"model_data_handle", handle}});
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(model.ok()) << model.status();
  EXPECT_TRUE((*model)->is_valid());
}

TEST(SortReorderingTest, TheModelKeepsItsBytesAndServesManyThreads) {
  std::unique_ptr<SortReordering> model;
  {
    // The registration and the caller's buffer go; the model keeps the
    // bytes it reads.
    model = BuildValid(BiasReorderingModel(0, 2, 1));
  }
  ASSERT_NE(model, nullptr);
  std::vector<std::thread> threads;
  // Sized before the threads start, so the strings stay in place while each thread writes to its
  // own slot.
  std::vector<std::string> texts(4);
  for (int t = 0; t < 4; ++t) {
    // The index is captured by value because the loop goes on changing t while the thread runs.
    threads.emplace_back([&model, &texts, t] {
      for (int i = 0; i < 20; ++i) texts[t] = ReorderWords(*model, "a b c d").text;
    });
  }
  // All threads have to finish before the texts are read; a std::thread destroyed unjoined would
  // also end the process.
  for (auto& thread : threads) thread.join();
  EXPECT_THAT(texts, ElementsAre("d c b a", "d c b a", "d c b a", "d c b a"));
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_brell
