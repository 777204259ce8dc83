// PredictionCandidateList: the words that may follow text the user has
// already committed. Fill() reads the committed text before the cursor from
// the input lattice and proposes next words from an n-gram language model
// or an LSTM network, completions of the word being typed from the
// prediction dictionaries, and one emoji for the last words. It predicts
// only when the input lattice holds nothing but committed target text (one
// bulk target token per vertex, input type 2); for any other input it
// yields no candidates.
//
// The same word from several sources becomes one candidate: the best score
// wins and the source masks are ORed. At most 20 candidates are kept.
//
// Nothing handed to the list is owned; all of it must outlive the list (a
// model, holder or dictionary until it is replaced or cleared). A missing
// model, holder or dictionary silently removes its source. The candidates
// live until the next Fill, Reset or ResetDecoderSetting. Not thread-safe:
// the owning engine serialises the calls.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_PREDICTION_CANDIDATE_LIST_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_PREDICTION_CANDIDATE_LIST_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/decoder/input_decoder.h"
#include "i18n/input/engine/hmm/internal/decoder/sensitive_word_filter.h"
#include "i18n/input/engine/hmm/internal/decoder/separator_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/viterbi_decoder.h"
#include "i18n/input/engine/hmm/internal/storage/decoder_setting.pb.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_interface.h"
#include "i18n/input/engine/hmm/internal/storage/generation_model_interface.h"
#include "i18n/input/engine/hmm/internal/storage/lstm_model.h"
#include "i18n/input/engine/hmm/lib/lattice/lattice_best_path_recorder.h"
#include "nlp/lm/public/lm_base.h"

namespace i18n_input::engine::hmm {

class PredictionCandidateList {
 public:
  // Data source masks of a candidate (ORed when sources merge).
  static constexpr uint32_t kNgramOrCompletionSource = 0x2;  // also unmixed n-gram
  static constexpr uint32_t kLstmSource = 0x800;
  static constexpr uint32_t kEmojiSource = 0x20000;
  static constexpr uint32_t kMixedNgramSource = 0x8000000;  // n-gram mixed with dictionary

  // The list never holds more candidates than this, and asks each model for
  // at most this many next words per context.
  static constexpr int kMaxCandidates = 20;

  struct PredictionCandidate {
    PredictionCandidate() = default;
    PredictionCandidate(float score, std::string word, uint32_t context_length,
                        uint32_t context_word_count, uint32_t data_source_mask)
        : score(score),
          word(std::move(word)),
          data_source_mask(data_source_mask),
          context_length(context_length),
          context_word_count(context_word_count) {}

    // Log-probability-like; higher is better.
    float score = 0;
    // The predicted text; for a completion, only the part after the prefix.
    std::string word;
    uint32_t data_source_mask = 0;
    // Code points and number of the context words the prediction used.
    uint32_t context_length = 0;
    uint32_t context_word_count = 0;
  };

  // The context words before the cursor, in reading order, with the log
  // score of the path that produced them.
  struct Context {
    std::vector<std::string> words;
    float score = 0;
  };
  using ContextList = std::vector<Context>;

  // True when a's score is greater than b's.
  static bool ComparePredictionCandidates(const PredictionCandidate& a,
                                          const PredictionCandidate& b);
  // Orders `candidates` by ComparePredictionCandidates, equal ones kept in
  // their order.
  static void StableSortCandidates(std::vector<PredictionCandidate>* candidates);

  // The filter may be null. No language model, LSTM holder or emoji
  // dictionary until set; segmentation by Viterbi, dictionary weight 0.1.
  PredictionCandidateList(const InputLattice* input_lattice,
                          const StateViterbiDecoder* viterbi_decoder,
                          const GenerationModelInterface* generation_model,
                          const SeparatorManager* separator_manager,
                          const LatticeBestPathFromStartRecorder* from_start_recorder,
                          SensitiveWordFilter* sensitive_word_filter);
  PredictionCandidateList(const PredictionCandidateList&) = delete;
  PredictionCandidateList& operator=(const PredictionCandidateList&) = delete;

