/*
 * Scores words with dense one-byte tables that lie behind a word id table in one chunk.
 * LoadFromMemoryChunk loads the id table first, since the vocabulary size and the place of the
 * score tables follow from it, then sets pointers into the chunk. LookupNGram reads through those
 * pointers, while the id and string methods go to word_id_table_. Until a load has set bigrams_, a
 * lookup gives kNotFoundScore.
 */
#include "i18n/input/engine/hmm/internal/storage/array_bigram_model_reader.h"

#include "absl/strings/str_cat.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_reader_utils.h"

namespace i18n_input::engine::hmm {
namespace {

absl::Status ArrayBigramLoadError(absl::string_view message) {
  return absl::InternalError(absl::StrCat("[ArrayBigramModelReader] ", message));
}

}  // namespace

ArrayBigramModelReader::ArrayBigramModelReader() = default;
ArrayBigramModelReader::~ArrayBigramModelReader() = default;

std::string ArrayBigramModelReader::WordID2String(WordID id) const {
  return lm_reader_utils::WordString(&word_id_table_, id);
}
nlp_lm::LMBase::WordID ArrayBigramModelReader::MaxTermID() const {
  return word_id_table_.GetSpecialWordID(WordIDTable::MAX_TERM_ID);
}
nlp_lm::LMBase::WordID ArrayBigramModelReader::SentenceStartID() const {
  return word_id_table_.GetSpecialWordID(WordIDTable::SENTENCE_START_ID);
}
nlp_lm::LMBase::WordID ArrayBigramModelReader::SentenceEndID() const {
  return word_id_table_.GetSpecialWordID(WordIDTable::SENTENCE_END_ID);
}
nlp_lm::LMBase::WordID ArrayBigramModelReader::UnkID() const {
  return word_id_table_.GetSpecialWordID(WordIDTable::UNK_ID);
}
nlp_lm::LMBase::WordID ArrayBigramModelReader::NoneID() const {
  return word_id_table_.GetSpecialWordID(WordIDTable::NONE_ID);
}
nlp_lm::LMBase::WordID ArrayBigramModelReader::UnkNotInTestvocID() const {
  return word_id_table_.GetSpecialWordID(WordIDTable::UNK_NOT_IN_TESTVOC_ID);
}
nlp_lm::LMBase::WordID ArrayBigramModelReader::StringPiece2WordID(absl::string_view word) const {
  return word_id_table_.GetWordId(word);
}

// Uses only the last two ids: the bigram score if stored, else the back-off of the previous word
// plus the unigram score. nwords_found may be null; it tells how many known words were matched, so
// the unknown word can have a score and still count as 0.
float ArrayBigramModelReader::LookupNGram(const WordID* ids, int nwords, History*,
                                          int* nwords_found) const {
  if (nwords_found != nullptr) *nwords_found = 0;
  if (nwords < 1 || bigrams_ == nullptr) return kNotFoundScore;
  // Keeps each index inside the tables, which are read without further checks.
  auto fold = [this](WordID id) { return id > max_term_id_ ? unk_id_ : id; };
  const WordID w = fold(ids[nwords - 1]);
  if (nwords == 1) {
    const uint8_t code = unigrams_[w];
    if (nwords_found != nullptr) *nwords_found = (w != unk_id_ && code != kAbsent) ? 1 : 0;
    return code == kAbsent ? kNotFoundScore : -Cost(code);
  }
  const WordID p = fold(ids[nwords - 2]);
  const uint8_t code = bigrams_[p * vocabulary_ + w];
  if (code != kAbsent) {
    if (nwords_found != nullptr) *nwords_found = w == unk_id_ ? 0 : p == unk_id_ ? 1 : 2;
    return -Cost(code);
  }
  const uint8_t unigram = unigrams_[w];
  if (nwords_found != nullptr) *nwords_found = (w != unk_id_ && unigram != kAbsent) ? 1 : 0;
  // An absent back-off costs nothing, and the test keeps code 255 from being decoded as a cost.
  // Back-off code 51 and unigram code 102 cost 4 and 8, a score of -12.
  const float backoff = backoffs_[p] == kAbsent ? 0.0f : -Cost(backoffs_[p]);
  return unigram == kAbsent ? backoff + kNotFoundScore : backoff - Cost(unigram);
}

absl::StatusOr<uint64_t> ArrayBigramModelReader::LoadFromMemoryChunk(const MemoryChunk& chunk,
                                                                     const std::string&) {
  quantizer_ = std::make_unique<Quantizer>(2);
  const absl::StatusOr<uint64_t> table_bytes = word_id_table_.LoadFromMemoryChunk(chunk, "");
  if (!table_bytes.ok()) return ArrayBigramLoadError("Failed to load word id table.");
  max_term_id_ = MaxTermID();
  none_id_ = NoneID();
  unk_id_ = UnkID();
  // Taken in 64 bits: V x (V + 2) passes 32 bits from V = 46,341 on.
  const uint64_t v = uint64_t{max_term_id_} + 1;
  const uint64_t a = *table_bytes;
  // unk_id_ must be a valid index because LookupNGram replaces larger ids by it.
  if (max_term_id_ == WordIDTable::kUnsetWordId || unk_id_ > max_term_id_) {
    return ArrayBigramLoadError("The vocabulary or its unknown word is not set.");
  }
  // The first comparison keeps the unsigned subtraction from wrapping. V = 4 needs 4 x 6 = 24
  // bytes: 16 bigrams, 4 unigrams and 4 back-offs.
  if (chunk.GetSize() < a || chunk.GetSize() - a < v * (v + 2)) {
    return ArrayBigramLoadError("Insufficient chunk to load language model. ");
  }
  const uint8_t* base = reinterpret_cast<const uint8_t*>(chunk.GetConstBasePointer()) + a;
  vocabulary_ = v;
  bigrams_ = base;
  unigrams_ = base + v * v;
  backoffs_ = base + v * v + v;
  chunk_ = chunk;
  return a + v * (v + 2);
}

absl::Status ArrayBigramModelReader::LoadFromFile(const std::string&, const std::string&) {
  return absl::UnimplementedError("[ArrayBigramModelReader] LoadFromFile is not supported.");
}

REGISTER_DATA_MODEL(ArrayBigramModelReader, "ArrayBigramModelReader", "ArrayBigramModel");

}  // namespace i18n_input::engine::hmm
