// Candidate: one conversion the engine offers for a range of the input:
// either a sentence (one or more paths of decoding states the Viterbi
// decoder found, held in a ScoredStatePathVector the candidate list owns) or
// a word (one decoding state of the state lattice). Candidates are plain
// values; the states they point to belong to the state lattice and stay
// valid until it drops them.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_CANDIDATE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_CANDIDATE_H_

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/decoding_state.h"
#include "i18n/input/engine/hmm/internal/decoder/state_selection_manager.h"

namespace i18n_input::engine::hmm {

// The candidate types (the values of CandidateStatus_Type) a candidate can
// hold.
using CandidateType = int32_t;

class ScoredStatePathVector {
 public:
  ScoredStatePathVector() = default;
  explicit ScoredStatePathVector(float best_score) : best_score_(best_score) {}

  // Keeps a copy of `path`; the best score is the highest offered so far.
  void AddStatePath(const DecodingStatePath& path, float score);
  // The first path's first state's start and last state's end; 0 without.
  int GetStartVertexIndex() const;
  int GetEndVertexIndex() const;
  // Whether every one-state path comes from one and the same single data
  // source; longer (and empty) paths fail unless `allow_longer_paths`, when
  // they are skipped.
  bool IsFromSingleSource(bool allow_longer_paths) const;

  const std::vector<DecodingStatePath>& paths() const { return paths_; }
  float best_score() const { return best_score_; }

 private:
  std::vector<DecodingStatePath> paths_;
  float best_score_ = 0;
};

class Candidate {
 public:
  // Flag bits.
  static constexpr uint8_t kFullMatchSingleToken = 1 << 0;
  static constexpr uint8_t kCorrected = 1 << 1;
  static constexpr uint8_t kKnownSingleWord = 1 << 2;
  static constexpr uint8_t kEmoji = 1 << 3;
  static constexpr uint8_t kEmojiKeyword = 1 << 4;
  static constexpr uint8_t kConfidentPath = 1 << 5;

  // A sentence of type 1 without paths.
  Candidate() = default;
  // A single-state candidate of type 2.
  explicit Candidate(const DecodingState* state) : Candidate(kState, state) {}
  Candidate(CandidateType type, const DecodingState* state);
  // A sentence over `paths` (owned by the caller).
  explicit Candidate(ScoredStatePathVector* paths);

  // Whether a candidate of `type` holds paths (types 1, 6 and 9).
  static bool IsPathBasedType(CandidateType type);
  bool IsPathBased() const { return IsPathBasedType(type_); }

  // Sentences only: adds a path (at least one state) and updates the scores,
  // flags and type.
  void AddViterbiStatePath(const DecodingStatePath& path, float score, bool from_auxiliary);
  // AddViterbiStatePath of the one-state path [state] at its ranking score.
  void AddDecodingState(const DecodingState* state);
  void UpdateViterbiCandidateType();

  int GetStartVertexIndex() const;
  int GetEndVertexIndex() const;
  ScoredStatePathVector* GetStatePaths() const { return IsPathBased() ? paths_ : nullptr; }
  const DecodingState* GetDecodingState() const { return IsPathBased() ? nullptr : state_; }

  bool IsFromSingleDataSource(bool allow_longer_paths) const;
  int GetPrimaryDataSource() const;
  bool IsFromUserDictionary() const;
  bool IsOOVCandidate() const;
  bool ContainsInitialToken() const;
  // 0, 0x100, 0x1000 or 0x1100.
  int GetPriority() const;
  static bool IsEndWithAutoCompletionState(const DecodingStatePath& path);

  CandidateType type() const { return type_; }
  void set_type(CandidateType type) { type_ = type; }
  uint32_t data_source() const { return data_source_; }
  void set_data_source(uint32_t data_source) { data_source_ = data_source; }
  float ranking_score() const { return ranking_score_; }
  void set_ranking_score(float score) { ranking_score_ = score; }
  int32_t shortest_path_length() const { return shortest_path_length_; }
  uint8_t flags() const { return flags_; }
  bool HasFlag(uint8_t flag) const { return (flags_ & flag) != 0; }
  void SetFlag(uint8_t flag, bool on) { flags_ = on ? (flags_ | flag) : (flags_ & ~flag); }
  std::string& cached_string() { return cached_string_; }
  const std::string& cached_string() const { return cached_string_; }
  std::vector<std::string>& cached_sequence() { return cached_sequence_; }
  const std::vector<std::string>& cached_sequence() const { return cached_sequence_; }
  const std::string& annotation() const { return annotation_; }
  void set_annotation(std::string annotation) { annotation_ = std::move(annotation); }

  static constexpr CandidateType kViterbi = proto::CandidateStatus::VITERBI;
  static constexpr CandidateType kState = proto::CandidateStatus::STATE;
  static constexpr CandidateType kAutoCompletion = proto::CandidateStatus::AUTO_COMPLETION;
  static constexpr CandidateType kViterbiAutoCompletion =
      proto::CandidateStatus::VITERBI_AUTO_COMPLETION;
  static constexpr CandidateType kConfidentTokenPath = proto::CandidateStatus::CONFIDENT_TOKEN_PATH;
  static constexpr CandidateType kConfidentTokenPathViterbi =
      proto::CandidateStatus::CONFIDENT_TOKEN_PATH_VITERBI_CANDIDATE;
  static constexpr CandidateType kUnknownState = proto::CandidateStatus::UNKNOWN_STATE_CANDIDATE;

 private:
  std::string cached_string_;
  std::vector<std::string> cached_sequence_;
  CandidateType type_ = kViterbi;
  uint32_t data_source_ = 0;
  ScoredStatePathVector* paths_ = nullptr;
  const DecodingState* state_ = nullptr;
  float ranking_score_ = std::numeric_limits<float>::lowest();
  int32_t shortest_path_length_ = std::numeric_limits<int32_t>::max();
  std::string annotation_;
  uint8_t flags_ = 0;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_CANDIDATE_H_
