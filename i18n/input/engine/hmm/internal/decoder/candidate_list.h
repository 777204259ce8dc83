// CandidateList: the ranked conversion candidates of a range of the input.
//
// After each decoding the engine asks the list to fill itself for a vertex
// range. The list collects candidates from the n-best Viterbi sentences that
// end at the range end and from the single decoding states of the state
// lattice, merges candidates that produce the same text, sorts them
// (candidate_ranking.h) and then prunes and reorders them: per-class limits,
// promotions, the highlighted candidate, emoji placement and annotations.
// The engine then reads the candidates by index.
//
// Ownership: the list refers to the engine's state lattice, recorder,
// filter, decoders and builders, which must outlive it; it owns the path
// storage of its sentence candidates. The attached data models (twiddler,
// emoji dictionary, annotation dictionary, rerank model) are not owned and
// may be absent.
//
// Texts, sequences, segments and tokens of a candidate are computed on first
// use and cached by index until the next fill or reset; every reordering
// moves the cache entries with their candidates.
//
// Index arguments of the readers are not validated (the engine compares them
// with GetCandidateCount() first); a reader called with an index outside the
// list is a programming error. One list serves one thread.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_CANDIDATE_LIST_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_CANDIDATE_LIST_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/decoder/candidate.h"
#include "i18n/input/engine/hmm/internal/decoder/composition_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/decoding_state.h"
#include "i18n/input/engine/hmm/internal/decoder/state_compatible_filter.h"
#include "i18n/input/engine/hmm/internal/decoder/token.h"
#include "i18n/input/engine/hmm/internal/decoder/viterbi_decoder.h"
#include "i18n/input/engine/hmm/internal/storage/annotation_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/decoder_setting.pb.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_interface.h"
#include "i18n/input/engine/hmm/internal/storage/generation_model_interface.h"
#include "i18n/input/engine/hmm/internal/storage/lstm_model.h"
#include "i18n/input/engine/hmm/lib/lattice/lattice_best_path_recorder.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/lib/lattice/range.h"

namespace i18n_input::engine::hmm {

class CandidateList;

// A data model that may adjust a filled list before it is sorted. It gets
// the joined token text of the first candidate and the list. The engine
// loads it by data id; no implementation ships with the engine.
class CandidateListTwiddler : public DataModelInterface {
 public:
  virtual void AdjustCandidateList(absl::string_view first_candidate_tokens,
                                   CandidateList* list) const = 0;
};

class CandidateList {
 public:
  // Strategy scorers map a candidate to an int, ranking scorers to a float
  // (candidate_ranking.h).
  using StrategyScorer = std::function<int(const Candidate&)>;
  using RankingScorer = std::function<float(const Candidate&)>;

  // Unset per-source count limits.
  static constexpr int kNoCountLimit = 2147483647;
  // The language id before the first word when separators are looked up.
  static constexpr int kNoLanguage = 26;

  // `viterbi_decoder` and `generation_model` may be null. Until the first
  // ResetDecoderSetting the settings hold their defaults, except that the
  // size limit (24) and the multi-character limit (27) are 0 and field 32 is
  // false.
  CandidateList(const StateLattice& state_lattice,
                const LatticeBestPathToEndRecorder& best_path_recorder,
                const StateCompatibleFilterInterface& filter,
                const ViterbiDecoder* viterbi_decoder, const TokenBuilder& token_builder,
                const SegmentBuilder& segment_builder,
                const GenerationModelInterface* generation_model);
  ~CandidateList();

  CandidateList(const CandidateList&) = delete;
  CandidateList& operator=(const CandidateList&) = delete;

  // Drops every candidate, cache and owned path; range (0, 0), highlighted
  // index 0.
  void Reset();

  // Copies the setting and the fields the list reads.
  void ResetDecoderSetting(const proto::DecoderSetting& setting);
  const proto::DecoderSetting& decoder_setting() const { return decoder_setting_; }

  // Per-data-source limits, applied to lists of at least 16 candidates.
  void AddCandidatesCountLimits(int data_source, int limit);
  void ClearCandidatesCountLimits() { count_limits_.clear(); }
  const std::vector<int>& candidates_count_limits() const { return count_limits_; }

  // The text put between two words of a sentence whose languages are
  // (from, to); replaces an earlier one of the pair.
  void AddCandidatesSeparator(int from_language, int to_language, absl::string_view separator);
  void ClearCandidatesSeparators() { separators_.clear(); }

