#include "i18n/input/engine/hmm/internal/decoder/prediction_candidate_list.h"

#include <glog/logging.h>

#include <cmath>

namespace i18n_input::engine::hmm {

bool PredictionCandidateList::ComparePredictionCandidates(const PredictionCandidate& a,
                                                          const PredictionCandidate& b) {
  return a.score > b.score;
}

PredictionCandidateList::PredictionCandidateList(
    const InputLattice* input_lattice, const StateViterbiDecoder* viterbi_decoder,
    const GenerationModelInterface* generation_model, const SeparatorManager* separator_manager,
    const LatticeBestPathFromStartRecorder* from_start_recorder,
    SensitiveWordFilter* sensitive_word_filter)
    : input_lattice_(input_lattice),
      viterbi_decoder_(viterbi_decoder),
      generation_model_(generation_model),
      separator_manager_(separator_manager),
      from_start_recorder_(from_start_recorder),
      sensitive_word_filter_(sensitive_word_filter) {}

void PredictionCandidateList::ResetDecoderSetting(const proto::DecoderSetting& setting) {
  segment_by_viterbi_ = setting.segment_context_by_viterbi();
  segment_by_word_marker_ = setting.word_boundary_marks();
  dictionary_weight_ = setting.prediction_dictionary_weight();
  log_dictionary_weight_ = std::log(dictionary_weight_);
  log_ngram_weight_ = std::log(1.0f - dictionary_weight_);
  Reset();
}

void PredictionCandidateList::Reset() {
  candidates_.clear();
  word_index_.clear();
}

bool PredictionCandidateList::Fill() {
  Reset();
  return false;
}

const std::string& PredictionCandidateList::GetPredictionCandidateString(int index) const {
  return candidates_[index].word;
}
float PredictionCandidateList::GetPredictionCandidateScore(int index) const {
  return candidates_[index].score;
}
uint32_t PredictionCandidateList::GetPredictionCandidateDataSourceMask(int index) const {
  return candidates_[index].data_source_mask;
}
uint32_t PredictionCandidateList::GetPredictionCandidateContextLength(int index) const {
  return candidates_[index].context_length;
}
uint32_t PredictionCandidateList::GetPredictionCandidateContextWordCount(int index) const {
  return candidates_[index].context_word_count;
}

void PredictionCandidateList::DebugLogCandidateList(int verbosity) const {
  if (!VLOG_IS_ON(verbosity)) return;
  VLOG(verbosity) << ">>>>>>>> Prediction Candidate List >>>>>>>>";
  VLOG(verbosity) << "<<<<<<<< Prediction Candidate List <<<<<<<<";
}

PredictionCandidateList::ContextList PredictionCandidateList::SegmentContext(
    int /*max_word_count*/) const {
  return {};
}

std::vector<std::string> PredictionCandidateList::GetLastSegments() const { return {}; }

}  // namespace i18n_input::engine::hmm
