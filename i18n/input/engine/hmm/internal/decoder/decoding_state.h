// DecodingState: one word hypothesis of the state lattice, a word over a
// range of token-lattice vertices with the scores its producer gave it; and
// StateInfoProviderInterface, the producer every state names, through which
// the state's word, fingerprint, data source and candidate type are asked.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_DECODING_STATE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_DECODING_STATE_H_

#include <cstdint>
#include <string>

#include "i18n/input/engine/hmm/internal/decoder/candidate_status.pb.h"
#include "i18n/input/engine/lib/lattice/lattice.h"

namespace i18n_input::engine::hmm {

class DecodingState;

class StateInfoProviderInterface {
 public:
  virtual ~StateInfoProviderInterface() = default;
  // Whether a word was produced for the state; then it is in `word`.
  virtual bool GetWord(const DecodingState& state, std::string* word) const = 0;
  virtual bool GetWordFingerprint(const DecodingState& state, uint16_t* fingerprint) const = 0;
  virtual int GetPrimaryDataSource(const DecodingState& state) const = 0;
  // A proto::CandidateStatus::Type number.
  virtual int GetCandidateType(const DecodingState& state) const = 0;
};

class DecodingState {
 public:
  // Flag bits, set by the producers.
  static constexpr uint16_t kSingleDataSource = 0x0001;
  static constexpr uint16_t kHasUserScore = 0x0002;
  // The state may enter the Viterbi search.
  static constexpr uint16_t kViterbiEnabled = 0x0004;
  // The word's key equals the covered input.
  static constexpr uint16_t kExactMatch = 0x0008;
  // The entry is a complete word, not only a prefix.
  static constexpr uint16_t kFullWord = 0x0010;
  static constexpr uint16_t kCorrectedToken = 0x0020;
  static constexpr uint16_t kEmoji = 0x0080;
  static constexpr uint16_t kEmojiKeyword = 0x0100;
  static constexpr uint16_t kConfident = 0x0200;
  static constexpr uint16_t kInitialToken = 0x0400;

  bool has_flag(uint16_t flag) const { return (flags & flag) == flag; }

  // Forwarded to the producer; false without one.
  bool GetWord(std::string* word) const;
  bool GetWordFingerprint(uint16_t* fingerprint) const;
  // The producer's candidate type; INVALID (0) without a producer.
  int GetCandidateType() const;
  bool IsAutoCompletion() const {
    return GetCandidateType() == proto::CandidateStatus::AUTO_COMPLETION;
  }

  // One line: address, state id, word id, start and end vertex, channel +
  // word score, channel score, word score and ranking score.
  std::string DebugString() const;

  // The word entry id given by the producer.
  uint64_t state_id = 0;
  const StateInfoProviderInterface* producer = nullptr;
  uint16_t flags = 0;
  // The language-model word id of the word.
  uint32_t word_id = 0;
  // Copied from the producer's dictionary entry.
  uint32_t entry_value = 0;
  // The token path in the token-path pool of the end vertex: offset in bits
  // 0-23, length in bits 24-31 (object_sequence::PackRun).
  uint32_t token_path = 0;
  int16_t start = 0;
  int16_t end = 0;
  // The score of the input and token path behind the word.
  float channel_score = 0;
  // The dictionary score of the word.
  float word_score = 0;
  // The key by which the state lattice ranks states.
  float ranking_score = 0;
  // Added to the language-model transition score of the state.
  float score_adjustment = 0;
  uint32_t data_source = 0;
};

// a ranks before b: a confident token-path state before any other, then the
// higher ranking score.
struct DecodingStateScoreComparator {
  bool operator()(const DecodingState& a, const DecodingState& b) const {
    const bool a_confident =
        a.GetCandidateType() == proto::CandidateStatus::CONFIDENT_TOKEN_PATH;
    const bool b_confident =
        b.GetCandidateType() == proto::CandidateStatus::CONFIDENT_TOKEN_PATH;
    if (a_confident != b_confident) return a_confident;
    return a.ranking_score > b.ranking_score;
  }
};

}  // namespace i18n_input::engine::hmm

namespace i18n_input::engine::lib::lattice {

template <>
struct LatticeEdgeTraits<hmm::DecodingState> {
  static int StartVertex(const hmm::DecodingState& state) { return state.start; }
  static int EndVertex(const hmm::DecodingState& state) { return state.end; }
};

}  // namespace i18n_input::engine::lib::lattice

namespace i18n_input::engine::hmm {

using StateLattice = lib::lattice::Lattice<DecodingState, DecodingStateScoreComparator, true>;

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_DECODING_STATE_H_