  // Takes the segmentation flags (fields 43 and 60) and the dictionary
  // weight (field 62); empties the candidates.
  void ResetDecoderSetting(const proto::DecoderSetting& setting);
  // Empties the candidates.
  void Reset();
  // Rebuilds the candidates; false, with none, when the input is not
  // committed target text.
  bool Fill();

  // The fields of candidate `index`; the caller keeps the index inside the
  // list (0 <= index < size()).
  const std::string& GetPredictionCandidateString(int index) const;
  float GetPredictionCandidateScore(int index) const;
  uint32_t GetPredictionCandidateDataSourceMask(int index) const;
  uint32_t GetPredictionCandidateContextLength(int index) const;
  uint32_t GetPredictionCandidateContextWordCount(int index) const;
  int size() const { return static_cast<int>(candidates_.size()); }
  const std::vector<PredictionCandidate>& candidates() const { return candidates_; }

  // Logs the first 100 candidates at verbose level `verbosity`.
  void DebugLogCandidateList(int verbosity) const;

  // The sources. Each may be null (the source is then left out).
  void set_emoji_dictionary(const DictionaryInterface* dictionary) {
    emoji_dictionary_ = dictionary;
  }
  // The n-gram model asked for next words; its stored maximum order decides
  // how many context words it gets.
  void set_language_model(const nlp_lm::LMBase* model) {
    language_model_ = model;
    word_strings_.clear();
    word_ids_.clear();
  }
  // A negative floor drops the n-gram next words scoring below it; 0 or
  // more keeps them all.
  void set_ngram_score_floor(float floor) { ngram_score_floor_ = floor; }
  void set_lstm_model(const LstmModel* model) { lstm_model_ = model; }
  // LSTM next words are asked for contexts of at least this many words,
  // n-gram next words for shorter ones; below 1, both for every context.
  void set_lstm_min_context_word_count(int32_t count) { lstm_min_context_word_count_ = count; }
  // A negative floor drops the LSTM next words scoring below it.
  void set_lstm_score_floor(float floor) { lstm_score_floor_ = floor; }

  const nlp_lm::LMBase* language_model() const { return language_model_; }
  const LstmModel* lstm_model() const { return lstm_model_; }
  const DictionaryInterface* emoji_dictionary() const { return emoji_dictionary_; }
  float ngram_score_floor() const { return ngram_score_floor_; }
  int32_t lstm_min_context_word_count() const { return lstm_min_context_word_count_; }
  float lstm_score_floor() const { return lstm_score_floor_; }
  bool segment_by_viterbi() const { return segment_by_viterbi_; }
  bool segment_by_word_marker() const { return segment_by_word_marker_; }
  float dictionary_weight() const { return dictionary_weight_; }
  float log_dictionary_weight() const { return log_dictionary_weight_; }
  float log_ngram_weight() const { return log_ngram_weight_; }

  // The contexts of at most `max_word_count` words before the cursor, by
  // word markers, by Viterbi or by separator as the decoder setting says.
  ContextList SegmentContext(int max_word_count) const;
  // The concatenations w1..wn, w2..wn, ..., wn of the best context of at
  // most 4 words, longest first; empty when there is no context.
  std::vector<std::string> GetLastSegments() const;

 private:
  // Appends a candidate, or merges it into the one with the same word.
  void AddCandidate(absl::string_view word, float score, uint32_t context_length,
                    uint32_t context_word_count, uint32_t data_source_mask);
  // The same, for a word whose WordHash is `hash`, added as the `rank`th
  // word of the fill (below).
  void AddCandidate(absl::string_view word, size_t hash, uint32_t rank, float score,
                    uint32_t context_length, uint32_t context_word_count,
                    uint32_t data_source_mask);
  static size_t WordHash(absl::string_view word);
  // Doubles the word map (at least 64 slots).
  void GrowWordMap();
  // Orders the candidates by descending score, equal scores in the order of
  // their ranks: the order a stable sort gives the words in the order they
  // were first added.
  void SortCandidatesByScoreAndRank();
  // Empties the word map and the ranks.
  void ForgetWords();
  // Whether every vertex holds exactly one bulk target token.
  bool IsCommittedTargetText() const;

