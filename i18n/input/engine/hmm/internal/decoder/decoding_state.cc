/*
 * Answers questions about a state's word by passing the state to its producer, with a fixed answer
 * when that pointer is null.
 */
#include "i18n/input/engine/hmm/internal/decoder/decoding_state.h"

#include "absl/strings/str_format.h"

namespace i18n_input::engine::hmm {

// Without a producer `word` is left untouched, so read it only after true.
bool DecodingState::GetWord(std::string* word) const {
  return producer != nullptr && producer->GetWord(*this, word);
}

bool DecodingState::GetWordFingerprint(uint16_t* fingerprint) const {
  return producer != nullptr && producer->GetWordFingerprint(*this, fingerprint);
}

int DecodingState::GetCandidateType() const {
  return producer == nullptr ? proto::CandidateStatus::INVALID : producer->GetCandidateType(*this);
}

// The adjustment is not in `score`: channel -0.5 and word -1.25 print -1.7500 whatever
// `score_adjustment` holds.
std::string DecodingState::DebugString() const {
  return absl::StrFormat(
      "state:%p id:%u wid:%u range:[%d,%d] score:%.4f channel:%.4f word:%.4f ranking:%.4f",
      static_cast<const void*>(this), state_id, word_id, start, end, channel_score + word_score,
      channel_score, word_score, ranking_score);
}

}  // namespace i18n_input::engine::hmm
