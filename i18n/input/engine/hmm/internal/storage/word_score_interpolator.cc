/*
 * Keeps the mixture weights as logarithms so that scoring an entry takes only additions and one
 * log-space sum. Changing the quota or the probability refreshes all three weights together; the
 * share is added per entry.
 */
#include "i18n/input/engine/hmm/internal/storage/word_score_interpolator.h"

#include <cmath>

#include "i18n/input/engine/hmm/internal/storage/fast_math.h"

namespace i18n_input::engine::hmm {

void WordScoreInterpolator::UpdateQuota(uint64_t quota) {
  if (quota == quota_) return;
  quota_ = quota < 2 ? 1 : quota;
  Recompute();
}

void WordScoreInterpolator::set_expected_prob_to_beat(float p) {
  if (p == expected_prob_to_beat_) return;
  expected_prob_to_beat_ = p;
  if (quota_ < 1) quota_ = 1;
  Recompute();
}

void WordScoreInterpolator::Recompute() {
  const float n = static_cast<float>(quota_);
  const float p = expected_prob_to_beat_;
  // With p 0.0002 and n 5000 this is 1 / (1 + 3) = 0.25, leaving 0.75 for the other two
  // dictionaries.
  const float lambda = (p * n) / std::fmaf(n, p, 3.0f);
  log_user_weight_ = std::log(lambda);
  const float log_rest = std::log(1.0f - lambda);
  system_coefficient_ = kLogSystemShare + log_rest;
  optional_coefficient_ = kLogOptionalShare + log_rest;
}

void WordScoreInterpolator::InterpolateWordScore(
    GenerationModelInterface::EntryData* entry) const {
  constexpr float kMissing = GenerationModelInterface::kMissingScore;
  const float system = (entry->system_score == kMissing ? kMissingScoreFloor : entry->system_score) +
                       system_coefficient_;
  const float optional =
      (entry->optional_score == kMissing ? kMissingScoreFloor : entry->optional_score) +
      optional_coefficient_;
  // The share applies only to a score that is present: a share of 0.25 takes -1 to about -2.386,
  // while a missing score stays at the floor.
  const float user =
      (entry->user_score == kMissing ? kMissingScoreFloor : entry->user_score + log_share_) +
      log_user_weight_;
  entry->interpolated_score = FastLogSpaceAdd(system, optional, user);
}

}  // namespace i18n_input::engine::hmm
