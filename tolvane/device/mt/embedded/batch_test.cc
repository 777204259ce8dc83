/*
 * Checks how sentences land in a batch's id matrix, padding matrix and length list, in both
 * layouts, and how a decoded sequence prints. The batch tests build small batches whose entries
 * can be counted by hand, add sentences directly or from text, and compare the stored arrays.
 * Refusals come in two kinds: bad input returns false or an error status, while broken
 * preconditions end the process and are covered by death tests.
 */
#include "tolvane/device/mt/embedded/batch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tolvane/device/mt/embedded/decoded_sequence.h"

namespace tolvane {
namespace device {
namespace mt {
namespace embedded {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The ids of slot `s` at positions 0 .. n-1 in either layout.
std::vector<int32_t> SlotIds(const Batch& batch, int s, int n) {
  std::vector<int32_t> ids;
  for (int t = 0; t < n; ++t) {
    // Computes the position from the layout on its own, so a wrong stride in the batch shows up as
    // wrong ids.
    ids.push_back(batch.ids()[batch.time_major() ? t * batch.batch_size_ub() + s
                                                 : s * batch.sequence_length_ub() + t]);
  }
  return ids;
}

TEST(BatchTest, ANewBatchIsAllPadding) {
  const Batch batch(4, 2, false, false);
  // 4 positions times 2 slots give 8 entries.
  EXPECT_EQ(batch.ids(), std::vector<int32_t>(8, 0));
  EXPECT_EQ(batch.paddings(), std::vector<float>(8, 1.0f));
  EXPECT_THAT(batch.lengths(), ElementsAre(0, 0));
  EXPECT_EQ(batch.size(), 0);
  EXPECT_EQ(batch.max_length(), 0);
  EXPECT_EQ(batch.tokens().size(), 2u);
}

// The bound is 4, so six ids lose the fourth and fifth. A single id, or two, come out of reversal
// unchanged because the last one never moves.
TEST(BatchTest, TruncationKeepsTheLastIdAndReversalKeepsItLast) {
  const struct {
    bool reverse;
    std::vector<int32_t> ids;
    std::vector<int32_t> stored;
  } kCases[] = {
      {false, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 6}},
      {false, {1, 2}, {1, 2}},
      {true, {9}, {9}},
      {true, {1, 2}, {1, 2}},
      {true, {1, 2, 3}, {2, 1, 3}},
      {true, {5, 6, 7, 2}, {7, 6, 5, 2}},
      // Truncation comes first.
      {true, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 6}},
  };
  for (const bool time_major : {false, true}) {
    for (const auto& c : kCases) {
      Batch batch(4, 2, c.reverse, time_major);
      // A one-id sentence takes slot 0 first. The case under test then sits in slot 1, where
      // mixing up the two layouts would change the result.
      ASSERT_TRUE(batch.AddSequence({"x"}, {7}));
      ASSERT_TRUE(batch.AddSequence({"a", "b"}, c.ids));
      const int n = static_cast<int>(c.stored.size());
      EXPECT_EQ(SlotIds(batch, 1, n), c.stored);
      EXPECT_THAT(batch.lengths(), ElementsAre(1, n));
      EXPECT_EQ(batch.max_length(), n);
      EXPECT_THAT(batch.tokens()[1], ElementsAre("a", "b"));
      // Exactly the stored positions lose their padding.
      int stored = 0;
      // The comparison adds 1 for each entry without padding; slot 0 accounts for one and the
      // tested sentence for n.
      for (float padding : batch.paddings()) stored += padding == 0.0f;
      EXPECT_EQ(stored, 1 + n);
    }
  }
}

TEST(BatchTest, LayoutsPlaceSlotsAndTimeSteps) {
  // Three slots and four positions differ, so swapping the two strides cannot go unnoticed.
  Batch time_major(4, 3, false, true);
  ASSERT_TRUE(time_major.AddSequence({"a"}, {11, 12}));
  ASSERT_TRUE(time_major.AddSequence({"b"}, {21, 22, 23}));
  // The second sentence's third id sits at 2 x 3 + 1.
  EXPECT_THAT(time_major.ids(), ElementsAreArray({11, 21, 0, 12, 22, 0, 0, 23, 0, 0, 0, 0}));
  EXPECT_THAT(time_major.paddings(),
              ElementsAreArray({0.f, 0.f, 1.f, 0.f, 0.f, 1.f, 1.f, 0.f, 1.f, 1.f, 1.f, 1.f}));

  Batch batch_major(4, 3, false, false);
  ASSERT_TRUE(batch_major.AddSequence({"a"}, {11, 12}));
  ASSERT_TRUE(batch_major.AddSequence({"b"}, {21, 22, 23}));
  // Here slot 1 starts at entry 4, and the unused third slot stays 0 to the end.
  EXPECT_THAT(batch_major.ids(), ElementsAreArray({11, 12, 0, 0, 21, 22, 23, 0, 0, 0, 0, 0}));
  EXPECT_THAT(batch_major.lengths(), ElementsAre(2, 3, 0));
}

TEST(BatchTest, RefusedSequencesLeaveTheBatchUnchanged) {
  Batch batch(4, 2, true, true);
  ASSERT_TRUE(batch.AddSequence({"a"}, {1, 2}));
  const std::vector<int32_t> ids = batch.ids();
  // Missing tokens or missing ids are each enough for a refusal, and neither attempt may use up a
  // slot: the next sentence still has to fit as the second of two.
  EXPECT_FALSE(batch.AddSequence({}, {3}));
  EXPECT_FALSE(batch.AddSequence({"b"}, {}));
  ASSERT_TRUE(batch.AddSequence({"b"}, {3}));
  // This one is well formed and refused just because both slots are taken.
  EXPECT_FALSE(batch.AddSequence({"c"}, {4}));
  EXPECT_EQ(batch.size(), 2);
  EXPECT_THAT(batch.tokens()[1], ElementsAre("b"));
  // In time-major order the first two entries are the first ids of slots 0 and 1.
  EXPECT_EQ(batch.ids()[1], 3);
  EXPECT_EQ(batch.ids()[0], ids[0]);
}

// The batch has room for two sentences, so the three-line case fails on its last line with size 2.
// Other failures come from an id that is not a number, one beyond int32, and a field count other
// than two. Empty text succeeds and adds nothing.
TEST(BatchTest, AddSequencesFromText) {
  const struct {
    const char* text;
    bool ok;
    int size;
  } kCases[] = {
      {"a b\t1 2\n\nc\t3", true, 2},
      {"", true, 0},
      {"a  b\t 1  2 \n", true, 1},
      {"a b\t1 x", false, 0},
      {"a\t1\t2", false, 0},
      {"a b 1 2", false, 0},
      {"a\t99999999999", false, 0},
      // The lines before the first bad one stay added.
      {"a\t1\nb\t2\nc\t3", false, 2},
      {"a\t1\n\tb", false, 1},
  };
  for (const auto& c : kCases) {
    Batch batch(8, 2, false, false);
    EXPECT_EQ(batch.AddSequencesFromText(c.text), c.ok) << c.text;
    EXPECT_EQ(batch.size(), c.size) << c.text;
  }
  Batch batch(8, 2, false, false);
  // The blank line takes no slot, so "c" lands in slot 1; the trailing newline is harmless and
  // negative ids are accepted.
  ASSERT_TRUE(batch.AddSequencesFromText("a b\t1 2\n\nc\t-3\n"));
  EXPECT_THAT(batch.tokens()[0], ElementsAre("a", "b"));
  EXPECT_THAT(batch.tokens()[1], ElementsAre("c"));
  EXPECT_EQ(SlotIds(batch, 1, 1), std::vector<int32_t>{-3});
}

// 4096 x 1024 is exactly the limit of 4194304 and passes, while 4097 x 1024 = 4195328 does not.
// The 2^30 pair would overflow a 32-bit product.
TEST(BatchTest, BoundsFromAPackageAreValidatedBeforeABatchIsMade) {
  const struct {
    int sequence_length_ub;
    int batch_size_ub;
    const char* message;
  } kCases[] = {
      {64, 4, ""},
      {1, 1, ""},
      {4096, 1024, ""},
      {0, 1, "The sequence length bound must be positive, got 0"},
      {-5, 1, "The sequence length bound must be positive, got -5"},
      {64, 0, "The batch size bound must be positive, got 0"},
      {4097, 1024, "A batch of 1024 sequences of length 4097 exceeds 4194304 id positions"},
      {1 << 30, 1 << 30,
       "A batch of 1073741824 sequences of length 1073741824 exceeds 4194304 id positions"},
  };
  for (const auto& c : kCases) {
    const absl::Status status = Batch::ValidateBounds(c.sequence_length_ub, c.batch_size_ub);
    EXPECT_EQ(status.message(), c.message);
    // An empty message in the table marks the accepted bounds.
    EXPECT_EQ(status.ok(), std::string(c.message).empty());
  }
}

TEST(BatchDeathTest, BoundsThatWereNotValidatedAreAProgrammingError) {
  // The pattern is matched against the failed check's output, so renaming the member breaks this
  // test.
  EXPECT_DEATH(Batch(0, 1, false, false), "sequence_length_ub_ > 0");
  EXPECT_DEATH(Batch(1, 0, false, false), "batch_size_ub_ > 0");
}

TEST(DecodedSequenceTest, DebugString) {
  DecodedSequence sequence;
  sequence.score = 1.5f;
  sequence.ids = {4, 2};
  // Rows may differ in length; each is printed after the id at the same index.
  sequence.atten_probs = {{0.5f, 0.5f}, {1.0f}};
  EXPECT_EQ(sequence.DebugString(),
            "Segment score=1.5: [4, 2]\n"
            "Attention probabilities:\n"
            "4: [0.5, 0.5]\n"
            "2: [1]\n");
  // Scores print with six significant digits, and the attention heading appears even without rows.
  sequence.score = -0.123456789f;
  sequence.ids = {};
  sequence.atten_probs = {};
  EXPECT_EQ(sequence.DebugString(), "Segment score=-0.123457: []\nAttention probabilities:\n");
}

TEST(DecodedSequenceDeathTest, RowsMustMatchIds) {
  DecodedSequence sequence;
  sequence.ids = {4, 2};
  sequence.atten_probs = {{1.0f}};
  // Two ids with one row would leave an id without probabilities, so printing aborts. The
  // parentheses are escaped because the text is a regular expression.
  EXPECT_DEATH(sequence.DebugString(), "ids.size\\(\\) == atten_probs.size\\(\\)");
}

}  // namespace
}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace tolvane