  ContextList SegmentContextBySeparator(int max_word_count) const;
  // The same into `contexts`, whose storage it reuses.
  void SegmentContextBySeparator(int max_word_count, ContextList* contexts) const;
  ContextList SegmentContextByViterbi(int max_word_count) const;
  ContextList SegmentContextByWordMarker(int max_word_count) const;

  void AddLanguageModelCandidates();
  void AddNgramCandidates(const Context& context, int ngram_context_word_count,
                          GenerationModelInterface::WordIterator* exact_iterator);
  // The n-gram model's id of `word`.
  nlp_lm::LMBase::WordID WordId(const std::string& word);
  // The n-gram model's spelling of `id` and its WordHash, valid until the
  // next call.
  struct Spelling {
    std::string text;
    size_t hash = 0;
  };
  const Spelling& WordString(nlp_lm::LMBase::WordID id) {
    if (id < word_strings_.size() && !word_strings_[id].text.empty()) return word_strings_[id];
    return SpellWord(id);
  }
  // Spells `id` (kept when the id is below a bound).
  const Spelling& SpellWord(nlp_lm::LMBase::WordID id);
  void AddLstmCandidates(const Context& context);
  void AddPrefixCompletions();
  void AddEmojiCandidate();

  int last_vertex() const { return input_lattice_->last_vertex(); }

  const InputLattice* const input_lattice_;
  const StateViterbiDecoder* const viterbi_decoder_;
  const DictionaryInterface* emoji_dictionary_ = nullptr;
  const nlp_lm::LMBase* language_model_ = nullptr;
  const LstmModel* lstm_model_ = nullptr;
  const GenerationModelInterface* const generation_model_;
  const SeparatorManager* const separator_manager_;
  const LatticeBestPathFromStartRecorder* const from_start_recorder_;
  SensitiveWordFilter* const sensitive_word_filter_;
  bool segment_by_viterbi_ = true;
  bool segment_by_word_marker_ = false;
  std::vector<PredictionCandidate> candidates_;
  // While a fill adds words, each candidate's rank: the place of the word
  // that made it among all the words the sources offered, in the order they
  // offer them. A source may add its words in another order (the best
  // first, so that the list needs no sorting) while each keeps the rank of
  // its place.
  std::vector<uint32_t> ranks_;
  uint32_t next_rank_ = 0;
  // The sort's permutation, kept from one fill to the next.
  std::vector<uint32_t> sort_order_;
  // The word map: an open-addressed table of (word hash, candidate index),
  // a power of two long; slots of another generation than the fill's are
  // empty, so that a fill starts with an empty map without clearing it.
  struct WordSlot {
    size_t hash = 0;
    int32_t index = 0;
    uint32_t generation = 0;
  };
  std::vector<WordSlot> word_slots_;
  uint32_t generation_ = 1;
  // The spellings of the n-gram model's word ids met so far, by id (a few
  // hundred words make most predictions, and spelling an id walks the
  // model's word trie); emptied when the model changes.
  std::vector<Spelling> word_strings_;
  // The spelling of the last id past those kept.
  Spelling rare_word_string_;
  // The ids of the context words met so far (looking a word up walks the
  // word trie too), emptied when the model changes or they grow past a
  // bound.
  absl::flat_hash_map<std::string, nlp_lm::LMBase::WordID> word_ids_;
  // The contexts of the last fill, kept for their storage.
  ContextList contexts_;
  std::vector<nlp_lm::LMBase::WordID> next_ids_;
  std::vector<float> next_scores_;
  std::vector<int> next_ints_;
  // x, ln x and ln(1 - x): the weight of the dictionary score when n-gram
  // next words are mixed with it.
  float dictionary_weight_ = 0.1f;
  float log_dictionary_weight_ = -2.3025851f;
  float log_ngram_weight_ = -0.10536055f;
  int32_t lstm_min_context_word_count_ = 0;
  float lstm_score_floor_ = 0;
  float ngram_score_floor_ = 0;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_PREDICTION_CANDIDATE_LIST_H_
