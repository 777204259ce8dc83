#include "tolvane/device/ops/beam_search.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tools/testing/heap_usage.h"

namespace tolvane {
namespace device {
namespace ops {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Words of the bigram fixtures: 0 ends a sentence, 3 starts one.
constexpr int kEos = 0;
constexpr int kStart = 3;
constexpr int kVocab = 4;

// table[previous word][next word]: the step log-probabilities of a model
// that only looks at the previous word.
using Bigram = std::vector<std::vector<float>>;

// The first table: from the start, word 1 is best and 2 second; after 1 the
// end is best, after 2 word 1 is.
const Bigram& TableOne() {
  static const Bigram* t = new Bigram{
      {-10.0f, -10.0f, -10.0f, -10.0f},  // after an end (never live)
      {-0.2f, -2.0f, -1.5f, -4.0f},      // after 1
      {-1.0f, -0.3f, -3.0f, -4.0f},      // after 2
      {-3.0f, -0.5f, -1.0f, -2.0f},      // from the start
  };
  return *t;
}

BeamSearchParams Params(int rows, int beam) {
  BeamSearchParams p;
  p.set_num_rows(rows);
  p.set_beam_size(beam);
  p.set_eos_id(kEos);
  p.set_second_eos_id(-1);
  p.set_start_id(kStart);
  p.set_eos_margin(10.0f);
  p.set_coverage_weight(0.0f);
  return p;
}

// ((len + 5) / 5)^a as the search computes it.
float LengthPenalty(int len, float a) {
  return std::pow(static_cast<float>(len) + 5.0f, a) / std::pow(5.0f, a);
}

struct Decoded {
  absl::Status status;
  int steps = 0;  // steps run
  bool stopped = false;
  std::vector<std::vector<int32_t>> words;    // out_word_ids per step
  std::vector<std::vector<int32_t>> parents;  // out_hyp_ids per step
  std::vector<std::vector<Hypothesis>> top;
};

// Decodes as a step decoder does, with `table` as the model. `atten` gives
// the attention weights of a step (slot-major), empty for none.
Decoded Decode(const Bigram& table, const BeamSearchParams& params,
               std::vector<int32_t> src_lengths, int max_src_len, int max_steps,
               const std::function<std::vector<float>(int)>& atten = nullptr,
               std::vector<bool> alt_end_allowed = {}) {
  Decoded out;
  BeamSearch search;
  out.status = search.Initialize(max_src_len, max_steps, params);
  if (!out.status.ok()) return out;
  const int slots = search.num_hyps();
  if (alt_end_allowed.empty()) alt_end_allowed.assign(slots, false);
  std::vector<int32_t> words(slots, params.start_id());
  std::vector<int32_t> parents(slots, 0);
  for (int t = 0; t < max_steps; ++t) {
    std::vector<float> log_probs;
    for (int s = 0; s < slots; ++s) {
      log_probs.insert(log_probs.end(), table[words[s]].begin(), table[words[s]].end());
    }
    const std::vector<float> weights = atten ? atten(t) : std::vector<float>();
    absl::StatusOr<bool> done =
        search.Step(t, src_lengths, alt_end_allowed, log_probs, weights, &words, &parents);
    if (!done.ok()) {
      out.status = done.status();
      break;
    }
    ++out.steps;
    out.words.push_back(words);
    out.parents.push_back(parents);
    if (*done) {
      out.stopped = true;
      break;
    }
  }
  out.top = search.GetTopHypotheses();
  return out;
}

TEST(TopKTest, KeepsTheKBestAndRaisesTheBarOnceCut) {
  TopK<Hyp, HigherScore, ExtractGlobalScore> top(2);
  const float lowest = std::numeric_limits<float>::lowest();
  EXPECT_EQ(top.Add(Hyp{0, 0, 1, 0.0f, -3.0f}), lowest);
  EXPECT_EQ(top.Add(Hyp{0, 0, 2, 0.0f, -1.0f}), lowest);
  EXPECT_EQ(top.Add(Hyp{0, 0, 3, 0.0f, -4.0f}), lowest);
  // The fourth item (2k) cuts back to the two best; the bar is the second.
  EXPECT_EQ(top.Add(Hyp{0, 0, 4, 0.0f, -2.0f}), -2.0f);
  EXPECT_TRUE(top.pruned());
  EXPECT_EQ(top.size(), 2u);
  // Below the bar, and equal to it with a larger word: refused.
  EXPECT_EQ(top.Add(Hyp{0, 0, 5, 0.0f, -2.5f}), -2.0f);
  EXPECT_EQ(top.Add(Hyp{0, 0, 6, 0.0f, -2.0f}), -2.0f);
  EXPECT_EQ(top.size(), 2u);
  // Equal score, smaller word: taken.
  top.Add(Hyp{0, 0, 0, 0.0f, -2.0f});
  std::vector<Hyp> sorted = std::move(top).Sorted();
  ASSERT_THAT(sorted, SizeIs(3));
  EXPECT_EQ(sorted[0].word_id, 2);
  EXPECT_EQ(sorted[1].word_id, 0);
  EXPECT_EQ(sorted[2].word_id, 4);
}

// Table one, two hypotheses, with attention over one source token that
// differs per slot, so that the coverage term shows which steps' rows a
// finished hypothesis walked back through.
//
// Step 0 (only slot 0 expanded; start -> 1: -0.5, 2: -1.0, 3: -2.0, end
// -3.0 not among the best three): slots [1 (-0.5), 2 (-1.0)], parents [0, 0].
// Step 1: slot 0 (1) ends with -0.7 and proposes 2 (-2.0), 1 (-2.5);
// slot 1 (2) proposes 1 (-1.3), ends with -2.0, proposes 2 (-4.0).
// Row: [1 from slot 1 (-1.3), 2 from slot 0 (-2.0)]; finished [1 0] and
// [2 0]; best finished -0.7; -1.3 > -0.7 - 1 keeps the search going.
// Step 2: slot 0 (2 1) ends with -1.5, slot 1 (1 2) ends with -3.0; live
// -2.3 and -2.8 are both below -1.7: stop.
TEST(BeamSearchTest, BestHypothesesWithLengthNormalizationAndCoverage) {
  BeamSearchParams params = Params(1, 2);
  params.set_prune_margin(1.0f);
  params.set_coverage_weight(0.2f);
  const std::vector<std::vector<float>> atten = {{0.1f, 0.9f}, {0.2f, 0.3f}, {0.05f, 0.4f}};
  const Decoded d = Decode(TableOne(), params, {1}, /*max_src_len=*/1, /*max_steps=*/10,
                           [&](int t) { return atten[t]; });
  ASSERT_TRUE(d.status.ok()) << d.status;
  EXPECT_TRUE(d.stopped);
  ASSERT_EQ(d.steps, 3);
  EXPECT_THAT(d.words[0], ElementsAre(1, 2));
  EXPECT_THAT(d.parents[0], ElementsAre(0, 0));
  EXPECT_THAT(d.words[1], ElementsAre(1, 2));
  EXPECT_THAT(d.parents[1], ElementsAre(1, 0));

  // Four finished, two kept:
  //   [1 0]   L -0.7, coverage 0.1 + 0.2          -> -0.7/lp(2) + 0.2 ln 0.3
  //   [2 0]   L -2.0, coverage 0.1 + 0.3          -> -2.0/lp(2) + 0.2 ln 0.4
  //   [2 1 0] L -1.5, coverage 0.1 + 0.3 + 0.05   -> -1.5/lp(3) + 0.2 ln 0.45
  //   [1 2 0] L -3.0, coverage 0.1 + 0.2 + 0.4 (capped at 0.5)
  const float a = 0.2f;
  ASSERT_THAT(d.top, SizeIs(1));
  ASSERT_THAT(d.top[0], SizeIs(2));
  const Hypothesis& best = d.top[0][0];
  EXPECT_THAT(best.seq_ids, ElementsAre(1, kEos));
  EXPECT_THAT(best.scores, ElementsAre(-0.5f, -0.2f));
  EXPECT_NEAR(best.normalized_score, -0.7f / LengthPenalty(2, a) + 0.2f * std::log(0.3f), 1e-5);
  EXPECT_NEAR(best.normalized_score, -0.895239f, 1e-5);
  const Hypothesis& second = d.top[0][1];
  EXPECT_THAT(second.seq_ids, ElementsAre(2, 1, kEos));
  EXPECT_THAT(second.scores, ElementsAre(-1.0f, -0.3f, -0.2f));
  EXPECT_NEAR(second.normalized_score, -1.525129f, 1e-5);
  // Step 1's row is slot 1's, the slot its step-1 record extended.
  ASSERT_THAT(second.atten_probs, SizeIs(3));
  EXPECT_THAT(second.atten_probs[0], ElementsAre(0.1f));
  EXPECT_THAT(second.atten_probs[1], ElementsAre(0.3f));
  EXPECT_THAT(second.atten_probs[2], ElementsAre(0.05f));
}

// Only the row's own source tokens count towards coverage: weights past
// the row's length are left out, and a token never attended gets ln 0.001.
TEST(BeamSearchTest, CoverageCountsTheRowsTokensOnly) {
  BeamSearchParams params = Params(1, 1);
  params.set_coverage_weight(0.2f);
  // Step 0: 1 (-0.5) is kept over 2; step 1: the end (-0.2) after 1.
  const std::vector<std::vector<float>> atten = {{0.3f, 0.6f, 0.0f, 0.9f},
                                                 {0.1f, 0.05f, 0.0f, 0.9f}};
  const Decoded d = Decode(TableOne(), params, {3}, /*max_src_len=*/4, /*max_steps=*/5,
                           [&](int t) { return atten[t]; });
  ASSERT_TRUE(d.status.ok()) << d.status;
  ASSERT_THAT(d.top[0], SizeIs(1));
  const Hypothesis& h = d.top[0][0];
  EXPECT_THAT(h.seq_ids, ElementsAre(1, kEos));
  EXPECT_THAT(h.atten_probs[0], ElementsAre(0.3f, 0.6f, 0.0f));
  EXPECT_THAT(h.atten_probs[1], ElementsAre(0.1f, 0.05f, 0.0f));
  // Coverage 0.4, 0.65 (-> 0.5), 0 (-> 0.001).
  const float coverage = std::log(0.4f) + std::log(0.5f) + std::log(0.001f);
  EXPECT_NEAR(h.normalized_score, -0.7f / LengthPenalty(2, 0.2f) + 0.2f * coverage, 1e-5);
  EXPECT_NEAR(h.normalized_score, -2.357883f, 1e-5);
}

TEST(BeamSearchTest, WithoutAttentionEveryTokenCountsAsUnattended) {
  BeamSearchParams params = Params(1, 1);
  params.set_coverage_weight(0.2f);
  const Decoded d = Decode(TableOne(), params, {3}, /*max_src_len=*/5, /*max_steps=*/5);
  ASSERT_TRUE(d.status.ok()) << d.status;
  ASSERT_THAT(d.top[0], SizeIs(1));
  const Hypothesis& h = d.top[0][0];
  EXPECT_THAT(h.atten_probs,
              ElementsAre(ElementsAre(0.0f, 0.0f, 0.0f), ElementsAre(0.0f, 0.0f, 0.0f)));
  EXPECT_NEAR(h.normalized_score, -0.7f / LengthPenalty(2, 0.2f) + 0.2f * 3 * std::log(0.001f),
              1e-5);
}

// A table where staying on word 1 costs 0.1 a step and ending 1.0: with no
// length normalization the shortest sentence wins, with a strong one the
// longest. Word 2 leads nowhere (-5 for everything).
TEST(BeamSearchTest, LengthNormalizationDecidesBetweenShortAndLong) {
  const Bigram table = {
      {-10.0f, -10.0f, -10.0f, -10.0f},
      {-1.0f, -0.1f, -5.0f, -5.0f},
      {-5.0f, -5.0f, -5.0f, -5.0f},
      {-1.0f, -0.1f, -5.0f, -5.0f},
  };
  struct Case {
    float exponent;
    std::vector<int32_t> best;
    std::vector<int32_t> second;
    float best_score;
  };
  const Case cases[] = {
      // [0]: -1.0; [1 0]: -1.1; [1 1 0]: -1.2; [1 1 1 0]: -1.3.
      {0.0f, {kEos}, {1, kEos}, -1.0f},
      // Divided by (len + 5)^2 / 25: -0.694, -0.561, -0.469, -0.401.
      {2.0f, {1, 1, 1, kEos}, {1, 1, kEos}, -1.3f * 25.0f / 81.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exponent);
    BeamSearchParams params = Params(1, 2);
    params.set_length_penalty_exponent(c.exponent);
    params.set_prune_margin(100.0f);
    const Decoded d = Decode(table, params, {2}, 2, /*max_steps=*/4);
    ASSERT_TRUE(d.status.ok()) << d.status;
    EXPECT_FALSE(d.stopped);
    EXPECT_EQ(d.steps, 4);
    ASSERT_THAT(d.top[0], SizeIs(2));
    EXPECT_EQ(d.top[0][0].seq_ids, c.best);
    EXPECT_EQ(d.top[0][1].seq_ids, c.second);
    EXPECT_NEAR(d.top[0][0].normalized_score, c.best_score, 1e-5);
  }
}

// Equal candidates rank by smaller word, then by smaller back-pointer;
// finished hypotheses equal in score and length keep the order in which
// they finished (lower slot first).
TEST(BeamSearchTest, TiesAreBrokenStably) {
  const Bigram table = {
      {-10.0f, -10.0f, -10.0f, -10.0f},
      {-0.4f, -9.0f, -9.0f, -1.0f},  // after 1: end, else 3
      {-0.4f, -9.0f, -9.0f, -1.0f},  // after 2: the same
      {-9.0f, -0.5f, -0.5f, -9.0f},  // from the start: 1 and 2 tie
  };
  BeamSearchParams params = Params(1, 2);
  params.set_prune_margin(100.0f);
  const Decoded d = Decode(table, params, {1}, 1, /*max_steps=*/2);
  ASSERT_TRUE(d.status.ok()) << d.status;
  // Step 0: the tie on -0.5 puts word 1 first.
  EXPECT_THAT(d.words[0], ElementsAre(1, 2));
  // Step 1: both slots propose 3 at -1.5; slot 0's comes first.
  EXPECT_THAT(d.words[1], ElementsAre(3, 3));
  EXPECT_THAT(d.parents[1], ElementsAre(0, 1));
  // Both [1 0] and [2 0] score -0.9: slot 0's finished first.
  ASSERT_THAT(d.top[0], SizeIs(2));
  EXPECT_THAT(d.top[0][0].seq_ids, ElementsAre(1, kEos));
  EXPECT_THAT(d.top[0][1].seq_ids, ElementsAre(2, kEos));
  EXPECT_EQ(d.top[0][0].normalized_score, d.top[0][1].normalized_score);

  // Equal normalized scores, different lengths: the shorter ranks first.
  Hypothesis longer{0, {1, 1, 0}, {}, -1.0f, {}};
  Hypothesis shorter{0, {1, 0}, {}, -1.0f, {}};
  EXPECT_TRUE(BetterTerminatedHyp()(shorter, longer));
  EXPECT_FALSE(BetterTerminatedHyp()(longer, shorter));
}

TEST(BeamSearchTest, EndWordsOutsideTheMarginAreDropped) {
  BeamSearchParams params = Params(1, 2);
  params.set_eos_margin(0.5f);
  params.set_prune_margin(1.0f);
  const Decoded d = Decode(TableOne(), params, {1}, 1, /*max_steps=*/2);
  ASSERT_TRUE(d.status.ok()) << d.status;
  // Step 1: slot 0's end (-0.7) is its best proposal and finishes; slot 1's
  // (-2.0) is 0.7 below its best (-1.3) and is neither finished nor kept.
  ASSERT_THAT(d.top[0], SizeIs(1));
  EXPECT_THAT(d.top[0][0].seq_ids, ElementsAre(1, kEos));
  EXPECT_THAT(d.words[1], ElementsAre(1, 2));
}

TEST(BeamSearchTest, WithoutAnEndMarginNothingFinishes) {
  for (float margin : {0.0f, -1.0f}) {
    BeamSearchParams params = Params(1, 2);
    params.set_eos_margin(margin);
    const Decoded d = Decode(TableOne(), params, {1}, 1, /*max_steps=*/3);
    ASSERT_TRUE(d.status.ok()) << d.status;
    EXPECT_FALSE(d.stopped);
    EXPECT_EQ(d.steps, 3);
    EXPECT_THAT(d.top[0], IsEmpty());
  }
}

TEST(BeamSearchTest, SecondEndWordEndsOnlyFlaggedSlots) {
  BeamSearchParams params = Params(1, 1);
  params.set_second_eos_id(1);
  // Unflagged, word 1 is an ordinary word: [1 0] as with table one.
  Decoded d = Decode(TableOne(), params, {1}, 1, 5);
  ASSERT_TRUE(d.status.ok()) << d.status;
  ASSERT_THAT(d.top[0], SizeIs(1));
  EXPECT_THAT(d.top[0][0].seq_ids, ElementsAre(1, kEos));
  // Flagged, word 1 ends the hypothesis at step 0.
  d = Decode(TableOne(), params, {1}, 1, 5, nullptr, {true});
  ASSERT_TRUE(d.status.ok()) << d.status;
  ASSERT_THAT(d.top[0], SizeIs(1));
  EXPECT_THAT(d.top[0][0].seq_ids, ElementsAre(1));
  EXPECT_NEAR(d.top[0][0].normalized_score, -0.5f / LengthPenalty(1, 0.2f), 1e-6);
}

// Row 1 has no source tokens: it is searched alongside row 0 but never
// finishes and never keeps the search going; at step 0 each row expands its
// own first slot only.
TEST(BeamSearchTest, EmptyRowsNeitherFinishNorDelayTheStop) {
  BeamSearchParams params = Params(2, 2);
  const Decoded d = Decode(TableOne(), params, {1, 0}, 1, /*max_steps=*/10);
  ASSERT_TRUE(d.status.ok()) << d.status;
  EXPECT_TRUE(d.stopped);
  EXPECT_EQ(d.steps, 2);
  EXPECT_THAT(d.words[0], ElementsAre(1, 1, 2, 2));
  EXPECT_THAT(d.parents[0], ElementsAre(0, 1, 0, 1));
  ASSERT_THAT(d.top, SizeIs(2));
  ASSERT_THAT(d.top[0], SizeIs(2));
  EXPECT_THAT(d.top[0][0].seq_ids, ElementsAre(1, kEos));
  EXPECT_THAT(d.top[1], IsEmpty());
}

TEST(BeamSearchTest, NanScoresAreSkipped) {
  Bigram table = TableOne();
  table[kStart][1] = std::nanf("");
  const Decoded d = Decode(table, Params(1, 2), {1}, 1, 1);
  ASSERT_TRUE(d.status.ok()) << d.status;
  EXPECT_THAT(d.words[0], ElementsAre(2, 3));
}

// Every hypothesis can end at every step, and the search runs to its
// bound: what finishes is kept as a small record, its words and attention
// read back only for the hypotheses returned. Stepping takes no more memory
// than Initialize reserved, however long the finished hypotheses grow
// (copies of their attention at each step grew with the square of the
// step count).
TEST(BeamSearchTest, FinishedHypothesesAreNotCopiedPerStep) {
  constexpr int kRows = 8;
  constexpr int kBeam = 4;
  constexpr int kSrcLen = 96;
  constexpr int kSteps = 96;
  BeamSearchParams params = Params(kRows, kBeam);
  params.set_prune_margin(1e9f);
  BeamSearch search;
  ASSERT_TRUE(search.Initialize(kSrcLen, kSteps, params).ok());
  const int slots = search.num_hyps();
  const std::vector<float> atten(static_cast<size_t>(slots) * kSrcLen, 1.0f / kSrcLen);
  const std::vector<int32_t> lengths(kRows, kSrcLen);
  const std::vector<bool> alt_end_allowed(slots, false);
  std::vector<int32_t> words(slots, kStart);
  std::vector<int32_t> parents;
  std::vector<float> log_probs;
  {
    const tools::HeapUsage usage;
    for (int t = 0; t < kSteps; ++t) {
      log_probs.clear();
      for (int s = 0; s < slots; ++s) {
        log_probs.insert(log_probs.end(), TableOne()[words[s]].begin(),
                         TableOne()[words[s]].end());
      }
      absl::StatusOr<bool> done =
          search.Step(t, lengths, alt_end_allowed, log_probs, atten, &words, &parents);
      ASSERT_TRUE(done.ok()) << done.status();
      ASSERT_FALSE(*done);
    }
    // Step scratch only: the proposals of a step and one coverage row.
    EXPECT_LE(usage.peak(), 64 << 10);
  }
  const std::vector<std::vector<Hypothesis>> top = search.GetTopHypotheses();
  ASSERT_THAT(top, SizeIs(kRows));
  for (const std::vector<Hypothesis>& row : top) {
    ASSERT_THAT(row, SizeIs(kBeam));
    for (const Hypothesis& h : row) {
      ASSERT_EQ(h.atten_probs.size(), h.seq_ids.size());
      EXPECT_EQ(h.seq_ids.back(), kEos);
      for (const std::vector<float>& weights : h.atten_probs) {
        ASSERT_THAT(weights, SizeIs(kSrcLen));
        EXPECT_FLOAT_EQ(weights[0], 1.0f / kSrcLen);
      }
    }
  }
}

TEST(BeamSearchTest, StepBoundAndOrder) {
  BeamSearch search;
  ASSERT_TRUE(search.Initialize(1, 1, Params(1, 1)).ok());
  std::vector<int32_t> words, parents;
  const std::vector<float> lp = TableOne()[kStart];
  const std::vector<int32_t> lengths = {1};
  EXPECT_EQ(search.Step(1, lengths, {false}, lp, {}, &words, &parents).status().code(),
            absl::StatusCode::kResourceExhausted);
  ASSERT_TRUE(search.Step(0, lengths, {false}, lp, {}, &words, &parents).ok());
  const absl::Status past = search.Step(1, lengths, {false}, lp, {}, &words, &parents).status();
  EXPECT_EQ(past.code(), absl::StatusCode::kResourceExhausted);
  EXPECT_EQ(past.message(), "Reached maximum number of steps");
  EXPECT_THAT(words, ElementsAre(1));

  ASSERT_TRUE(search.Initialize(1, 3, Params(1, 1)).ok());
  EXPECT_EQ(search.Step(1, lengths, {false}, lp, {}, &words, &parents).status().code(),
            absl::StatusCode::kFailedPrecondition);
}

TEST(BeamSearchTest, RefusesParametersAndInputsThatDoNotFit) {
  struct InitCase {
    int rows, beam, src_len, steps;
    absl::StatusCode code;
  };
  const InitCase init_cases[] = {
      {0, 2, 4, 4, absl::StatusCode::kInvalidArgument},
      {2, 0, 4, 4, absl::StatusCode::kInvalidArgument},
      {2, 2, -1, 4, absl::StatusCode::kInvalidArgument},
      {2, 2, 4, -1, absl::StatusCode::kInvalidArgument},
      {1 << 16, 1 << 16, 4, 4, absl::StatusCode::kResourceExhausted},
      {64, 8, 1 << 12, 1 << 12, absl::StatusCode::kResourceExhausted},
      {64, 8, 128, 256, absl::StatusCode::kOk},
  };
  for (const InitCase& c : init_cases) {
    BeamSearch search;
    EXPECT_EQ(search.Initialize(c.src_len, c.steps, Params(c.rows, c.beam)).code(), c.code)
        << c.rows << " " << c.beam << " " << c.src_len << " " << c.steps;
  }

  // Two rows of two hypotheses, three source positions, a vocabulary of 4.
  const std::vector<float> lp(16, -1.0f);
  struct StepCase {
    std::string name;
    std::vector<int32_t> lengths;
    std::vector<bool> flags;
    std::vector<float> log_probs;
    std::vector<float> atten;
  };
  const StepCase step_cases[] = {
      {"one length short", {1}, std::vector<bool>(4), lp, {}},
      {"length past the bound", {1, 4}, std::vector<bool>(4), lp, {}},
      {"flags short", {1, 1}, std::vector<bool>(3), lp, {}},
      {"no log-probabilities", {1, 1}, std::vector<bool>(4), {}, {}},
      {"log-probabilities not per slot",
       {1, 1},
       std::vector<bool>(4),
       std::vector<float>(15, -1.0f),
       {}},
      {"attention short", {1, 1}, std::vector<bool>(4), lp, std::vector<float>(11, 0.1f)},
  };
  for (const StepCase& c : step_cases) {
    BeamSearch search;
    ASSERT_TRUE(search.Initialize(3, 4, Params(2, 2)).ok());
    std::vector<int32_t> words = {7}, parents = {7};
    const absl::Status status =
        search.Step(0, c.lengths, c.flags, c.log_probs, c.atten, &words, &parents).status();
    EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument) << c.name;
    EXPECT_THAT(words, ElementsAre(7)) << c.name;
    // Nothing changed: step 0 still runs.
    EXPECT_TRUE(search.Step(0, {1, 1}, std::vector<bool>(4), lp, {}, &words, &parents).ok())
        << c.name;
  }
}

TEST(BeamSearchTest, DebugStrings) {
  EXPECT_EQ((Hyp{1, 2, 3, -0.5f, -1.25f}).DebugString(), "1 2 3 -0.5 -1.25");
  Hypothesis h{2, {5, 0}, {-0.5f, -0.25f}, -0.1f, {}};
  EXPECT_EQ(h.DebugString(),
            "beam_id = 2, seq_ids = [5,0], scores = [-0.5,-0.25], normalized_score = "
            "-0.100000001");
}

}  // namespace
}  // namespace ops
}  // namespace device
}  // namespace tolvane
