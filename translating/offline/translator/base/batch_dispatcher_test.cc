#include "translating/offline/translator/base/batch_dispatcher.h"

#include <string>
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
    BatchDispatcher<int> dispatcher({c.candidates, c.length_ub, 4});
    EXPECT_THAT(dispatcher.bucket_length_ubs(), ElementsAreArray(c.bounds)) << c.length_ub;
  }
  BatchDispatcher<int> dispatcher({kTranslatorBounds, 128, 4});
  const std::pair<int, int> lengths[] = {{-3, 0}, {0, 0},  {10, 0},  {11, 1},
                                         {98, 7}, {99, 8}, {128, 8}, {100000, 8}};
  for (const auto& [length, bucket] : lengths) {
    EXPECT_EQ(dispatcher.CalculateBucketIdx(length), bucket) << length;
  }
}

TEST(BatchDispatcherTest, FullBatchesLeaveFirstThenPartialOnesByBucket) {
  // 12 and 13 fill bucket 1 when 13 arrives; 5 and 40 stay partial.
  BatchDispatcher<int> dispatcher({kTranslatorBounds, 128, 2});
  for (const int length : {12, 5, 40, 13}) dispatcher.AddElement(length, length);
  EXPECT_THAT(dispatcher.DispatchAll(),
              ElementsAre(ElementsAre(12, 13), ElementsAre(5), ElementsAre(40)));
  EXPECT_THAT(dispatcher.DispatchAll(), IsEmpty());

  // With batches of one every element leaves at once, in arrival order.
  BatchDispatcher<std::string> singles({kTranslatorBounds, 128, 1});
  for (const char* text : {"long sentence", "a", "mid"}) {
    singles.AddElement(static_cast<int>(std::string(text).size()), text);
  }
  EXPECT_THAT(singles.DispatchAll(),
              ElementsAre(ElementsAre("long sentence"), ElementsAre("a"), ElementsAre("mid")));
}

TEST(BatchDispatcherTest, SpecsFromAPackageAreCheckedBeforeUse) {
  EXPECT_TRUE(ValidateBatchDispatcherSpec({kTranslatorBounds, 128, 8}).ok());
  const struct {
    BatchDispatcherSpec spec;
    const char* message;
  } cases[] = {
      {{kTranslatorBounds, 128, 0}, "batch size must be above 0"},
      {{kTranslatorBounds, 0, 8}, "sequence length must be above 0"},
      {{kTranslatorBounds, -1, 8}, "sequence length must be above 0"},
      {{{10, 10}, 128, 8}, "Bucket bounds must increase"},
  };
  for (const auto& c : cases) {
    const absl::Status status = ValidateBatchDispatcherSpec(c.spec);
    EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument);
    EXPECT_THAT(status.message(), HasSubstr(c.message));
  }
  EXPECT_DEATH(BatchDispatcher<int>({kTranslatorBounds, 128, 0}), "batch_size_ub_ > 0");
  EXPECT_DEATH(BatchDispatcher<int>({kTranslatorBounds, 0, 1}), "batch_spec.length_ub > 0");
}

}  // namespace
}  // namespace base
}  // namespace translator
}  // namespace offline
}  // namespace translating
