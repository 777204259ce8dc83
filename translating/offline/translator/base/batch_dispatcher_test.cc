#include "translating/offline/translator/base/batch_dispatcher.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace translating {
namespace offline {
namespace translator {
namespace base {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const std::vector<int> kTranslatorBounds = {10, 14, 19, 26, 36, 50, 70, 98, 137};

BatchDispatcherSpec Spec(std::vector<int> bounds, int length_ub, int batch_size_ub,
                         int max_batch_tokens = 0, std::vector<int> batch_sizes = {}) {
  BatchDispatcherSpec spec;
  spec.bucket_length_ubs = std::move(bounds);
  spec.length_ub = length_ub;
  spec.batch_size_ub = batch_size_ub;
  spec.max_batch_tokens = max_batch_tokens;
  spec.batch_sizes = std::move(batch_sizes);
  return spec;
}

TEST(BatchDispatcherTest, BucketsEndAtTheLengthBound) {
  const struct {
    std::vector<int> candidates;
    int length_ub;
    std::vector<int> bounds;
  } cases[] = {
      {kTranslatorBounds, 128, {10, 14, 19, 26, 36, 50, 70, 98, 128}},
      {kTranslatorBounds, 256, {10, 14, 19, 26, 36, 50, 70, 98, 137, 256}},
      {kTranslatorBounds, 40, {10, 14, 19, 26, 36, 40}},
      // A candidate equal to the bound becomes the last bound.
      {kTranslatorBounds, 36, {10, 14, 19, 26, 36}},
      {kTranslatorBounds, 5, {5}},
      {{}, 71, {71}},
  };
  for (const auto& c : cases) {
    BatchDispatcher<int> dispatcher(Spec(c.candidates, c.length_ub, 4));
    EXPECT_THAT(dispatcher.bucket_length_ubs(), ElementsAreArray(c.bounds)) << c.length_ub;
  }
  BatchDispatcher<int> dispatcher(Spec(kTranslatorBounds, 128, 4));
  const std::pair<int, int> lengths[] = {{-3, 0}, {0, 0},  {10, 0},  {11, 1},
                                         {98, 7}, {99, 8}, {128, 8}, {100000, 8}};
  for (const auto& [length, bucket] : lengths) {
    EXPECT_EQ(dispatcher.CalculateBucketIdx(length), bucket) << length;
  }
}

TEST(BatchDispatcherTest, BatchesLeaveBucketByBucketFullOnesFirst) {
  // 12 and 13 fill bucket 1 when 13 arrives; 5 and 40 stay partial. Each
  // bucket's batches follow one another, so that a runner prepares each
  // shape once.
  BatchDispatcher<int> dispatcher(Spec(kTranslatorBounds, 128, 2));
  for (const int length : {12, 5, 40, 13}) dispatcher.AddElement(length, length);
  EXPECT_THAT(dispatcher.DispatchAll(),
              ElementsAre(ElementsAre(5), ElementsAre(12, 13), ElementsAre(40)));
  EXPECT_THAT(dispatcher.DispatchAll(), IsEmpty());

  // Lengths of two buckets in turn: not one batch after another of
  // alternating shapes.
  BatchDispatcher<int> alternating(Spec({16, 32}, 64, 2));
  for (const int length : {3, 20, 4, 21, 5, 22, 6, 23}) alternating.AddElement(length, length);
  EXPECT_THAT(alternating.DispatchAll(),
              ElementsAre(ElementsAre(3, 4), ElementsAre(5, 6), ElementsAre(20, 21),
                          ElementsAre(22, 23)));

  // With batches of one each element is a batch, bucket by bucket, in
  // arrival order within its bucket.
  BatchDispatcher<std::string> singles(Spec(kTranslatorBounds, 128, 1));
  for (const char* text : {"long sentence", "a", "mid"}) {
    singles.AddElement(static_cast<int>(std::string(text).size()), text);
  }
  EXPECT_THAT(singles.DispatchAll(),
              ElementsAre(ElementsAre("a"), ElementsAre("mid"), ElementsAre("long sentence")));
}

TEST(BatchDispatcherTest, TokenBoundAndListedSizesSetEachBucketsCapacity) {
  const struct {
    BatchDispatcherSpec spec;
    std::vector<int> capacities;
  } cases[] = {
      // Without a token bound every bucket takes the largest batch.
      {Spec({16, 32, 64}, 128, 8), {8, 8, 8, 8}},
      // 64 tokens: four of 16, two of 32, one of 64 and one of 128 (a
      // single sentence longer than the bound still goes).
      {Spec({16, 32, 64}, 128, 8, 64), {4, 2, 1, 1}},
      // Cut down to a listed size: 96 / 16 = 6 becomes 4, 96 / 32 = 3
      // becomes 2.
      {Spec({16, 32, 64}, 128, 8, 96, {1, 2, 4, 8}), {4, 2, 1, 1}},
      // No listed size fits: the bound alone.
      {Spec({16, 32}, 64, 8, 64, {2, 8}), {2, 2, 1}},
      // The batch size bound holds under a loose token bound.
      {Spec({10}, 20, 3, 1000), {3, 3}},
  };
  for (const auto& c : cases) {
    BatchDispatcher<int> dispatcher(c.spec);
    EXPECT_THAT(dispatcher.capacities(), ElementsAreArray(c.capacities))
        << c.spec.max_batch_tokens;
  }

  // Sentences of a long text: batches never hold more than their bucket's
  // capacity, whatever the order the lengths come in.
  BatchDispatcher<int> dispatcher(Spec({16, 32, 64, 128}, 128, 8, 64, {1, 2, 4, 8}));
  for (int k = 0; k < 100; ++k) dispatcher.AddElement((k * 37) % 130, k);
  size_t total = 0;
  for (const std::vector<int>& batch : dispatcher.DispatchAll()) {
    total += batch.size();
    int longest = 0;
    for (int k : batch) longest = std::max(longest, (k * 37) % 130);
    const int bucket = dispatcher.CalculateBucketIdx(longest);
    EXPECT_LE(static_cast<int>(batch.size()), dispatcher.capacities()[bucket]) << longest;
  }
  EXPECT_EQ(total, 100u);
}

TEST(BatchDispatcherTest, SpecsFromAPackageAreCheckedBeforeUse) {
  EXPECT_TRUE(ValidateBatchDispatcherSpec(Spec(kTranslatorBounds, 128, 8)).ok());
  const struct {
    BatchDispatcherSpec spec;
    const char* message;
  } cases[] = {
      {Spec(kTranslatorBounds, 128, 0), "batch size must be above 0"},
      {Spec(kTranslatorBounds, 0, 8), "sequence length must be above 0"},
      {Spec(kTranslatorBounds, -1, 8), "sequence length must be above 0"},
      {Spec({10, 10}, 128, 8), "Bucket bounds must increase"},
  };
  for (const auto& c : cases) {
    const absl::Status status = ValidateBatchDispatcherSpec(c.spec);
    EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument);
    EXPECT_THAT(status.message(), HasSubstr(c.message));
  }
  EXPECT_DEATH(BatchDispatcher<int>(Spec(kTranslatorBounds, 128, 0)), "batch_size_ub_ > 0");
  EXPECT_DEATH(BatchDispatcher<int>(Spec(kTranslatorBounds, 0, 1)), "batch_spec.length_ub > 0");
}

}  // namespace
}  // namespace base
}  // namespace translator
}  // namespace offline
}  // namespace translating
