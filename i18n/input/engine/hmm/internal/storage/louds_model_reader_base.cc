/*
 * Answers vocabulary questions for the LOUDS readers from one owned word-id table. A derived
 * reader hands the table over through SetWordIDTable while loading; until then lookups return an
 * empty string or an invalid id. The sentence ids are read from the table on each call, while the
 * largest term, unknown and none ids come from cached copies.
 */
#include "i18n/input/engine/hmm/internal/storage/louds_model_reader_base.h"

#include <glog/logging.h>

#include <utility>

#include "i18n/input/engine/hmm/internal/storage/language_model_reader_utils.h"

namespace i18n_input::engine::hmm {

using lm_reader_utils::SpecialId;

LoudsModelReaderBase::~LoudsModelReaderBase() = default;

std::string LoudsModelReaderBase::WordID2String(WordID id) const {
  return lm_reader_utils::WordString(word_id_table_.get(), id);
}

nlp_lm::LMBase::WordID LoudsModelReaderBase::SentenceStartID() const {
  return SpecialId(word_id_table_.get(), WordIDTable::SENTENCE_START_ID);
}

nlp_lm::LMBase::WordID LoudsModelReaderBase::SentenceEndID() const {
  return SpecialId(word_id_table_.get(), WordIDTable::SENTENCE_END_ID);
}

nlp_lm::LMBase::WordID LoudsModelReaderBase::UnkNotInTestvocID() const {
  return SpecialId(word_id_table_.get(), WordIDTable::UNK_NOT_IN_TESTVOC_ID);
}

nlp_lm::LMBase::WordID LoudsModelReaderBase::StringPiece2WordID(absl::string_view word) const {
  return word_id_table_ == nullptr ? kInvalidWordID : word_id_table_->GetWordId(word);
}

bool LoudsModelReaderBase::IsValidWordId(WordID id) const {
  // No range check: with a none id of 7, 7 is refused but an id past the vocabulary passes.
  return none_id_ == kInvalidWordID || id != none_id_;
}

bool LoudsModelReaderBase::FindHistory(History, WordID*, int*) const {
  LOG(ERROR) << "FindHistory is not implemented.";
  return false;
}

nlp_lm::LMBase::History LoudsModelReaderBase::GetHistoryFromNGram(const WordID*, int) const {
  LOG(ERROR) << "GetHistoryFromNGram is not implemented.";
  return 0;
}

void LoudsModelReaderBase::SetMaxOrder(int) { LOG(ERROR) << "SetMaxOrder is not implemented."; }

void LoudsModelReaderBase::SetWordIDTable(std::unique_ptr<WordIDTable> table) {
  // The table must not be null, as it is read right below. The caches are refreshed here together,
  // so replacing the table cannot leave ids of the old one.
  word_id_table_ = std::move(table);
  max_term_id_ = word_id_table_->GetSpecialWordID(WordIDTable::MAX_TERM_ID);
  unk_id_ = word_id_table_->GetSpecialWordID(WordIDTable::UNK_ID);
  none_id_ = word_id_table_->GetSpecialWordID(WordIDTable::NONE_ID);
}

}  // namespace i18n_input::engine::hmm
