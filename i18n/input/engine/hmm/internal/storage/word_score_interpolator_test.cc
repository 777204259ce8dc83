#include "i18n/input/engine/hmm/internal/storage/word_score_interpolator.h"

#include <cmath>
#include <cstdint>

#include "gtest/gtest.h"

namespace i18n_input::engine::hmm {
namespace {

using EntryData = GenerationModelInterface::EntryData;

// ln of the mixture worked out in double precision: a missing score counts
// as e^-23, the user score is weighted by its share.
double Mixture(double lambda, double share, float system, float optional, float user) {
  auto p = [](float score) { return std::exp(score == -100.0f ? -23.0 : score); };
  const double user_part = user == -100.0f ? std::exp(-23.0) : share * std::exp(user);
  return std::log((1 - lambda) * (0.8333 * p(system) + 0.1667 * p(optional)) +
                  lambda * user_part);
}

TEST(WordScoreInterpolatorTest, DefaultWeightsAreThoseTheyAreComputedFrom) {
  const WordScoreInterpolator fresh;
  EXPECT_EQ(fresh.log_user_weight(), -9.6158724f);
  EXPECT_EQ(fresh.system_coefficient(), -0.1824282f);
  EXPECT_EQ(fresh.optional_coefficient(), -1.7916261f);
  EXPECT_EQ(fresh.quota(), 1u);
  EXPECT_NEAR(std::exp(WordScoreInterpolator::kLogSystemShare), 0.8333, 1e-7);
  EXPECT_NEAR(std::exp(WordScoreInterpolator::kLogOptionalShare), 0.1667, 1e-7);
  // Going through another quota and back recomputes the initial values.
  WordScoreInterpolator recomputed;
  recomputed.UpdateQuota(5);
  recomputed.UpdateQuota(1);
  EXPECT_NEAR(recomputed.log_user_weight(), fresh.log_user_weight(), 2e-6);
  EXPECT_NEAR(recomputed.system_coefficient(), fresh.system_coefficient(), 2e-7);
  EXPECT_NEAR(recomputed.optional_coefficient(), fresh.optional_coefficient(), 2e-7);
}

TEST(WordScoreInterpolatorTest, QuotaAndProbabilityToBeat) {
  WordScoreInterpolator interpolator;
  // p * N = 3: the user weight is 3 / 6 = 0.5, both coefficients drop by ln 2.
  interpolator.UpdateQuota(15000);
  EXPECT_EQ(interpolator.log_user_weight(), std::log(0.5f));
  EXPECT_EQ(interpolator.system_coefficient(),
            WordScoreInterpolator::kLogSystemShare + std::log(0.5f));
  EXPECT_EQ(interpolator.optional_coefficient(),
            WordScoreInterpolator::kLogOptionalShare + std::log(0.5f));
  // A quota below 2 counts as 1.
  interpolator.UpdateQuota(0);
  EXPECT_EQ(interpolator.quota(), 1u);
  EXPECT_NEAR(interpolator.log_user_weight(), -9.6158724f, 2e-6);
  // p 0.003 with quota 1000: l = 3 / 6.
  interpolator.set_expected_prob_to_beat(0.003f);
  interpolator.UpdateQuota(1000);
  EXPECT_NEAR(interpolator.log_user_weight(), std::log(0.5), 1e-6);
  // The same p again recomputes nothing.
  const float before = interpolator.log_user_weight();
  interpolator.set_expected_prob_to_beat(0.003f);
  EXPECT_EQ(interpolator.log_user_weight(), before);
  EXPECT_EQ(interpolator.expected_prob_to_beat(), 0.003f);
}

TEST(WordScoreInterpolatorTest, InterpolatesAgainstTheHandWorkedMixture) {
  struct Case {
    uint64_t quota;
    float log_share;
    float system, optional, user;
  };
  const Case cases[] = {
      {1, 0.0f, -2.0f, -100.0f, -100.0f},      // system only, default weights
      {1, 0.0f, -100.0f, -100.0f, -100.0f},    // nothing: every term e^-23
      {15000, 0.0f, -2.0f, -100.0f, -1.0f},    // even weights
      {40, std::log(0.75f), -3.5f, -6.0f, -0.5f},
      {40, std::log(0.25f), -100.0f, -4.0f, -0.25f},
      {100000, 0.0f, -100.0f, -100.0f, 0.0f},  // user only, large quota
  };
  for (const Case& c : cases) {
    WordScoreInterpolator interpolator;
    interpolator.UpdateQuota(c.quota);
    interpolator.set_log_share(c.log_share);
    EntryData entry;
    entry.system_score = c.system;
    entry.optional_score = c.optional;
    entry.user_score = c.user;
    interpolator.InterpolateWordScore(&entry);
    const double n = static_cast<double>(c.quota);
    const double lambda = 0.0002 * n / (0.0002 * n + 3);
    EXPECT_NEAR(entry.interpolated_score,
                Mixture(lambda, std::exp(c.log_share), c.system, c.optional, c.user), 5e-5)
        << c.quota << " " << c.system << " " << c.optional << " " << c.user;
  }
}

}  // namespace
}  // namespace i18n_input::engine::hmm