  // Not owned; null detaches.
  void SetTwiddler(const CandidateListTwiddler* twiddler) { twiddler_ = twiddler; }
  void SetEmojiDictionary(const DictionaryInterface* dictionary) { emoji_dictionary_ = dictionary; }
  void SetAnnotationDictionary(const AnnotationDictionary* dictionary) {
    annotation_dictionary_ = dictionary;
  }
  void SetRerankModel(const LstmModel* model) { rerank_model_ = model; }

  // Collects, de-duplicates, sorts and post-processes the candidates of
  // `range` (end: the last input vertex of the conversion). False, with the
  // list unchanged, when the range end is not below the state lattice's
  // vertex count; otherwise whether a candidate remains.
  bool FillCandidateList(const lib::lattice::Range& range);

  // Readers.
  int GetCandidateCount() const { return static_cast<int>(candidates_.size()); }
  const Candidate& GetCandidate(int k) const { return candidates_[k]; }
  const lib::lattice::Range& range() const { return range_; }
  const std::string& GetCandidateString(int k) const;
  float GetCandidateRankingScore(int k) const;
  // The state's score for a word; the sum over the first path's states for
  // a sentence.
  float GetCandidateChannelScore(int k) const;
  float GetCandidateWordScore(int k) const;
  void GetCandidateDetailedScore(int k, float* channel_score, float* word_score) const;
  // (range start, the smaller of range end and the candidate's end vertex).
  lib::lattice::Range GetCandidateRange(int k) const;
  // 8 for an emoji, else the candidate's type.
  int GetCandidateType(int k) const;
  const std::string& GetCandidateAnnotation(int k) const;
  bool IsCandidateCorrected(int k) const;
  bool IsCandidateDuplicated(int k) const;
  int GetCandidatePrimaryDataSource(int k) const;
  uint32_t GetCandidateDataSourceMask(int k) const;
  int GetCandidateSegmentCount(int k) const;
  // Null when i is outside the candidate's segments.
  const Segment* GetCandidateSegment(int k, int i) const;
  int GetCandidateTokenCount(int k) const;
  // Null when i is outside the candidate's tokens.
  const Token* GetCandidateToken(int k, int i) const;
  // The code points of input the candidate covers (second texts of its
  // tokens' input units), and the covered input itself (first texts).
  int GetInputLength(int k) const;
  std::string GetInputString(int k) const;
  // The first candidate whose text equals `text`, or -1.
  int FindCandidate(absl::string_view text) const;
  float GetInputChannelScore() const { return input_channel_score_; }

  // Whether the text has exactly one character, variation selectors not
  // counted.
  static bool IsSingleCharCandidate(const Candidate& candidate);
  // Whether the path's last state comes from a decoder that calls it an
  // auto-completion.
  static bool IsEndWithAutoCompletionState(const DecodingStatePath& path);

  void HighlightCandidate(int k) { highlighted_index_ = k; }
  int GetHighlightedCandidate() const { return highlighted_index_; }

  // Moves the first candidate with the text the user selected in `range` to
  // the front; whether one was found.
  bool BoostSelectedCandidateInRange(const lib::lattice::Range& range);
  // Swaps two candidates with their cache entries; false for an index
  // outside the list.
  bool SwapCandidate(int i, int j);

  // Ranking (candidate_ranking.h): the scorers the setting selects.
  StrategyScorer CreateStrategyScorer(bool single_word_bonus, bool path_bonus) const;
  RankingScorer CreateRankingScorer() const;
  // Whether a sorts before b under those scorers.
  bool CompareCandidate(const Candidate& a, const Candidate& b, bool single_word_bonus,
                        bool path_bonus) const;
  bool CompareCandidate(const Candidate& a, const Candidate& b) const;

  // Verbose-log dumps at `level`.
  void DebugLogStateLattice(int level) const;
  void DebugLogCandidateList(int level, const lib::lattice::Range& range) const;

 private:
  // Collection.
  void CollectViterbiCandidates();
  void RerankViterbiCandidates();
  void Twiddle();
  void CollectStateLatticeCandidates();
  bool AddCandidate(Candidate candidate, float score);
  bool MergeCandidate(const Candidate& candidate, float score, int existing);
  void SaveCandidate(Candidate candidate);
  // Replaces candidate `index` by `candidate`, merging the data sources.
  void ReplaceCandidate(int index, const Candidate& candidate);
  uint16_t CandidateFingerprint(const Candidate& candidate) const;
  void FillFullMatchSingleTokenFlag(const DecodingState& last_state, Candidate* candidate) const;

  // Texts, tokens and segments.
  void ComputeCandidateString(Candidate* candidate) const;
  void GetTokensFromCandidate(const Candidate& candidate, std::vector<Token>* tokens) const;
  const std::vector<Token>& GetAndCacheTokensFromIndex(int k) const;
  const std::vector<Segment>& BuildSegmentsForCandidate(int k) const;

