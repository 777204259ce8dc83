/*
 * Checks the shape and step arithmetic of the runners on plain parameter messages, without
 * building a model or an interpreter. ProcessInferenceParams is run over a table of settings and
 * its two lists are compared in order. StepBound is checked first on one message whose setting is
 * replaced from line to line, then on a table of ratios and lengths. IsSupportedShape gets literal
 * lists already in ascending order, the order that its binary search relies on.
 */
#include "translating/offline/translator/hybrid/inference_params.h"

#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "translating/offline/translator/hybrid/interpreter_util.h"

namespace translating {
namespace offline {
namespace translator {
namespace hybrid {
namespace {

using ::testing::ElementsAreArray;

// With dynamic sizes set to false and no lists given, the single batch size 8 and length 64 become
// the lists {8} and {64}. With the flag left unset, the same 8 and 64 leave both lists empty,
// which IsSupportedShape reads as accepting every shape.
TEST(ProcessInferenceParamsTest, FillsSortsAndReleases) {
  struct Case {
    const char* name;
    bool set_dynamic;  // whether allow_dynamic_size is set, to `dynamic`
    bool dynamic;
    int batch_size;  // 0: unset
    int sequence_length;
    std::vector<int32_t> batch_sizes;
    std::vector<int32_t> sequence_lengths;
    std::vector<int32_t> want_batch_sizes;
    std::vector<int32_t> want_sequence_lengths;
  };
  const Case cases[] = {
      {"fixed shape", true, false, 8, 64, {}, {}, {8}, {64}},
      {"dynamic by default", false, false, 8, 64, {}, {}, {}, {}},
      {"fixed with nothing set", true, false, 0, 0, {}, {}, {1}, {0}},
      {"lists sorted, single shape ignored",
       true,
       false,
       8,
       64,
       {16, 4, 8},
       {128, 32},
       {4, 8, 16},
       {32, 128}},
      {"duplicates stay", false, false, 0, 0, {4, 1, 4}, {}, {1, 4, 4}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InferenceParams p;
    // The setters are skipped for unset columns because a field set explicitly to its default can
    // still differ from one never set.
    if (c.set_dynamic) p.set_allow_dynamic_size(c.dynamic);
    if (c.batch_size > 0) p.set_batch_size(c.batch_size);
    if (c.sequence_length > 0) p.set_sequence_length(c.sequence_length);
    for (int32_t v : c.batch_sizes) p.add_supported_batch_sizes(v);
    for (int32_t v : c.sequence_lengths) p.add_supported_sequence_lengths(v);
    ProcessInferenceParams(&p);
    EXPECT_THAT(p.supported_batch_sizes(), ElementsAreArray(c.want_batch_sizes));
    EXPECT_THAT(p.supported_sequence_lengths(), ElementsAreArray(c.want_sequence_lengths));
    EXPECT_TRUE(p.has_release_dynamic_tensors());
    EXPECT_TRUE(p.release_dynamic_tensors());
  }
}

TEST(StepBoundTest, FixedRatioUnsetAndOutOfBounds) {
  // Longest sequences of 26 ids: the settings' own bound up to 62 steps.
  DecoderParams p;
  EXPECT_EQ(*StepBound(p, 26, 26), 0);
  p.set_target_seq_len_ratio(2);
  EXPECT_EQ(*StepBound(p, 26, 26), 52);
  // Both settings belong to one oneof, so this drops the ratio of 2; the 100 is then cut to 2 x 26
  // + 10 = 62.
  p.set_target_seq_len_fixed(100);
  EXPECT_EQ(*StepBound(p, 26, 26), 62);
  p.set_target_seq_len_fixed(-3);
  EXPECT_EQ(*StepBound(p, 26, 26), 0);
  // 4,097 is refused although the sequence bound would cut it to 62: the limit applies to the
  // steps asked for.
  p.set_target_seq_len_fixed(kMaxDecodeSteps + 1);
  EXPECT_EQ(StepBound(p, 26, 26).status().code(), absl::StatusCode::kResourceExhausted);
  p.set_target_seq_len_ratio(1 << 30);  // x 26 overflows 32 bits
  EXPECT_EQ(StepBound(p, 26, 26).status().code(), absl::StatusCode::kResourceExhausted);
}

// The settings count in the batch's length bound (a supported length of
// 1,099 for short sentences); the decode runs at most twice the longest
// sequence and ten steps.
TEST(StepBoundTest, LongestSequenceBoundsTheSettings) {
  struct Case {
    int32_t ratio;
    int32_t length_bound;
    int32_t longest;
    int32_t steps;
  };
  const Case cases[] = {
      {3, 8, 4, 18},        // 24 asked, 2 x 4 + 10 allowed
      {3, 8, 8, 24},        // 24 asked, 26 allowed
      {1, 1099, 12, 34},    // a padded length far above the sentence
      {255, 16, 16, 42},    // a ratio no translation needs
      {2, 10, 0, 10},       // an empty batch
  };
  for (const Case& c : cases) {
    DecoderParams p;
    p.set_target_seq_len_ratio(c.ratio);
    absl::StatusOr<int32_t> steps = StepBound(p, c.length_bound, c.longest);
    // Ends the whole test at the first error, since the value read below exists only on success.
    ASSERT_TRUE(steps.ok()) << steps.status();
    EXPECT_EQ(*steps, c.steps) << c.ratio << " x " << c.length_bound << ", longest " << c.longest;
  }
}

TEST(ShapeSupportTest, EmptyListsAcceptEverything) {
  EXPECT_TRUE(IsSupportedShape({}, {}, 5, 1000));
  EXPECT_TRUE(IsSupportedShape({1, 4, 8}, {32, 64}, 4, 64));
  EXPECT_FALSE(IsSupportedShape({1, 4, 8}, {32, 64}, 5, 32));
  // 48 lies between two supported lengths and is still refused: a length must be in the list, and
  // is not rounded up to 64.
  EXPECT_FALSE(IsSupportedShape({1, 4, 8}, {32, 64}, 4, 48));
  EXPECT_TRUE(IsSupportedShape({}, {32, 64}, 7, 32));
  const absl::Status error = UnsupportedShapeError(5, 32);
  EXPECT_EQ(error.code(), absl::StatusCode::kInternal);
  // The message is compared character for character, so a change to its wording or spacing in
  // UnsupportedShapeError has to be made here too.
  EXPECT_EQ(error.message(),
            "Check failed: IsSupportedBatchAndSeqLen(batch_size, sequence_length) Batch size of 5 "
            "and sequence length of 32is not supported by this model.");
}

}  // namespace
}  // namespace hybrid
}  // namespace translator
}  // namespace offline
}  // namespace translating
