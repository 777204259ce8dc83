/*
 * Runs the written models through SortReordering and compares the sentences it returns. Build
 * writes the image, registers a copy of it and creates the model from the handle and size; Reorder
 * then feeds it a sentence split into words. The tests differ in the class pairs they list.
 */
#include "tools/reordering_model/reordering_model_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "nlp/brell/components/common/mobile/model_buffer_registry.h"
#include "nlp/brell/components/reordering/sort/mobile/sort_reordering.h"

namespace tools {
namespace reordering_model {
namespace {

using nlp_brell::mobile::ModelBuffer;
using nlp_brell::mobile::ModelBufferRegistry;
using nlp_brell::mobile::SortReordering;

// Returns null after recording a failure, so the tests check the result before using it. EXPECT is
// used because gtest's ASSERT macros need a function returning void.
std::unique_ptr<SortReordering> Build(const ReorderingModel& spec) {
  const std::string image = WriteReorderingModel(spec);
  auto registration = ModelBufferRegistry::Global().Register(ModelBuffer::Copy(image));
  EXPECT_TRUE(registration.ok());
  if (!registration.ok()) return nullptr;
  auto model = SortReordering::Create({{"model_data_handle", registration->handle()},
                                       {"model_data_size", absl::StrCat(image.size())}});
  EXPECT_TRUE(model.ok()) << model.status();
  if (!model.ok()) return nullptr;
  EXPECT_TRUE((*model)->is_valid());
  return *std::move(model);
}

// The words are views into `sentence`. SkipEmpty turns an empty sentence into an empty list rather
// than one empty word.
std::string Reorder(const SortReordering& model, const std::string& sentence) {
  std::vector<absl::string_view> words = absl::StrSplit(sentence, ' ', absl::SkipEmpty());
  std::vector<std::vector<int>> orders;
  std::vector<double> scores;
  return model.Reorder(1, words, &orders, &scores);
}

// Classes: 0 noun, 1 adjective, 2 noun or adjective; adjectives and
// noun-or-adjectives swap with a following noun, nothing else swaps.
TEST(ClassPairSwapModelTest, SwapsTheListedClassPairsOnly) {
  auto model = Build(ClassPairSwapModel(
      {{"car", 0}, {"house", 0}, {"water", 0}, {"red", 1}, {"big", 1}, {"cold", 2}}, 3,
      {{1, 0}, {2, 0}}));
  ASSERT_NE(model, nullptr);
  // In the second case car (0) moves past red and then big, both class 1, and stops at the
  // unclassed "the". "car red" shows that a pair counts in one direction: (1, 0) is listed, (0, 1)
  // isn't.
  const struct {
    const char* sentence;
    const char* reordered;
  } kCases[] = {
      {"the red car", "the car red"},
      {"the big red car is here", "the car big red is here"},
      {"cold water", "water cold"},
      {"the car is red", "the car is red"},
      {"car red", "car red"},
      {"red big", "red big"},        // adjective, adjective: no pair
      {"red cold", "red cold"},      // adjective, noun-or-adjective: no pair
      {"Red car", "Red car"},        // looked up as written
      {"a green car", "a green car"},  // an unknown word stays
      {"", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(Reorder(*model, c.sentence), c.reordered) << c.sentence;
}

TEST(ClassPairSwapModelTest, NoPairsKeepsEveryOrder) {
  // The same two classes would swap under the pair (1, 0).
  auto model = Build(ClassPairSwapModel({{"car", 0}, {"red", 1}}, 2, {}));
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(Reorder(*model, "the red car"), "the red car");
}

}  // namespace
}  // namespace reordering_model
}  // namespace tools