  // Sorting.
  void SortCandidateList();
  void SortCandidateListInternal(const StrategyScorer& strategy, const RankingScorer& ranking);

  // Post-processing, in the order FillCandidateList runs it.
  void RemovePornViterbiCandidates();
  void LimitViterbiCandidates();
  void LimitCandidatesBySource();
  void LimitMultiCharCandidates();
  void LimitAutoCompletionCandidates();
  void LimitNonConfidentCandidates();
  void PromoteUserDictionaryCandidate();
  void LimitCandidateListSize();
  void ResetHighlightCandidate();
  void PromoteConfidentCandidate();
  void PromoteBetterScoredCandidate();
  void PromoteLiteralInputCandidate();
  void AdjustEmojiLocationInCandidateList();
  void AnnotateCandidates();
  float GetConfidenceLevel(int k) const;
  // The first index from 1 whose candidate is neither confident type (7,
  // 9); -1 when there is none.
  int FirstNonConfidentIndex() const;
  // Moves candidate k to the front by successive swaps.
  void MoveCandidateToFront(int k);
  // Keeps, in order, the candidates at the indices for which `keep` holds;
  // `keep` is called once per index, in order.
  void RetainCandidates(const std::function<bool(int)>& keep);
  // Keeps only the first `limit` candidates of a class, when the limit is
  // not negative and below the list size.
  void LimitClass(int limit, const std::function<bool(int)>& in_class);
  // Rebuilds the list from old indices (order[new index] = old index; an
  // index may repeat), carrying every cache entry and duplicate mark with
  // its candidate, and re-indexes the fingerprints.
  void ApplyOrder(const std::vector<int>& order);

  const StateLattice& state_lattice_;
  const LatticeBestPathToEndRecorder& best_path_recorder_;
  const StateCompatibleFilterInterface& filter_;
  const ViterbiDecoder* const viterbi_decoder_;
  const TokenBuilder& token_builder_;
  const SegmentBuilder& segment_builder_;
  const GenerationModelInterface* const generation_model_;

  const CandidateListTwiddler* twiddler_ = nullptr;
  const DictionaryInterface* emoji_dictionary_ = nullptr;
  const AnnotationDictionary* annotation_dictionary_ = nullptr;
  const LstmModel* rerank_model_ = nullptr;

  // Texts are cached lazily by the const readers.
  mutable std::vector<Candidate> candidates_;
  std::multimap<uint16_t, int> fingerprint_index_;
  std::set<int> duplicated_indices_;
  lib::lattice::Range range_;
  mutable std::map<int, std::vector<Token>> token_cache_;
  mutable std::vector<std::vector<Segment>> segment_cache_;
  std::vector<std::unique_ptr<ScoredStatePathVector>> owned_paths_;
  int highlighted_index_ = 0;
  std::vector<int> count_limits_;
  absl::flat_hash_map<std::pair<int, int>, std::string> separators_;
  float input_channel_score_ = 0.0f;

  // Copied settings.
  proto::DecoderSetting decoder_setting_;
  int max_candidate_count_ = 0;
  bool keep_duplicated_candidates_ = false;
  bool accept_states_before_range_ = false;
  int max_multi_char_candidates_ = 0;
  bool boost_single_state_viterbi_ = false;
  int max_viterbi_candidates_before_multi_state_ = 0;
  int max_completion_candidates_ = -1;
  bool candidates_from_all_end_vertices_ = false;
  bool check_single_non_prefix_token_ = false;
  bool use_full_range_first_strategy_ = true;
  float single_non_prefix_token_score_threshold_;
  bool boost_non_completion_ = true;
  proto::DecoderSetting::CandidateHighlightStrategy highlight_strategy_ =
      proto::DecoderSetting::DEFAULT_HIGHLIGHT_FIRST_CANDIDATE;
  float confident_path_demotion_threshold_ = 0.0f;
  bool word_boundary_marks_ = false;
  int max_oov_viterbi_candidates_ = -1;
  bool keep_emoji_at_former_position_ = false;
  bool boost_viterbi_candidates_ = false;
  bool promote_better_scored_candidate_ = false;
  bool boost_confident_token_path_ = true;
  bool full_range_boost_confident_only_ = false;
  int strategy_sorted_count_ = 5;
  int max_non_confident_state_candidates_ = 5;
  int max_initial_expansion_candidates_ = 10;
  proto::DecoderSetting::CandidateCompareStrategy compare_strategy_ =
      proto::DecoderSetting::DEFAULT_CANDIDATE_COMPARE_STRATEGY;
  bool rerank_viterbi_candidates_ = false;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_CANDIDATE_LIST_H_
