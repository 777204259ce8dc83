// WordScoreInterpolator: the one word score of a merged generation-model
// entry, a mixture of its probabilities in the system, optional and user
// dictionaries:
//
//   P = (1 - l) * (0.8333 * P_system + 0.1667 * P_optional) + l * share * P_user
//
// with the user weight l = p*N / (N*p + 3), N the summed dictionary count of
// all user dictionaries (the quota, at least 1), p the expected probability
// to beat and `share` this user dictionary's part of the quota. A missing
// score (-100) stands for e^-23. Everything is single precision; the
// logarithms of the weights are taken only when the quota or p changes, the
// per-entry sum is FastLogSpaceAdd.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_WORD_SCORE_INTERPOLATOR_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_WORD_SCORE_INTERPOLATOR_H_

#include <cstdint>

#include "i18n/input/engine/hmm/internal/storage/generation_model_interface.h"

namespace i18n_input::engine::hmm {

class WordScoreInterpolator {
 public:
  // ln 0.1667 and ln 0.8333 in single precision.
  static constexpr float kLogOptionalShare = -1.7915595f;
  static constexpr float kLogSystemShare = -0.18236156f;
  // What a missing score counts as.
  static constexpr float kMissingScoreFloor = -23.0f;

  // p 0.0002, quota 1.
  WordScoreInterpolator() = default;
  virtual ~WordScoreInterpolator() = default;

  // Quota `quota` (1 when below 2); nothing when it equals the stored one.
  void UpdateQuota(uint64_t quota);
  // Nothing when `p` equals the stored one.
  void set_expected_prob_to_beat(float p);
  // ln of this user dictionary's part of the quota.
  void set_log_share(float log_share) { log_share_ = log_share; }

  // Writes entry->interpolated_score.
  void InterpolateWordScore(GenerationModelInterface::EntryData* entry) const;

  float expected_prob_to_beat() const { return expected_prob_to_beat_; }
  uint64_t quota() const { return quota_; }
  float log_user_weight() const { return log_user_weight_; }
  float system_coefficient() const { return system_coefficient_; }
  float optional_coefficient() const { return optional_coefficient_; }
  float log_share() const { return log_share_; }

 private:
  void Recompute();

  float expected_prob_to_beat_ = 0.0002f;
  uint64_t quota_ = 1;
  // The values Recompute gives for p 0.0002 and quota 1.
  float log_user_weight_ = -9.6158724f;
  float system_coefficient_ = -0.1824282f;
  float optional_coefficient_ = -1.7916261f;
  float log_share_ = 0.0f;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_WORD_SCORE_INTERPOLATOR_H_
